// exact_propagation_bench [--grid=N1,N2,N3] [--repetitions=N] [--exact-only=1]
//                         [--profile=grid|short|long [--block-mib=N] [--block-times=N]]:
// chainhost's exact mode against its Dormand-Prince integration, through cellchain, one worker
// thread, 81 output times:
//   1. 10^5 cells (the host_run_bench grid: k3 and k4 varying by cell, so no two neighbouring
//      cells share an operator) to time 8000: exact, and dopri5 at rtol 1e-6 and 1e-10
//      (atol = rtol x 1e-3 of the 100 units), the fastest of the repetitions each; RXNS calls
//      per cell counted with a counting shim.
//   2. The largest relative error against a 50-digit reference (the Bateman sum in
//      Boost.Multiprecision, tests/chainhost/fifty_digit_reference.hpp) of every value above
//      1e-300 of the initial total: a sample of the grid's cells, one for each method; the
//      stiff chain (k1 = 1e6, the others near 1e-3) to 3000; a uranium series (k from
//      1.55e-10 to 3.1e5 per year) to 10^9 years.
//   3. The uranium series over the whole grid (its k3 varying by a few parts in 10^6 from cell
//      to cell) to end times 1 and 10^9: the same work, whatever the span and the stiffness.
// Ends with a summary against the goals. --profile runs one of the exact mode's grid runs alone,
// for a profiler, and prints a hash of every amount's bits (two builds that should agree must
// print the same). cellchain latches the host constants of its first
// call, so each scenario gets a fresh load.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/built_plugin.hpp"
#include "bench/host_scenarios.hpp"
#include "bench/rxns_shims.hpp"
#include "bench/take_flag.hpp"
#include "chainhost/engine/grid_integration.hpp"
#include "chainhost/engine/linear_probe.hpp"
#include "loader/plugin_library.hpp"
#include "tests/chainhost/fifty_digit_reference.hpp"

namespace {

using chainhost::Method;
using chainhost::Scenario;

// Keeps the amounts of every `stride`-th cell at every output time.
class SampledCells final : public chainhost::OutputTimeObserver {
   public:
    explicit SampledCells(std::int64_t stride) : stride_(stride) {}
    void at_time(std::size_t, double time, const chainhost::CellAmounts& cells,
                 const decaychain::PerSpecies&) override {
        times_.push_back(time);
        if (stride_ == 0) return;
        for (std::int64_t cell = 0; cell < count_; cell += stride_) amounts_.push_back(cells[cell]);
    }
    void set_cells(std::int64_t count) { count_ = count; }
    std::int64_t stride() const { return stride_; }
    const std::vector<double>& times() const { return times_; }
    const std::vector<decaychain::PerSpecies>& amounts() const { return amounts_; }

   private:
    std::int64_t stride_, count_ = 0;
    std::vector<double> times_;
    std::vector<decaychain::PerSpecies> amounts_;
};

// A hash of the bits of every amount at every output time, to tell whether two builds give the
// same results.
class BitsChecksum final : public chainhost::OutputTimeObserver {
   public:
    void at_time(std::size_t, double, const chainhost::CellAmounts& cells,
                 const decaychain::PerSpecies& totals) override {
        for (std::int64_t cell = 0; cell < cells_; ++cell) add(cells[cell]);
        add(totals);
    }
    void set_cells(std::int64_t count) { cells_ = count; }
    std::uint64_t value() const { return hash_; }

