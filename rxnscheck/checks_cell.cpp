// The checks of a cell-model plug-in: its latch of host_constants, its per-cell addressing
// and the first-call race.
#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"
#include "contract/held_first_read.hpp"
#include "contract/latch_race.hpp"
#include "contract/sparse_array.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/guarded_host.hpp"
#include "rxnscheck/held_latch.hpp"
#include "rxnscheck/prepared_call.hpp"

namespace rxnscheck {
namespace {

// Every check here uses this one input, so that rates can differ only through the constants, the
// cell or the timing, and not through the species values.
const CallInputs kCall{"ordinary", {1, 2, 3, 4}, {1, 1.5, 2, 2.5}};
constexpr int kCallsPerLoad =
    10;  // per thread and load: the first, which races to latch, then latched

// Takes the call by value, so the caller's copy keeps its own pointers and can be used again.
// host_constants replaces what the host had set and may be null, which check_latch uses for its
// third call.
PerSpecies call_with(rxns_fn rxns, decaychain::RxnsCall call, const double* host_constants,
                     std::int32_t* result = nullptr) {
    const GuardedSpecies species(kCall);
    species.into(call);
    call.host_constants = host_constants;
    const std::int32_t returned = call_plugin(rxns, call);
    if (result) *result = returned;
    return species.rates();
}

// Makes three calls on one load, and their order is the test. The first must latch the host's
// constants, the second offers another set that must be ignored, and the third offers none. All
// three are held to the rates computed from the first set.
Outcome check_latch(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, {3, 4, 2});
    const chain::CellIndex cell = host.default_cell();
    const decaychain::RxnsCall call = host.call_at(cell);
    const PerSpecies expected = law_rates(law_constants(t, host, cell), kCall);
    const PerSpecies first = call_with(plugin.rxns(), call, host.host_constants());
    if (!contract::same_results(expected, first)) {
        return fail(
            "the first call did not compute with the host_constants it was given: expected " +
            describe_rates(expected) + ", got " + describe_rates(first));
    }
    // A plug-in that reads host_constants on every call would compute with 9, 8, 7, 6 and 5 here
    // and miss the expected rates.
    const auto other = contract::read_only_copy<double>(HostConstants{9, 8, 7, 6, 5});
    watch_array("host_constants (second call)", other.data(), 5 * sizeof(double), true);
    const PerSpecies second = call_with(plugin.rxns(), call, other.data());
    if (!contract::same_results(expected, second)) {
        return fail(
            "a second call with other host_constants did not keep the first call's set: "
            "expected " +
            describe_rates(expected) + ", got " + describe_rates(second));
    }
    // Null shows a plug-in that still reads the array but ignores its values, which the second
    // call cannot tell from a proper latch.
    const PerSpecies third = call_with(plugin.rxns(), call, nullptr);
    if (!contract::same_results(expected, third)) {
        return fail("a call with host_constants null after the latch gave " +
                    describe_rates(third) + ", expected " + describe_rates(expected));
    }
    return pass();
}

// Visits all 60 cells of the grid with one load and one set of host constants, so that from cell
// to cell only k3 and k4 change. Wrong rates end the check at once, while a nonzero return is
// remembered and reported only if every cell's rates were right.
Outcome check_cell_addressing(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    // Extents that differ on every axis, so that a swapped axis or reversed extent shows.
    GuardedHost host(t.model, {5, 3, 4});
    const auto grid = host.grid();
    std::optional<CellResult> not_0;
    for (std::int32_t k = 1; k <= grid.n3; ++k) {
        for (std::int32_t j = 1; j <= grid.n2; ++j) {
            for (std::int32_t i = 1; i <= grid.n1; ++i) {
                const PerSpecies expected = law_rates(law_constants(t, host, {i, j, k}), kCall);
                std::int32_t returned = 0;
                const PerSpecies got = call_with(plugin.rxns(), host.call_at({i, j, k}),
                                                 host.host_constants(), &returned);
                if (!contract::same_results(expected, got)) {
                    return fail(describe_cell({i, j, k}) +
                                " of a 5 x 3 x 4 grid (extents passed as 4, 3, 5): "
                                "expected " +
                                describe_rates(expected) + " from its own k3 and k4, got " +
                                describe_rates(got));
                }
                if (returned != 0) {
                    // Keeps the first such cell and its return value. The count starts at 0
                    // because the line below adds this cell too.
                    if (!not_0) not_0 = CellResult{{i, j, k}, returned, 0};
                    ++not_0->cells;
                }
            }
        }
    }
    // Every rate right, but a host stops at a cell whose call does not return 0.
    if (not_0) return fail("RXNS did not return 0 at " + describe(*not_0, grid));
    return pass();
}

// One cell of a grid too large to fill: only its k3 and k4 are readable, every other page of
// the cell values faults.
Outcome call_in_huge_grid(const Target& t, const chain::GridExtents& grid,
                          const chain::CellIndex& cell, const char* label) {
    // The cell values are two blocks, one of k3 and then one of k4, so a cell's k4 lies exactly
    // one block after its k3. For the last cell k3 is at block - 1 and k4 at 2 * block - 1, the
    // final element.
    const std::uint64_t k3_at = std::uint64_t(chain::cell_value_offset(cell, grid));
    const std::uint64_t k4_at = k3_at + std::uint64_t(chain::cell_value_block(grid));
    // Even one 8-byte value per cell would take 40 GB for 5e9 cells, so address space is reserved
    // and only the two values needed are placed. If the reservation fails the check is skipped, as
    // that says nothing about the plug-in.
    contract::SparseArray values(2 * std::uint64_t(chain::cell_value_block(grid)));
    if (!values.mapped())
        return skip("cannot reserve the address space of the grid: " + values.error());
    const double k3 = 0.0021, k4 = 0.0013;
    values.place(k3_at, k3);
    values.place(k4_at, k4);
    watch_array(label, values.data(), std::size_t(values.bytes()), true);

    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, grid);
    decaychain::RxnsCall call = host.call_at(cell);
    // Only the cell values are replaced; the extents and the cell's indices stay as the host set
    // them for this grid.
    call.cell_values = values.data();
    // law_rates takes k3 and k4 between the second and the third host constant, so the five
    // constants cannot be passed on as one run.
    const PerSpecies expected = law_rates({kHostConstants[0], kHostConstants[1], k3, k4,
                                           kHostConstants[2], kHostConstants[3], kHostConstants[4]},
                                          kCall);
    const PerSpecies got = call_with(plugin.rxns(), call, host.host_constants());
    if (!contract::same_results(expected, got)) {
        return fail(describe_cell(cell) + " of a " + std::to_string(grid.n1) + " x " +
                    std::to_string(grid.n2) + " x " + std::to_string(grid.n3) +
                    " grid, k3 at element " + std::to_string(k3_at) + ": expected " +
                    describe_rates(expected) + ", got " + describe_rates(got));
    }
    return pass();
}

