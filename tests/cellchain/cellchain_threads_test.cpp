// Hosts may make the first call after load on many threads at once. Every one of those calls,
// and every call after them, must compute with one latched set: the set one of the first
// callers passed, whole, never a mix of two.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "cellchain_examples.hpp"
#include "contract/bits.hpp"
#include "contract/latch_race.hpp"
#include "loader/plugin_library.hpp"
#include "support/cell_call.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"

namespace {

using namespace cellchain_examples;
using contract::GuardedArray;
using decaychain::PerSpecies;
using testsupport::GuardedCellCall;

constexpr int kThreads = 16;
constexpr int kLoads = 50;
constexpr int kCallsPerThread = 20;  // the first, which races to latch, then latched calls

// Each thread passes a set of its own, every entry different from every other set's, so a
// call that mixed two sets would give rates that match neither.
HostConstants constants_of_thread(int t) {
    return {0.005 * (t + 1), 0.003 + 0.0007 * t, 0.8 - 0.01 * t, 0.75 - 0.02 * t, 0.65 + 0.015 * t};
}

std::unique_ptr<GuardedArray<double>> guarded(const HostConstants& values) {
    return std::make_unique<GuardedArray<double>>(contract::read_only_copy<double>(values));
}

TEST(CellchainThreads, ConcurrentFirstCallsAllComputeWithOneLatchedSet) {
    const auto path = testsupport::built_plugin("cellchain");
    const GuardedCellCall inputs(kFirstCall);  // read-only, shared by every thread
    std::vector<std::unique_ptr<GuardedArray<double>>> host;
    for (int t = 0; t < kThreads; ++t) host.push_back(guarded(constants_of_thread(t)));

    // What each set gives when it is latched by a lone first call.
    std::vector<PerSpecies> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        loader::PluginLibrary plugin(path);
        expected[t] = inputs.run(plugin.rxns(), host[t]->data());
    }
    for (int a = 0; a < kThreads; ++a) {
        for (int b = a + 1; b < kThreads; ++b) {
            for (int n = 0; n < 4; ++n) {
                ASSERT_NE(expected[a][n], expected[b][n])
                    << "sets " << a << " and " << b << " give the same r" << n + 1
                    << ", so a mixed latch could go unseen";
            }
        }
    }

    for (int load = 0; load < kLoads; ++load) {
        loader::PluginLibrary plugin(path);
        const rxns_fn rxns = plugin.rxns();
        std::vector<std::array<PerSpecies, kCallsPerThread>> rates(kThreads);
        std::vector<int> results(kThreads * kCallsPerThread, -1);
        // Every thread waits at the gate until the last arrives; then all make their first
        // call at once.
        contract::run_released_together(kThreads, [&](int t) {
            for (int call = 0; call < kCallsPerThread; ++call) {
                const double* constants = call == 0 ? host[t]->data() : nullptr;
                results[t * kCallsPerThread + call] =
                    testsupport::call_rxns(rxns, inputs.args(constants, rates[t][call].data()));
            }
        });

        int winner = -1;
        for (int t = 0; t < kThreads && winner < 0; ++t) {
            if (contract::same_bits(rates[0][0], expected[t])) winner = t;
        }
        ASSERT_GE(winner, 0) << "load " << load << ": thread 0's first call matches no "
                             << "thread's constant set, so it computed with a mixed set";
        for (int t = 0; t < kThreads; ++t) {
            for (int call = 0; call < kCallsPerThread; ++call) {
                EXPECT_EQ(results[t * kCallsPerThread + call], 0);
                EXPECT_TRUE(contract::same_bits(rates[t][call], expected[winner]))
                    << "load " << load << ", thread " << t << ", call " << call
                    << ": rates differ from those of set " << winner
                    << ", the set thread 0's first call computed with";
            }
        }
        plugin.unload();
        ASSERT_FALSE(loader::is_loaded(path)) << "load " << load << " was not unloaded";
    }
}

}  // namespace
