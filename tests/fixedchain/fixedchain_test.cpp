// fixedchain loaded through the platform loader, called exactly as a host calls it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "fixedchain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "contract/bits.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"
#include "support/has_bits.hpp"
#include "support/rxns_call.hpp"
#include "support/guarded_call.hpp"

namespace {

using contract::GuardedArray;
using testsupport::call_rxns;

class Fixedchain : public testing::Test {
   protected:
    loader::PluginLibrary plugin{testsupport::built_plugin("fixedchain")};
};

using fixedchain_examples::Example;
using fixedchain_examples::kExamples;

// Each species array holds exactly four entries and ends at a page that faults; inputs are
// read-only, so a store into them faults too; every unused argument is null.
TEST_F(Fixedchain, ExamplesBitForBitWithGuardedArraysAndNullUnusedArguments) {
    for (const Example& example : kExamples) {
        const testsupport::GuardedSpeciesCall species(example.amounts, example.divisors);
        const auto& rates = species.rates();
        for (int call = 0; call < 3; ++call) {  // the first call and later calls agree
            ASSERT_EQ(call_rxns(plugin.rxns(), species.args()), 0);
            EXPECT_TRUE(testsupport::has_bits(example.expected, rates)) << "call " << call;
        }
    }
}

// Whatever the host passes in the twelve arguments fixedchain does not use, the rates are the
// same as with nulls, and nothing beyond rates[4] is written.
TEST_F(Fixedchain, UnusedArgumentsNeverChangeAResultAndEntryFiveIsLeftAlone) {
    const Example& example = kExamples[2];
    const std::int32_t odd[] = {-7, 0, 2147483647, -2147483647 - 1};
    const double garbage[] = {std::numeric_limits<double>::quiet_NaN(), -1e300, 0.0, 42.0,
                              std::numeric_limits<double>::infinity()};
    for (const std::int32_t value : odd) {
        std::array<double, 6> rates;
        rates.fill(-12345.0);
        decaychain::RxnsCall args;
        args.host_arg_1 = args.host_arg_2 = &value;
        args.cell_index_1 = args.cell_index_2 = args.cell_index_3 = &value;
        args.grid_extent_1 = args.grid_extent_2 = args.grid_extent_3 = &value;
        args.host_arg_8 = args.host_arg_9 = garbage;
        args.host_constants = args.cell_values = garbage;
        args.amounts = example.amounts.data();
        args.divisors = example.divisors.data();
        args.rates = rates.data();
        ASSERT_EQ(call_rxns(plugin.rxns(), args), 0);
        EXPECT_TRUE(testsupport::has_bits(example.expected, rates)) << "unused arguments " << value;
        EXPECT_EQ(rates[4], -12345.0);
        EXPECT_EQ(rates[5], -12345.0);
    }
}

// All inputs are read before the first rate is stored, so one array may be both an input
// and the output.
TEST_F(Fixedchain, OneArrayAsAmountsAndRatesOrAsDivisorsAndRates) {
    const Example& example = kExamples[2];
    for (const bool share_amounts : {true, false}) {
        GuardedArray<double> shared(
            share_amounts ? example.amounts.data() : example.divisors.data(), 4);
        const GuardedArray<double> other =
            contract::read_only_copy<double>(share_amounts ? example.divisors : example.amounts);
        decaychain::RxnsCall args;
        args.amounts = share_amounts ? shared.data() : other.data();
        args.divisors = share_amounts ? other.data() : shared.data();
        args.rates = shared.data();
        ASSERT_EQ(call_rxns(plugin.rxns(), args), 0);
        EXPECT_TRUE(testsupport::has_bits(example.expected, shared))
            << (share_amounts ? "amounts" : "divisors") << " shared";
    }
}

}  // namespace