   private:
    void add(const decaychain::PerSpecies& amounts) {
        for (double value : amounts) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            hash_ = (hash_ ^ bits) * 0x100000001b3ULL;  // FNV-1a, a word at a time
        }
    }
    std::int64_t cells_ = 0;
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct Measured {
    double seconds = 0;
    double calls_per_cell = 0;
    double largest_error = -1;  // against the 50-digit reference; -1: not measured
};

// The operator cellchain computes at a cell, in its own order of operations.
chainhost_tests::Matrix4 cellchain_operator(const Scenario& s, std::int64_t cell) {
    const double k[4] = {s.host_constants[0], s.host_constants[1], s.k3.at(cell), s.k4.at(cell)};
    const double y[4] = {0, s.host_constants[2], s.host_constants[3], s.host_constants[4]};
    chainhost_tests::Matrix4 a{};
    for (int n = 0; n < 4; ++n) {
        a[n][n] = -(k[n] / s.divisors[n]);
        if (n > 0) a[n][n - 1] = (k[n - 1] * y[n]) / s.divisors[n];
    }
    return a;
}

double largest_error(const Scenario& s, const SampledCells& sample) {
    double total = 0, largest = 0;
    for (double value : s.amounts) total += std::abs(value);
    std::size_t at = 0;
    for (double t : sample.times()) {
        for (std::int64_t cell = 0; cell < s.cell_count(); cell += sample.stride()) {
            const auto reference =
                chainhost_tests::chain_reference(cellchain_operator(s, cell), s.amounts, t);
            const decaychain::PerSpecies& computed = sample.amounts()[at++];
            for (int n = 0; n < 4; ++n) {
                if (!(std::abs(double(reference[n])) > 1e-300 * total)) continue;
                const double error = double(
                    abs((chainhost_tests::Fifty(computed[n]) - reference[n]) / reference[n]));
                largest = std::max(largest, error);
            }
        }
    }
    return largest;
}

Measured measure(const Scenario& s, int repetitions, std::int64_t stride) {
    Measured measured;
    chainhost::IntegrationOptions options;
    for (int r = 0; r < repetitions; ++r) {
        const loader::PluginLibrary plugin(bench::built_plugin(s.plugin));
        const auto start = std::chrono::steady_clock::now();
        chainhost::integrate_grid(s, plugin.rxns(), options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.seconds = r == 0 ? seconds : std::min(measured.seconds, seconds);
    }
    {
        const loader::PluginLibrary plugin(bench::built_plugin(s.plugin));
        bench::forwarded_rxns = plugin.rxns();
        bench::forwarded_calls = 0;
        SampledCells sample(stride);
        sample.set_cells(s.cell_count());
        chainhost::integrate_grid(s, bench::counting_rxns, options, &sample);
        measured.calls_per_cell = double(bench::forwarded_calls.load()) / double(s.cell_count());
        if (stride > 0) measured.largest_error = largest_error(s, sample);
    }
    return measured;
}

Scenario grid_scenario(const chain::GridExtents& grid, Method method, double rtol) {
    Scenario s = bench::throughput_scenario("cellchain", grid);
    s.end_time = 8000;
    s.output_interval = 100;  // 81 output times
    s.method = method;
    s.rtol = rtol;
    s.atol = rtol * 1e-3;
    return s;
}

Scenario one_cell(const std::array<double, 5>& host_constants, double k3, double k4,
                  double end_time) {
    Scenario s = bench::throughput_scenario("cellchain", {1, 1, 1});
    s.host_constants = host_constants;
    s.k3 = chainhost::CellField({k3});
    s.k4 = chainhost::CellField({k4});
    s.divisors = {1, 1, 1, 1};
    s.end_time = end_time;
    s.output_interval = end_time / 80;
    s.method = Method::exact;
    return s;
}

// U-238 -> Th-234 -> Pa-234m -> U-234 per year; over the grid its k3 varies a little by cell.
constexpr std::array<double, 5> kUraniumSeries{1.55e-10, 10.5, 1, 1, 1};

Scenario uranium_grid(const chain::GridExtents& grid, double end_time) {
    Scenario s = one_cell(kUraniumSeries, 3.1e5, 2.83e-6, end_time);
    s.grid = grid;
    std::vector<double> k3;
    for (std::int64_t cell = 0; cell < s.cell_count(); ++cell)
        k3.push_back(3.1e5 * (1 + 1e-6 * double(cell % 997)));
    s.k3 = chainhost::CellField(std::move(k3));
    s.all_cells = false;
    s.output_cells = {{1, 1, 1}};
    return s;
}

using bench::take_flag;

std::string three(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    chain::GridExtents grid{50, 50, 40};
    int repetitions = 3;
    if (const auto text = take_flag(argc, argv, "grid")) {
        if (std::sscanf(text->c_str(), "%d,%d,%d", &grid.n1, &grid.n2, &grid.n3) != 3 ||
            grid.n1 < 1 || grid.n2 < 1 || grid.n3 < 1) {
            std::fprintf(stderr, "exact_propagation_bench: --grid=%s: give N1,N2,N3\n",
                         text->c_str());
            return 2;
        }
    }
    if (const auto text = take_flag(argc, argv, "repetitions"))
        repetitions = std::max(1, std::atoi(text->c_str()));
    // --exact-only=1: the exact mode's rows alone (the integrations take most of a minute).
    const bool exact_only = take_flag(argc, argv, "exact-only").has_value();
    // --profile=grid|short|long: one run of the exact mode alone, on the 10^5-cell grid or the
    // uranium series over it to 1 or 10^9, repeated, for a profiler (nothing else runs).
    const std::optional<std::string> profile = take_flag(argc, argv, "profile");
    // --block-mib=N: the exact mode's buffer of output times for --profile (default 256 MiB).
    chainhost::IntegrationOptions profile_options;
    if (const auto text = take_flag(argc, argv, "block-mib"))
        profile_options.exact_block_bytes = std::uint64_t(std::atoll(text->c_str())) << 20;
    // --block-times=N: the most output times in one of its blocks, for --profile.
    if (const auto text = take_flag(argc, argv, "block-times"))
        profile_options.exact_block_target_times = std::size_t(std::atoll(text->c_str()));
    if (argc > 1) {
        std::fprintf(stderr, "exact_propagation_bench: unknown argument %s\n", argv[1]);
        return 2;
    }
    try {
        if (profile) {
            const Scenario s = *profile == "grid"    ? grid_scenario(grid, Method::exact, 1e-6)
                               : *profile == "short" ? uranium_grid(grid, 1)
                                                     : uranium_grid(grid, 1e9);
            const loader::PluginLibrary plugin(bench::built_plugin(s.plugin));
            for (int r = 0; r < repetitions; ++r) {
                const auto start = std::chrono::steady_clock::now();
                BitsChecksum checksum;
                checksum.set_cells(s.cell_count());
                chainhost::integrate_grid(s, plugin.rxns(), profile_options, &checksum);
                std::printf(
                    "%s: %.3f s, amounts' bits %016llx\n", profile->c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    static_cast<unsigned long long>(checksum.value()));
            }
            return 0;
        }
        const std::int64_t cells = std::int64_t(grid.n1) * grid.n2 * grid.n3;
        const std::int64_t stride = std::max<std::int64_t>(1, cells / 100);
        std::printf("%lld cells of cellchain, 81 output times to 8000, one worker\n",
                    static_cast<long long>(cells));
        std::printf("%-22s %10s %12s %16s\n", "method", "run (s)", "calls/cell", "largest error");
        struct Row {
            const char* name;
            Method method;
            double rtol;
            Measured measured;
        } rows[] = {{"exact", Method::exact, 1e-6, {}},
                    {"dopri5, rtol 1e-6", Method::explicit_rk, 1e-6, {}},
                    {"dopri5, rtol 1e-10", Method::explicit_rk, 1e-10, {}}};
        for (Row& row : rows) {
            if (exact_only && row.method != Method::exact) continue;
            row.measured = measure(grid_scenario(grid, row.method, row.rtol),
                                   row.method == Method::exact ? repetitions : 1, stride);
            std::printf("%-22s %10.3f %12.1f %16s\n", row.name, row.measured.seconds,
                        row.measured.calls_per_cell, three(row.measured.largest_error).c_str());
            std::fflush(stdout);
        }

        std::printf("\nexact mode, one cell, 81 output times, against the 50-digit reference\n");
        const Measured stiff =
            measure(one_cell({1e6, 1e-3, 0.8, 0.75, 0.65}, 1.2e-3, 0.9e-3, 3000), 1, 1);
        std::printf("  stiff chain (k1 1e6, k2..k4 near 1e-3) to 3000: largest error %s\n",
                    three(stiff.largest_error).c_str());
        const Measured uranium = measure(one_cell(kUraniumSeries, 3.1e5, 2.83e-6, 1e9), 1, 1);
        std::printf(
            "  uranium series (k 1.55e-10 .. 3.1e5 per year) to 1e9 years: largest error %s\n",
            three(uranium.largest_error).c_str());
        const Measured uranium_short = measure(one_cell(kUraniumSeries, 3.1e5, 2.83e-6, 1), 1, 1);
        std::printf("  uranium series to 1 year: largest error %s\n",
                    three(uranium_short.largest_error).c_str());

        std::printf("\nexact mode, uranium series over the grid, 81 output times\n");
        const Measured span_short = measure(uranium_grid(grid, 1), repetitions, 0);
        const Measured span_long = measure(uranium_grid(grid, 1e9), repetitions, 0);
        std::printf("  end time 1: %.3f s; end time 1e9: %.3f s\n", span_short.seconds,
                    span_long.seconds);

        const double speedup_6 = rows[1].measured.seconds / rows[0].measured.seconds;
        const double speedup_10 = rows[2].measured.seconds / rows[0].measured.seconds;
        const double worst = std::max({rows[0].measured.largest_error, stiff.largest_error,
                                       uranium.largest_error, uranium_short.largest_error});
        std::printf("\nsummary against the goals\n");
        std::printf("  exact vs dopri5 at rtol 1e-10: %.1fx faster (goal >= 30x): %s\n", speedup_10,
                    speedup_10 >= 30 ? "met" : "missed");
        std::printf("  exact vs dopri5 at rtol 1e-6:  %.1fx faster (goal >= 10x): %s\n", speedup_6,
                    speedup_6 >= 10 ? "met" : "missed");
        std::printf("  largest relative error of the exact mode: %s (goal <= 1e-13): %s\n",
                    three(worst).c_str(), worst <= 1e-13 ? "met" : "missed");
        std::printf("  end time 1e9 over end time 1: %.2f (goal: the same wall time)\n",
                    span_long.seconds / span_short.seconds);
        std::printf(
            "  RXNS calls per cell in the exact mode: %.0f (the probe's %d; goal <= 8): %s\n",
            rows[0].measured.calls_per_cell, chainhost::kProbeCallsPerCell,
            rows[0].measured.calls_per_cell <= 8 ? "met" : "missed");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exact_propagation_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
