/*
 * Runs one fixedchain example through c_host_call and again through species_rates, comparing each
 * set of rates with the example's stored expected bits rather than with each other.
 */
#include <gtest/gtest.h>

#include "../fixedchain/fixedchain_examples.hpp"
#include "contract/bits.hpp"
#include "loader/plugin_library.hpp"
#include "support/plugin_paths.hpp"
#include "support/has_bits.hpp"
#include "support/rxns_call.hpp"

// C linkage makes the name match the function compiled as C; the parameter list is repeated by
// hand and must stay in step with it.
extern "C" int32_t c_host_call(rxns_fn rxns, const double* amounts, const double* divisors,
                               double* rates);

// A host written in C, through the header compiled as C, gets the very bits a C++ caller gets.
TEST(CHost, CallsFixedchainThroughTheHeaderAsCAndGetsTheSameBits) {
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    const fixedchain_examples::Example& example = fixedchain_examples::kExamples[2];
    decaychain::PerSpecies from_c{};
    ASSERT_EQ(
        c_host_call(plugin.rxns(), example.amounts.data(), example.divisors.data(), from_c.data()),
        0);
    EXPECT_TRUE(testsupport::has_bits(example.expected, from_c)) << "from C";
    const auto from_cpp =
        testsupport::species_rates(plugin.rxns(), example.amounts, example.divisors);
    EXPECT_TRUE(testsupport::has_bits(example.expected, from_cpp)) << "from C++";
}
