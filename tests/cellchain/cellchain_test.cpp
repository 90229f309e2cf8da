// cellchain loaded through the platform loader and called exactly as a host calls it: every
// array it reads ends at a page that faults, inputs are read-only, the arguments it ignores
// are null, and host_constants is null on every call after the first of a load.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "cellchain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "support/cell_call.hpp"
#include "support/has_bits.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"

namespace {

using namespace cellchain_examples;
using contract::GuardedArray;
using decaychain::PerSpecies;
using testsupport::call_cellchain;
using testsupport::CellCase;
using testsupport::GuardedCellArgs;

// A fresh load for every test, so each starts unlatched.
class Cellchain : public testing::Test {
   protected:
    // Latches kFirstConstants from a read-only array of exactly five entries and checks
    // the first call's own rates, which must already use them.
    void latch_first_constants() {
        const GuardedArray<double> host = contract::read_only_copy<double>(kFirstConstants);
        ASSERT_TRUE(
            testsupport::has_bits(kFirstRates, call_cellchain(rxns(), kFirstCall, host.data())));
    }
    rxns_fn rxns() const { return plugin.rxns(); }

    loader::PluginLibrary plugin{testsupport::built_plugin("cellchain")};
};

TEST_F(Cellchain, TwoCallExampleUsesTheFirstCallsConstantsOnBothCalls) {
    latch_first_constants();
    const GuardedArray<double> other = contract::read_only_copy<double>(kSecondConstants);
    EXPECT_TRUE(
        testsupport::has_bits(kSecondRates, call_cellchain(rxns(), kSecondCall, other.data())))
        << "second call, with host_constants 9 8 7 6 5";
    EXPECT_TRUE(testsupport::has_bits(kSecondRates, call_cellchain(rxns(), kSecondCall, nullptr)))
        << "second call again, host_constants null";
    // The first call repeated with other host_constants: the same cell gives the same rates.
    EXPECT_TRUE(
        testsupport::has_bits(kFirstRates, call_cellchain(rxns(), kFirstCall, other.data())))
        << "first call repeated with host_constants 9 8 7 6 5";
}

// Which two elements of cell_values a cell reads, counted from 1. The array holds exactly
// n1 * n2 * n3 * 2 values, NaN everywhere but at those two elements.
struct Addressing {
    chain::GridExtents grid;
    chain::CellIndex cell;
    std::size_t k3_element, k4_element;
};

// One case a line.
// clang-format off
const Addressing kAddressing[] = {
    {{3, 4, 2}, {1, 1, 1}, 1, 25},
    {{3, 2, 2}, {2, 1, 2}, 8, 20},  // n1 != n3: extents taken in the wrong order miss it
    {{3, 4, 2}, {3, 4, 2}, 24, 48},  // the last cell: k4 is the last value before the guard
    {{1, 1, 1}, {1, 1, 1}, 1, 2},
    {{2, 3, 4}, {2, 3, 4}, 24, 48},
    {{2, 3, 4}, {1, 2, 3}, 15, 39},
};
// clang-format on

TEST_F(Cellchain, ReadsTheTwoElementsOfTheCallingCell) {
    latch_first_constants();
    for (const Addressing& a : kAddressing) {
        const std::size_t size = std::size_t(a.grid.n1) * a.grid.n2 * a.grid.n3 * 2;
        std::vector<double> values(size, std::numeric_limits<double>::quiet_NaN());
        values[a.k3_element - 1] = kFirstCall.k3;
        values[a.k4_element - 1] = kFirstCall.k4;
        const GuardedArray<double> cell_values = contract::read_only_copy<double>(values);

        CellCase c = kFirstCall;
        c.grid = a.grid;
        c.cell = a.cell;
        const PerSpecies rates = GuardedCellArgs(c).run(rxns(), nullptr, cell_values.data());
        EXPECT_TRUE(testsupport::has_bits(kFirstRates, rates))
            << "grid " << a.grid.n1 << "x" << a.grid.n2 << "x" << a.grid.n3 << ", cell ("
            << a.cell.i << "," << a.cell.j << "," << a.cell.k << "), k3 at element " << a.k3_element
            << ", k4 at element " << a.k4_element;
    }
}

// Every cell of several grids holding the same two values gives the same rates: calls at
// different cells differ only through the cell's values.
TEST_F(Cellchain, EveryCellOfAGridIsAddressed) {
    latch_first_constants();
    for (const chain::GridExtents grid :
         {chain::GridExtents{3, 2, 2}, chain::GridExtents{4, 3, 2}, chain::GridExtents{2, 5, 3},
          chain::GridExtents{5, 1, 1}}) {
        for (std::int32_t k = 1; k <= grid.n3; ++k) {
            for (std::int32_t j = 1; j <= grid.n2; ++j) {
                for (std::int32_t i = 1; i <= grid.n1; ++i) {
                    CellCase c = kFirstCall;
                    c.grid = grid;
                    c.cell = {i, j, k};
                    EXPECT_TRUE(
                        testsupport::has_bits(kFirstRates, call_cellchain(rxns(), c, nullptr)))
                        << "grid " << grid.n1 << "x" << grid.n2 << "x" << grid.n3 << ", cell (" << i
                        << "," << j << "," << k << ")";
                }
            }
        }
    }
}

// The cell's values are read on every call, not latched: a cell holding the second example's
// values after the first example's gives the second example's rates, and back.
TEST_F(Cellchain, CellValuesAreReadOnEveryCall) {
    latch_first_constants();
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(
            testsupport::has_bits(kSecondRates, call_cellchain(rxns(), kSecondCall, nullptr)));
        EXPECT_TRUE(
            testsupport::has_bits(kFirstRates, call_cellchain(rxns(), kFirstCall, nullptr)));
        CellCase same_cell = kFirstCall;
        same_cell.k3 = kSecondCall.k3;
        same_cell.k4 = kSecondCall.k4;
        same_cell.amounts = kSecondCall.amounts;
        same_cell.divisors = kSecondCall.divisors;
        EXPECT_TRUE(testsupport::has_bits(kSecondRates, call_cellchain(rxns(), same_cell, nullptr)))
            << "the second example's values at the first example's cell";
    }
}

}  // namespace