// Tries two sizes because each shows a different slip. In signed 32 bits 2,700,000,000 turns into
// -1,594,967,296, and in unsigned 32 bits 5,000,000,000 turns into 705,032,704. An offset that
// wraps like this leads away from the two placed values, to pages that fault.
Outcome check_huge_grid(const Target& t) {
    if (sizeof(void*) < 8)
        return skip("a 32-bit address space cannot hold a grid of more than 2^31 cells");
    // 2.7e9 cells, between 2^31 and 2^32: an offset in signed 32 bits goes negative.
    Outcome signed_32 = call_in_huge_grid(t, {3000, 3000, 300}, {2999, 2998, 300},
                                          "cell_values of a 3000 x 3000 x 300 grid");
    // A skip returns here as well as a failure, so the larger grid is tried only after the smaller
    // one has passed.
    if (signed_32.status != Status::pass) return signed_32;
    // 5e9 cells, above 2^32: an offset in unsigned 32 bits wraps. Its last cell, whose k4 is
    // the array's last element.
    Outcome unsigned_32 = call_in_huge_grid(t, {5000, 5000, 200}, {5000, 5000, 200},
                                            "cell_values of a 5000 x 5000 x 200 grid");
    // Half a test is not reported as a pass: the outcome stays a skip, but says that the smaller
    // grid went through.
    if (unsigned_32.status == Status::skip) {
        return skip(
            "a grid of 2.7e9 cells passed, but one of more than 2^32 cells could not be tried: " +
            unsigned_32.detail);
    }
    return unsigned_32;
}

