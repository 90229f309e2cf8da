#include "chainhost/engine/linear_probe.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace {

// SplitMix64: a few lines, well mixed, and the same bits on every platform.
std::uint64_t split_mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
    return z ^ (z >> 31);
}

// Amounts scale * 10^e with e drawn evenly from [low, high], one draw per species. Built from
// exact powers of two and a rational exponent table so no libm call differs between runtimes.
PerSpecies spread_amounts(std::uint64_t& state, double scale, int low, int high) {
    PerSpecies amounts{};
    for (double& amount : amounts) {
        const std::uint64_t draw = split_mix(state);
        const int decade = low + int(draw % std::uint64_t(high - low + 1));
        const double within = 1.0 + double(draw >> 11) * 0x1p-53 * 9.0;  // [1, 10)
        double value = scale * within;
        for (int d = 0; d < decade; ++d) value *= 10.0;
        for (int d = 0; d > decade; --d) value /= 10.0;
        amount = value;
    }
    return amounts;
}

std::string three_digits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string amounts_text(const PerSpecies& amounts) {
    std::string text;
    for (int n = 0; n < 4; ++n) text += (n ? ", " : "") + shortest(amounts[n]);
    return text;
}

class Prober {
   public:
    Prober(const CellRates& rates, double time) : rates_(rates), time_(time) {}

    // CellRates refuses a call RXNS reports failed, a rate left unwritten or one that is not
    // a finite number, naming the cell, the rate and the amounts (which tell the probe).
    PerSpecies call(const PerSpecies& amounts, const char*) const {
        PerSpecies result{};
        rates_(amounts, result, time_);
        return result;
    }

    // A failure when the rates at `amounts` are not A amounts within the allowance.
    std::optional<ProbeFailure> check(const RateMatrix& a, const PerSpecies& amounts,
                                      const char* probe, PerSpecies* returned = nullptr) const {
        const PerSpecies r = call(amounts, probe);
        if (returned) *returned = r;
        for (int n = 0; n < 4; ++n) {
            double product = 0, magnitude = 0;
            for (int m = 0; m < 4; ++m) {
                product += a[n][m] * amounts[m];
                magnitude += std::abs(a[n][m]) * std::abs(amounts[m]);
            }
            const double allowed = kProbeRelativeAllowance * magnitude + kProbeAbsoluteAllowance;
            if (!(std::abs(r[n] - product) <= allowed)) {
                return ProbeFailure{probe, "at amounts " + amounts_text(amounts) + " rate " +
                                               std::to_string(n + 1) + " is " + shortest(r[n]) +
                                               " where A c is " + shortest(product) +
                                               " (allowed difference " + three_digits(allowed) +
                                               ")"};
            }
        }
        return std::nullopt;
    }

   private:
    const CellRates& rates_;
    double time_;
};

}  // namespace

CellProbe probe_cell(const CellRates& rates, std::int64_t cell_offset, const PerSpecies& initial,
                     double time) {
    const Prober prober(rates, time);
    CellProbe result;
    auto fail = [&](std::string probe, std::string detail) {
        result.failure = ProbeFailure{std::move(probe), std::move(detail)};
        return result;
    };

    const PerSpecies at_zero = prober.call(PerSpecies{}, "zero amounts");
    for (int n = 0; n < 4; ++n) {
        if (at_zero[n] != 0.0) {
            return fail("zero amounts", "at zero amounts rate " + std::to_string(n + 1) + " is " +
                                            shortest(at_zero[n]) + ", not 0");
        }
    }
    RateMatrix& a = result.operator_matrix;
    for (int m = 0; m < 4; ++m) {
        PerSpecies unit{};
        unit[m] = 1.0;
        const PerSpecies column = prober.call(unit, "unit amounts");
        for (int n = 0; n < 4; ++n) a[n][m] = column[n];
    }

    PerSpecies first{};
    if (auto failure = prober.check(a, initial, "initial amounts", &first)) {
        result.failure = std::move(failure);
        return result;
    }
    // Around the initial amounts' own scale, or around 1 when they are all zero (or so far
    // from 1 that ten decades more would overflow or underflow).
    double scale = 0;
    for (double value : initial) scale = std::max(scale, std::abs(value));
    if (!(scale > 1e-250 && scale < 1e250)) scale = 1.0;
    std::uint64_t seed = 0x5EED'0000'0000'0000ULL ^ std::uint64_t(cell_offset);
    const PerSpecies spread_1 = spread_amounts(seed, scale, -3, 3);
    const PerSpecies spread_2 = spread_amounts(seed, scale, -8, 2);
    if (auto failure = prober.check(a, spread_1, "spread amounts 1")) {
        result.failure = std::move(failure);
        return result;
    }
    if (auto failure = prober.check(a, spread_2, "spread amounts 2")) {
        result.failure = std::move(failure);
        return result;
    }
    const PerSpecies again = prober.call(initial, "repeated call");
    // The same bits, not equal values: -0 is not +0, and a NaN must come back as that NaN.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (std::memcmp(again.data(), first.data(), sizeof first) != 0) {
        for (int n = 0; n < 4; ++n) {
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
            if (std::memcmp(&again[n], &first[n], sizeof(double)) != 0) {
                return fail("repeated call",
                            "at the initial amounts rate " + std::to_string(n + 1) + " was " +
                                full_precision(first[n]) + ", then " + full_precision(again[n]));
            }
        }
    }
    return result;
}

std::string probe_failure_text(const ProbeFailure& failure, const chain::CellIndex& cell) {
    return "probe \"" + failure.probe + "\" failed at cell " + cell_text(cell) + ": " +
           failure.detail;
}

}  // namespace chainhost
