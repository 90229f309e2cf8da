// Cell values as a host holds them over a run: updated in place between steps, cells called
// in any order and more than once, values of every kind.
#include <algorithm>
#include <limits>
#include <random>

#include "chain/cell_values.hpp"
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/prepared_call.hpp"

namespace rxnscheck {
namespace {

using limits = std::numeric_limits<double>;

const chain::GridExtents kChangingGrid{4, 3, 2};
constexpr int kSteps = 8;

// What a host's cell values may hold beside ordinary rate constants.
const double kSpecialValues[] = {0.0,
                                 -0.0,
                                 -0.0015,
                                 -1e-300,
                                 limits::denorm_min(),
                                 std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF}),
                                 limits::min(),
                                 1e300,
                                 limits::max(),
                                 -limits::max(),
                                 limits::infinity(),
                                 -limits::infinity(),
                                 limits::quiet_NaN()};
constexpr int kSpecialCount = int(std::size(kSpecialValues));

// Value `which` (0: k3, 1: k4) of cell `n` in step `step`: a different ordinary value in every
// step for two cells in three, a special value for the third.
double cell_value(int step, int n, int which) {
    if ((step + n + which) % 3 == 0)
        return kSpecialValues[(step * 5 + n * 7 + which * 3) % kSpecialCount];
    return 0.001 * (1.0 + 0.37 * step + n / 50.0 + 0.13 * which);
}

Outcome check_changing_cells(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kChangingGrid);
    const std::int64_t cells = chain::cell_value_block(kChangingGrid);
    // The host's own array, the same one every step: writable only while the host updates it.
    contract::GuardedArray<double> values(std::size_t(2 * cells));
    const CallInputs inputs[] = {{"ordinary", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}},
                                 {"ordinary", {0.5, 7, 1e-3, 250}, {3, 0.25, 1.75, 9}}};
    std::vector<PreparedCall> calls;  // cell n, input n % 2
    for (std::int64_t n = 0; n < cells; ++n) {
        calls.emplace_back(host, chain::cell_at_offset(n, kChangingGrid), inputs[n % 2]);
    }
    // Named after the calls' own arrays, which fill the crash report's ring.
    watch_array("cell_values", values.data(), values.size() * sizeof(double), true);
    std::mt19937 order(19);
    for (int step = 0; step < kSteps; ++step) {
        values.writable();
        for (std::int64_t n = 0; n < cells; ++n) {
            values[std::size_t(n)] = cell_value(step, int(n), 0);
            values[std::size_t(cells + n)] = cell_value(step, int(n), 1);
        }
        values.read_only();
        // Every cell twice, in an order of its own each step.
        std::vector<int> visits;
        visits.reserve(std::size_t(2 * cells));
        for (int n = 0; n < 2 * int(cells); ++n) visits.push_back(n % int(cells));
        std::shuffle(visits.begin(), visits.end(), order);
        for (std::size_t v = 0; v < visits.size(); ++v) {
            PreparedCall& call = calls[std::size_t(visits[v])];
            call.call_values(values.data());
            const PerSpecies got = call.call(plugin.rxns());
            if (t.model != Model::cell)
                continue;  // `any`: a law of its own, held only to its memory
            const auto law = [&](int in_step) {
                return expected_rates(
                    {kHostConstants[0], kHostConstants[1], cell_value(in_step, visits[v], 0),
                     cell_value(in_step, visits[v], 1), kHostConstants[2], kHostConstants[3],
                     kHostConstants[4]},
                    call.inputs());
            };
            const PerSpecies expected = law(step);
            if (contract::same_results(expected, got)) continue;
            std::string earlier;
            for (int s = step - 1; s >= 0 && earlier.empty(); --s) {
                if (contract::same_results(law(s), got)) {
                    earlier = " (the rates of the values it held in step " + std::to_string(s + 1) +
                              ": values kept from an earlier call)";
                }
            }
            return fail("step " + std::to_string(step + 1) + " of " + std::to_string(kSteps) +
                        " (cell_values updated in place between steps, every cell called twice in "
                        "a shuffled order), call " +
                        std::to_string(v + 1) + ": " + call.describe() + ", k3 " +
                        contract::hex(cell_value(step, visits[v], 0)) + ", k4 " +
                        contract::hex(cell_value(step, visits[v], 1)) + ": expected " +
                        describe_rates(expected) + ", got " + describe_rates(got) + earlier);
        }
    }
    return pass();
}

}  // namespace

std::vector<Check> changing_cell_checks() {
    return {
        {"changing-cells",
         "cell values cached from an earlier call, or written to (cell_values "
         "updated in place between steps, cells called out of order and "
         "repeatedly, zero, negative, subnormal, huge, infinite and NaN values; "
         "the array read-only, so a store faults)",
         {Model::cell, Model::any},
         check_changing_cells},
    };
}

}  // namespace rxnscheck
