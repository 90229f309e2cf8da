// Every reference vector, computed by an independent engine (see tools/), through the loaded
// plug-in, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "loader/plugin_library.hpp"
#include "contract/bits.hpp"
#include "support/cell_call.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"
#include "support/guarded_call.hpp"
#include "support/vector_file.hpp"

namespace {

using contract::GuardedArray;
using contract::hex;
using contract::same_result;

const std::filesystem::path kVectors = REFERENCE_VECTORS_DIR;

// Compares four rates with the expected ones; returns false on a mismatch.
bool check_rates(const decaychain::PerSpecies& rates, const double* expected, int line_number) {
    bool all_same = true;
    for (int n = 0; n < 4; ++n) {
        if (!same_result(expected[n], rates[n])) {
            ADD_FAILURE() << "vector on line " << line_number << ", rate " << n + 1 << ": expected "
                          << hex(expected[n]) << ", got " << hex(rates[n]);
            all_same = false;
        }
    }
    return all_same;
}

// Calls with guarded, read-only inputs and checks the four rates; returns false on a mismatch.
bool check_vector(rxns_fn rxns, decaychain::RxnsCall args, const double* c, const double* d,
                  const double* expected, int line_number) {
    const testsupport::GuardedSpeciesCall species(c, d);
    const auto& rates = species.rates();
    EXPECT_EQ(testsupport::call_rxns(rxns, species.args(args)), 0);
    return check_rates({rates[0], rates[1], rates[2], rates[3]}, expected, line_number);
}

TEST(ReferenceVectors, Fixedchain) {
    const auto lines = testsupport::read_vector_file(kVectors / "fixedchain.txt");
    ASSERT_GT(lines.size(), 1000u);
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    int failures = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(line.values.size(), 12u) << "line " << line.line_number;
        const double* v = line.values.data();
        failures +=
            !check_vector(plugin.rxns(), decaychain::RxnsCall{}, v, v + 4, v + 8, line.line_number);
        ASSERT_LT(failures, 20) << "stopping after 20 mismatching vectors";
    }
}

// One fresh load per group: its 'latch' line is the host_constants of the load's first call,
// and every later call passes null. Each vector's k3 and k4 sit at a cell of a small grid that
// moves from vector to vector; every other element of cell_values is NaN.
TEST(ReferenceVectors, Cellchain) {
    const auto lines = testsupport::read_vector_file(kVectors / "cellchain.txt");
    ASSERT_GT(lines.size(), 1000u);
    ASSERT_EQ(lines.front().tag, "latch") << "the file must start with a 'latch' line";
    const auto path = testsupport::built_plugin("cellchain");
    const chain::GridExtents grid{3, 2, 2};
    std::optional<loader::PluginLibrary> plugin;
    std::optional<GuardedArray<double>> host_constants;
    int groups = 0, vectors = 0, failures = 0;
    for (const auto& line : lines) {
        if (line.tag == "latch") {
            ASSERT_EQ(line.values.size(), 5u) << "line " << line.line_number;
            plugin.reset();
            ASSERT_FALSE(loader::is_loaded(path)) << "line " << line.line_number;
            plugin.emplace(path);
            host_constants.emplace(contract::read_only_copy<double>(line.values));
            ++groups;
            continue;
        }
        ASSERT_TRUE(line.tag.empty())
            << "line " << line.line_number << ": unknown tag " << line.tag;
        ASSERT_EQ(line.values.size(), 14u) << "line " << line.line_number;
        const double* v = line.values.data();
        const int place = vectors++;
        testsupport::CellCase c{grid,
                                {1 + place % 3, 1 + place / 3 % 2, 1 + place / 6 % 2},
                                v[0],
                                v[1],
                                {v[2], v[3], v[4], v[5]},
                                {v[6], v[7], v[8], v[9]}};
        // Only the first call of a load may read host_constants.
        const double* constants = host_constants ? host_constants->data() : nullptr;
        const auto rates = testsupport::call_cellchain(plugin->rxns(), c, constants);
        host_constants.reset();
        failures += !check_rates(rates, v + 10, line.line_number);
        ASSERT_LT(failures, 20) << "stopping after 20 mismatching vectors";
    }
    EXPECT_GE(groups, 30);
    EXPECT_GE(vectors, 3000);
}

}  // namespace
