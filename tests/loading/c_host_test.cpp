#include <gtest/gtest.h>

#include <array>

#include "loader/plugin_library.hpp"
#include "contract/bits.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"

extern "C" int32_t c_host_call(rxns_fn rxns, const double* amounts, const double* divisors,
                               double* rates);

TEST(CHost, CallsFixedchainThroughTheHeaderAsCAndGetsTheSameBits) {
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    const std::array<double, 4> amounts{100, 50, 25, 12.5}, divisors{0.9, 1.1, 1.3, 1.7};
    std::array<double, 4> from_c{};
    ASSERT_EQ(c_host_call(plugin.rxns(), amounts.data(), divisors.data(), from_c.data()), 0);
    const auto from_cpp = testsupport::species_rates(plugin.rxns(), amounts, divisors);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(contract::bits_of(from_c[n]), contract::bits_of(from_cpp[n]));
    }
    EXPECT_EQ(contract::bits_of(from_c[0]), 0xBFE1C71C6B1C71C7u);
}
