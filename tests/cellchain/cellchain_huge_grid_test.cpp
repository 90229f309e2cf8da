// A grid of 2.7e9 cells, more than a 32-bit offset can reach. Its cell_values (43 GB of
// address space) is one sparse anonymous mapping in which only the two pages holding the
// cell's values can be touched; every other page faults. An offset computed in 32 bits lands
// on a faulting page.
#include <gtest/gtest.h>

#include <cstdint>

#include "cellchain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "support/cell_call.hpp"
#include "support/has_bits.hpp"
#include "contract/guarded_array.hpp"
#include "contract/sparse_array.hpp"
#include "support/plugin_paths.hpp"

namespace {

using namespace cellchain_examples;
using contract::GuardedArray;
using decaychain::PerSpecies;
using testsupport::CellCase;
using testsupport::GuardedCellArgs;

TEST(CellchainHugeGrid, CellBeyondTwoToThe32ndElementIsAddressedIn64Bits) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    CellCase c = kFirstCall;
    c.grid = {3000, 3000, 300};  // 2.7e9 cells
    c.cell = {2999, 2998, 300};
    // Element offsets of the cell's two values, worked out by hand from the layout:
    // (i-1) + n1 * ((j-1) + n2 * (k-1)) = 2998 + 3000 * (2997 + 3000 * 299), and one block of
    // 2.7e9 elements later. Both lie beyond 2^31; the second beyond 2^32.
    const std::uint64_t k3_offset = 2699993998;
    const std::uint64_t k4_offset = k3_offset + 2700000000;
    const std::uint64_t elements = 2 * std::uint64_t(2700000000);

    contract::SparseArray cell_values(elements);
    ASSERT_TRUE(cell_values.mapped())
        << "cannot reserve " << elements * 8 << " bytes of address space: " << cell_values.error();
    cell_values.place(k3_offset, c.k3);
    cell_values.place(k4_offset, c.k4);

    loader::PluginLibrary plugin(testsupport::built_plugin("cellchain"));
    const GuardedArray<double> host = contract::read_only_copy<double>(kFirstConstants);
    const GuardedCellArgs call(c);
    for (const double* constants :
         {static_cast<const double*>(host.data()), static_cast<const double*>(nullptr)}) {
        PerSpecies rates{};
        decaychain::RxnsCall args = call.args(constants, cell_values.data(), rates.data());
        EXPECT_EQ(testsupport::call_rxns(plugin.rxns(), args), 0);
        EXPECT_TRUE(testsupport::has_bits(kFirstRates, rates));
    }
}

}  // namespace
