// Unloading cellchain really unloads it, and the first call after loading it again latches
// the constants that call passes: the latch lives exactly as long as one load.
#include <gtest/gtest.h>

#include "cellchain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "support/cell_call.hpp"
#include "support/has_bits.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"

namespace {

using namespace cellchain_examples;
using contract::GuardedArray;
using testsupport::call_cellchain;

// Which constants a load latches, and what kSecondCall gives after that.
struct Load {
    HostConstants latched;
    SpeciesBits second_call_rates;
};

TEST(CellchainReload, EachLoadLatchesTheConstantsOfItsFirstCall) {
    const Load loads[] = {
        {kFirstConstants, kSecondRates},
        {kSecondConstants, kSecondCallLatchingSecondConstants},
        {kFirstConstants, kSecondRates},
        {kSecondConstants, kSecondCallLatchingSecondConstants},
    };
    const auto path = testsupport::built_plugin("cellchain");
    ASSERT_FALSE(loader::is_loaded(path)) << path << " is loaded before the test loads it";
    int number = 0;
    for (const Load& load : loads) {
        ++number;
        loader::PluginLibrary plugin(path);
        const GuardedArray<double> host = contract::read_only_copy<double>(load.latched);
        // The first call latches; the next ones must not read host_constants at all.
        EXPECT_TRUE(testsupport::has_bits(load.second_call_rates,
                                          call_cellchain(plugin.rxns(), kSecondCall, host.data())))
            << "load " << number << ", first call";
        const GuardedArray<double> other =
            contract::read_only_copy<double>(HostConstants{-1, -2, -3, -4, -5});
        for (const double* later :
             {static_cast<const double*>(nullptr), static_cast<const double*>(other.data())}) {
            EXPECT_TRUE(testsupport::has_bits(load.second_call_rates,
                                              call_cellchain(plugin.rxns(), kSecondCall, later)))
                << "load " << number << ", a later call";
        }
        plugin.unload();
        ASSERT_FALSE(loader::is_loaded(path))
            << path << " is still loaded after load " << number << " was unloaded";
    }
}

}  // namespace
