#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "chain/cell_values.hpp"
#include "decaychain/rxns.h"
#include "contract/guarded_array.hpp"
#include "support/guarded_call.hpp"
#include "support/rxns_call.hpp"

namespace testsupport {

using contract::GuardedArray;
using contract::GuardedInt;

// What a host hands cellchain for one call, apart from host_constants.
struct CellCase {
    chain::GridExtents grid;  // in axis order (the host passes them to RXNS reversed)
    chain::CellIndex cell;    // from 1, in axis order
    double k3, k4;            // the cell's values at v = 1 and v = 2
    PerSpecies amounts;
    PerSpecies divisors;
};

// The host's cell_values for a grid: exactly n1 * n2 * n3 * 2 doubles, read-only, ending at
// a page that faults (so nothing at v = 3 or beyond can be read). Every element but the
// cell's two is NaN, so reading any other element shows in the rates. The array is filled by
// walking it in storage order (axis 1 fastest, then axes 2 and 3, then v) rather than by
// computing offsets, so it shares no arithmetic with the plug-in's addressing.
inline GuardedArray<double> guarded_cell_values(const chain::GridExtents& grid,
                                                const chain::CellIndex& cell, double k3,
                                                double k4) {
    std::vector<double> values;
    values.reserve(std::size_t(grid.n1) * std::size_t(grid.n2) * std::size_t(grid.n3) * 2);
    for (int v = 1; v <= 2; ++v) {
        for (std::int32_t k = 1; k <= grid.n3; ++k) {
            for (std::int32_t j = 1; j <= grid.n2; ++j) {
                for (std::int32_t i = 1; i <= grid.n1; ++i) {
                    const bool ours = i == cell.i && j == cell.j && k == cell.k;
                    values.push_back(!ours    ? std::numeric_limits<double>::quiet_NaN()
                                     : v == 1 ? k3
                                              : k4);
                }
            }
        }
    }
    return contract::read_only_copy<double>(values);
}

// The cell indices, extents and species arrays of one cellchain call, each in pages of its
// own that end at a page that faults, inputs read-only (the species arrays are a
// GuardedSpeciesCall). The four arguments cellchain ignores stay null. cell_values comes from
// the caller.
class GuardedCellArgs {
   public:
    explicit GuardedCellArgs(const CellCase& c)
        : i_(read_only_int(c.cell.i)),
          j_(read_only_int(c.cell.j)),
          k_(read_only_int(c.cell.k)),
          n1_(read_only_int(c.grid.n1)),
          n2_(read_only_int(c.grid.n2)),
          n3_(read_only_int(c.grid.n3)),
          species_(c.amounts, c.divisors) {}

    // The fifteen references; rates go to `rates`, by default this call's guarded rates.
    decaychain::RxnsCall args(const double* host_constants, const double* cell_values,
                              double* rates = nullptr) const {
        decaychain::RxnsCall a = species_.args();
        a.cell_index_1 = i_.data();
        a.cell_index_2 = j_.data();
        a.cell_index_3 = k_.data();
        if (rates) a.rates = rates;
        a.host_constants = host_constants;
        a.grid_extent_3 = n3_.data();
        a.grid_extent_2 = n2_.data();
        a.grid_extent_1 = n1_.data();
        a.cell_values = cell_values;
        return a;
    }

    // Calls RXNS once, writing this call's guarded rates.
    PerSpecies run(rxns_fn rxns, const double* host_constants, const double* cell_values) const {
        EXPECT_EQ(call_rxns(rxns, args(host_constants, cell_values)), 0) << "RXNS must return 0";
        const GuardedArray<double>& rates = species_.rates();
        return {rates[0], rates[1], rates[2], rates[3]};
    }

   private:
    static GuardedInt read_only_int(std::int32_t value) {
        return contract::read_only_copy<std::int32_t>(std::array<std::int32_t, 1>{value});
    }

    GuardedInt i_, j_, k_, n1_, n2_, n3_;
    GuardedSpeciesCall species_;
};

// Every array of one cellchain call guarded, cell_values included (see guarded_cell_values).
class GuardedCellCall {
   public:
    explicit GuardedCellCall(const CellCase& c)
        : args_(c), cell_values_(guarded_cell_values(c.grid, c.cell, c.k3, c.k4)) {}

    decaychain::RxnsCall args(const double* host_constants, double* rates = nullptr) const {
        return args_.args(host_constants, cell_values_.data(), rates);
    }
    // host_constants may be null on any call after the first of a load.
    PerSpecies run(rxns_fn rxns, const double* host_constants) const {
        return args_.run(rxns, host_constants, cell_values_.data());
    }

   private:
    GuardedCellArgs args_;
    GuardedArray<double> cell_values_;
};

// One guarded call from scratch.
inline PerSpecies call_cellchain(rxns_fn rxns, const CellCase& c, const double* host_constants) {
    return GuardedCellCall(c).run(rxns, host_constants);
}

}  // namespace testsupport
