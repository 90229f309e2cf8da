// What loading, calling and unloading a plug-in does to the host process: nothing but the
// call's own stores. No start-up code of the plug-in's may change the floating-point control
// words (as crtfastmath.o's flush-to-zero would), and an unloaded plug-in is really gone.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "loader/plugin_library.hpp"
#include "contract/fp_control.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"

namespace {

using contract::FpControl;
using contract::read_fp_control;

std::string describe(const FpControl& s) {
    char text[64];
    std::snprintf(text, sizeof text, "MXCSR 0x%08X, x87 control 0x%04X", unsigned(s.mxcsr),
                  unsigned(s.x87));
    return text;
}

class LoadHygiene : public testing::TestWithParam<const char*> {};

TEST_P(LoadHygiene, FloatingPointControlUnchangedAndUnloadRemovesTheLibrary) {
    if (!contract::kHasFpControl) GTEST_SKIP() << "no x86 floating-point control words";
    const auto path = testsupport::built_plugin(GetParam());
    ASSERT_FALSE(loader::is_loaded(path)) << path << " is loaded before the test loads it";

    // From the defaults, so that a plug-in turning on flush-to-zero is seen even in a test
    // program that was itself linked with fast-math start-up code.
    contract::reset_fp_control();
    const FpControl before = read_fp_control();
    for (int round = 0; round < 2; ++round) {
        loader::PluginLibrary plugin(path);
        EXPECT_EQ(read_fp_control(), before)
            << "after load: " << describe(read_fp_control()) << ", before: " << describe(before);
        const std::array<double, 5> host_constants{0.005, 0.003, 0.8, 0.75, 0.65};
        const std::array<double, 2> cell_values{0.002, 0.001};
        const std::int32_t one = 1;
        decaychain::PerSpecies amounts{1, 2, 3, 4}, divisors{1, 1, 1, 1}, rates{};
        decaychain::RxnsCall args;
        args.cell_index_1 = args.cell_index_2 = args.cell_index_3 = &one;
        args.grid_extent_1 = args.grid_extent_2 = args.grid_extent_3 = &one;
        args.host_constants = host_constants.data();
        args.cell_values = cell_values.data();
        args.amounts = amounts.data();
        args.divisors = divisors.data();
        args.rates = rates.data();
        EXPECT_EQ(testsupport::call_rxns(plugin.rxns(), args), 0);
        EXPECT_EQ(read_fp_control(), before) << "after a call: " << describe(read_fp_control());

        plugin.unload();
        EXPECT_EQ(read_fp_control(), before) << "after unload: " << describe(read_fp_control());
        EXPECT_FALSE(loader::is_loaded(path)) << path << " stayed loaded after the last unload";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, LoadHygiene, testing::Values(PLUGINS_UNDER_TEST),
                         [](const auto& test_info) { return std::string(test_info.param); });

}  // namespace