// Any thread may win the race, so no fixed winner is expected. The check finds out from one result
// which set was latched and then demands that set's rates from every call of that load.
Outcome check_latch_race(const Target& t) {
    GuardedHost host(t.model, {3, 4, 2});
    const chain::CellIndex cell = host.default_cell();
    // A set per thread, every entry different from every other set's, so a mix matches none.
    std::vector<std::vector<double>> sets;
    std::vector<PerSpecies> expected;
    for (int n = 0; n < kRacingThreads; ++n) {
        // Set 0 is {0.005, 0.003, 0.8, 0.75, 0.65} and set 3 is {0.02, 0.0051, 0.77, 0.69, 0.695}.
        // The sets must also give different rates, or the search for the winner below could settle
        // on the wrong one.
        const HostConstants set{0.005 * (n + 1), 0.003 + 0.0007 * n, 0.8 - 0.01 * n,
                                0.75 - 0.02 * n, 0.65 + 0.015 * n};
        sets.emplace_back(set.begin(), set.end());
        expected.push_back(law_rates(law_constants(t, host, cell, set), kCall));
    }
    // Every call's arrays built before the threads start, so that nothing but the calls
    // themselves stands between the threads once they are released. Each first call's set is
    // on a page whose first read holds the reader until every other thread has made its call:
    // a latch claimed before its copy is done is then seen half-copied by every other thread.
    std::vector<std::vector<PreparedCall>> calls(kRacingThreads);
    contract::HeldFirstRead held(sets, kLongestHold);
    for (int n = 0; n < kRacingThreads; ++n) {
        watch_array("host_constants (a first call)", held.values(std::size_t(n)),
                    5 * sizeof(double), true);
        for (int c = 0; c < kCallsPerLoad; ++c) {
            calls[std::size_t(n)].emplace_back(host, cell, kCall);
            // Only a thread's first call brings constants. The other nine pass null, so they
            // depend wholly on what was latched.
            calls[std::size_t(n)].back().call_host_constants(c == 0 ? held.values(std::size_t(n))
                                                                    : nullptr);
        }
    }
    contract::ThreadTeam team(kRacingThreads);
    for (int load = 0; load < kRacingLoads; ++load) {
        // A latch is taken once per load, so every round needs a fresh load. The plug-in is
        // unloaded at the end of the round, when it goes out of scope.
        loader::PluginLibrary plugin(t.plugin);
        // Armed again for each load and before the threads are released, since the hold has to
        // catch the first read of this round.
        held.arm(kRacingThreads);
        std::vector<std::vector<PerSpecies>> rates(kRacingThreads);
        team.run_released_together([&](int n) {
            auto& mine = calls[std::size_t(n)];
            rates[std::size_t(n)].push_back(mine[0].call(plugin.rxns()));
            // Reported straight after the first call, because a held reader waits for the other
            // threads' calls. Placed after the loop, it would keep that reader waiting for their
            // later calls too.
            held.finished();
            for (std::size_t c = 1; c < mine.size(); ++c)
                rates[std::size_t(n)].push_back(mine[c].call(plugin.rxns()));
        });
        // Thread 1's first result is matched against the rates of each set. If it fits none,
        // `winner` stays -1 and the latch held something that no thread had passed.
        int winner = -1;
        for (int n = 0; n < kRacingThreads && winner < 0; ++n) {
            if (contract::same_results(expected[std::size_t(n)], rates[0][0])) winner = n;
        }
        if (winner < 0) {
            return fail("load " + std::to_string(load + 1) + ": " + std::to_string(kRacingThreads) +
                        " threads made the first call at once, "
                        "each with a set of its own, and thread 1 got " +
                        describe_rates(rates[0][0]) +
                        ", the rates of none of the sets (a mixed or half-copied latch)");
        }
        // Checks all 40 results of the load, 4 threads with 10 calls each, including the one that
        // chose the winner. A thread that computed with its own set instead of the latched one is
        // caught here.
        for (int n = 0; n < kRacingThreads; ++n) {
            for (int c = 0; c < kCallsPerLoad; ++c) {
                if (!contract::same_results(expected[std::size_t(winner)],
                                            rates[std::size_t(n)][std::size_t(c)])) {
                    return fail("load " + std::to_string(load + 1) + ": thread " +
                                std::to_string(n + 1) + ", call " + std::to_string(c + 1) +
                                " got " + describe_rates(rates[std::size_t(n)][std::size_t(c)]) +
                                ", not the rates of set " + std::to_string(winner + 1) +
                                " that thread 1 computed with " +
                                describe_rates(expected[std::size_t(winner)]));
                }
            }
        }
    }
    return pass();
}

}  // namespace

// The latch-race description below has both numbers written out in its text, so it must be changed
// together with either constant.
static_assert(kRacingLoads == 8 && kRacingThreads == 4, "--list says 8 loads of 4 threads");

std::vector<Check> cell_checks() {
    return {
        {"latch",
         "host_constants read after the first call (no latch), or null host_constants "
         "after the latch not accepted",
         {Model::cell},
         check_latch},
        {"cell-addressing",
         "k3 and k4 read from the wrong cell (swapped axes or extents), or a "
         "cell whose call does not return 0",
         {Model::cell},
         check_cell_addressing},
        {"huge-grid",
         "cell offsets computed in 32 bits, signed or unsigned (a cell of a grid of "
         "2.7e9 cells, then the last cell of one of 5e9; 64-bit builds)",
         {Model::cell},
         check_huge_grid},
        {"latch-race",
         "a latch that is not thread-safe: on each of 8 fresh loads, 4 threads make "
         "their first calls with sets of their own, the one that claims the latch held "
         "in its copy until the others have made theirs; any call computing with a mix "
         "of sets, or not with the set of the latch",
         {Model::cell},
         check_latch_race},
    };
}

}  // namespace rxnscheck
