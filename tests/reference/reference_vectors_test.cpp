// Every reference vector, computed by an independent engine (see tools/), through the loaded
// plug-in, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "loader/plugin_library.hpp"
#include "support/bits.hpp"
#include "support/guarded_array.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"
#include "support/vector_file.hpp"

namespace {

using testsupport::GuardedArray;
using testsupport::hex;
using testsupport::RxnsArgs;
using testsupport::same_result;

const std::filesystem::path kVectors = REFERENCE_VECTORS_DIR;

// Calls with guarded, read-only inputs and checks the four rates; returns false on a mismatch.
bool check_vector(rxns_fn rxns, RxnsArgs args, const double* c, const double* d,
                  const double* expected, int line_number) {
    GuardedArray<double> amounts(4), divisors(4), rates(4);
    for (int n = 0; n < 4; ++n) {
        amounts[n] = c[n];
        divisors[n] = d[n];
    }
    amounts.read_only();
    divisors.read_only();
    args.amounts = amounts.data();
    args.divisors = divisors.data();
    args.rates = rates.data();
    EXPECT_EQ(testsupport::call_rxns(rxns, args), 0);
    bool all_same = true;
    for (int n = 0; n < 4; ++n) {
        if (!same_result(expected[n], rates[n])) {
            ADD_FAILURE() << "vector on line " << line_number << ", rate " << n + 1
                          << ": expected " << hex(expected[n]) << ", got " << hex(rates[n]);
            all_same = false;
        }
    }
    return all_same;
}

TEST(ReferenceVectors, Fixedchain) {
    const auto lines = testsupport::read_vector_file(kVectors / "fixedchain.txt");
    ASSERT_GT(lines.size(), 1000u);
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    int failures = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(line.values.size(), 12u) << "line " << line.line_number;
        const double* v = line.values.data();
        failures += !check_vector(plugin.rxns(), RxnsArgs{}, v, v + 4, v + 8, line.line_number);
        ASSERT_LT(failures, 20) << "stopping after 20 mismatching vectors";
    }
}

}  // namespace
