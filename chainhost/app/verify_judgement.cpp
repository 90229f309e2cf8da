/*
 * Measures how wrong a chain whose amounts never leave their start would look against the analytic
 * solution, and refuses a scenario where that error is too small. Both public functions share one
 * scan over cells, output times and species: one runs it through, the other stops once the error
 * is large enough.
 */
#include "chainhost/app/verify_judgement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chainhost/engine/analytic_chain.hpp"
#include "chainhost/engine/input_error.hpp"
#include "chainhost/engine/output_times.hpp"
#include "chainhost/engine/text_format.hpp"

namespace chainhost {
namespace {

// The refusal message spells this factor out as "ten times", so the two have to change together.
constexpr double kDiscrimination = 10;

std::string three_digits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

namespace {

// The zero-rate error, stopping once it reaches `enough` (infinity: the whole scenario).
double zero_rates_error_up_to(const Scenario& s, double enough) {
    // The floor stops nearly vanished amounts from dominating: with 1e-3, a start of 1 against an
    // exact 1e-9 counts as about 1000, not 1e9.
    const double floor = s.atol / s.rtol;
    const std::vector<double> times = output_times(s.end_time, s.output_interval);
    const bool cells_alike = s.chain_constants || (s.k3.uniform() && s.k4.uniform());
    const std::int64_t cells = cells_alike ? 1 : s.cell_count();
    double largest = 0;
    for (std::int64_t cell = 0; cell < cells; ++cell) {
        const LinearChain chain = linear_chain(s.constants_at(cell), s.divisors);
        for (double t : times) {
            const PerSpecies exact = chain_solution(chain, s.amounts, t);
            for (int n = 0; n < 4; ++n) {
                const double error =
                    std::abs(s.amounts[n] - exact[n]) / std::max(std::abs(exact[n]), floor);
                if (!(error <= largest)) largest = error;  // a NaN is kept: it is not judged
            }
            if (largest >= enough) return largest;
        }
    }
    return largest;
}

}  // namespace

double zero_rates_error(const Scenario& s) { return zero_rates_error_up_to(s, INFINITY); }

void check_scenario_can_judge(const Scenario& s, double tolerance) {
    const double floor = s.atol / s.rtol;
    const std::string cannot = s.origin + ": verify cannot judge tolerance " + shortest(tolerance) +
                               " with this scenario: ";
    // Must precede the scan: rtol 0 with a positive atol makes the floor infinite, finite errors
    // would divide down to 0, and the refusal below would give the wrong reason.
    if (!std::isfinite(floor)) {
        throw InputError(cannot + "atol / rtol (" + shortest(s.atol) + " / " + shortest(s.rtol) +
                         "), the floor errors are measured against, is not a finite number");
    }
    // Stops at the first cell that tells them apart; only a scenario that is refused is read
    // through.
    const double error = zero_rates_error_up_to(s, kDiscrimination * tolerance);
    // Tolerance 1e-3 needs an error of 1e-2. A refused scenario never took the early return, so
    // the message can say "at most".
    if (!(error >= kDiscrimination * tolerance)) {
        throw InputError(cannot + "a plug-in returning zero rates would be off by at most " +
                         three_digits(error) +
                         ", less than ten times the tolerance (values below "
                         "atol / rtol = " +
                         three_digits(floor) +
                         " are measured against it); "
                         "lower atol / rtol (fields \"atol\", \"rtol\") or run for longer "
                         "(field \"end_time\")");
    }
}

}  // namespace chainhost
