#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "decaychain/rxns.h"
#include "contract/guarded_array.hpp"
#include "support/rxns_call.hpp"

namespace testsupport {

using contract::GuardedArray;
using contract::GuardedInt;

// Extents in axis order, as the host thinks of them (it passes them to RXNS reversed).
struct Grid {
    std::int32_t n1, n2, n3;
};

// 1-based cell indices in axis order.
struct Cell {
    std::int32_t i, j, k;
};

// What a host hands cellchain for one call, apart from host_constants.
struct CellCase {
    Grid grid;
    Cell cell;
    double k3, k4;  // the cell's values at v = 1 and v = 2
    Species amounts;
    Species divisors;
};

// The host's cell_values for a grid: exactly n1 * n2 * n3 * 2 doubles, read-only, ending at
// a page that faults (so nothing at v = 3 or beyond can be read). Every element but the
// cell's two is NaN, so reading any other element shows in the rates. The array is filled by
// walking it in storage order (axis 1 fastest, then axes 2 and 3, then v) rather than by
// computing offsets, so it shares no arithmetic with the plug-in's addressing.
class GuardedCellValues {
   public:
    GuardedCellValues(const Grid& grid, const Cell& cell, double k3, double k4)
        : values_(std::size_t(grid.n1) * std::size_t(grid.n2) * std::size_t(grid.n3) * 2) {
        std::size_t element = 0;
        for (int v = 1; v <= 2; ++v) {
            for (std::int32_t k = 1; k <= grid.n3; ++k) {
                for (std::int32_t j = 1; j <= grid.n2; ++j) {
                    for (std::int32_t i = 1; i <= grid.n1; ++i) {
                        const bool ours = i == cell.i && j == cell.j && k == cell.k;
                        values_[element++] = !ours ? std::numeric_limits<double>::quiet_NaN()
                                             : v == 1 ? k3
                                                      : k4;
                    }
                }
            }
        }
        values_.read_only();
    }
    const double* data() const { return values_.data(); }

   private:
    GuardedArray<double> values_;
};

// The cell indices, extents, amounts, divisors and rates of one cellchain call, each in pages
// of its own that end at a page that faults, inputs read-only. The four arguments cellchain
// ignores stay null. cell_values comes from the caller.
class GuardedCellArgs {
   public:
    explicit GuardedCellArgs(const CellCase& c)
        : i_{c.cell.i}, j_{c.cell.j}, k_{c.cell.k},
          n1_{c.grid.n1}, n2_{c.grid.n2}, n3_{c.grid.n3},
          amounts_{c.amounts[0], c.amounts[1], c.amounts[2], c.amounts[3]},
          divisors_{c.divisors[0], c.divisors[1], c.divisors[2], c.divisors[3]},
          rates_(4) {
        for (GuardedInt* input : {&i_, &j_, &k_, &n1_, &n2_, &n3_}) input->read_only();
        amounts_.read_only();
        divisors_.read_only();
    }

    // The fifteen references; rates go to `rates`, by default this call's guarded rates.
    RxnsArgs args(const double* host_constants, const double* cell_values,
                  double* rates = nullptr) const {
        RxnsArgs a;
        a.cell_index_1 = i_.data();
        a.cell_index_2 = j_.data();
        a.cell_index_3 = k_.data();
        a.amounts = amounts_.data();
        a.rates = rates ? rates : rates_.data();
        a.divisors = divisors_.data();
        a.host_constants = host_constants;
        a.grid_extent_3 = n3_.data();
        a.grid_extent_2 = n2_.data();
        a.grid_extent_1 = n1_.data();
        a.cell_values = cell_values;
        return a;
    }

    // Calls RXNS once, writing this call's guarded rates.
    Species run(rxns_fn rxns, const double* host_constants, const double* cell_values) const {
        EXPECT_EQ(call_rxns(rxns, args(host_constants, cell_values)), 0) << "RXNS must return 0";
        return {rates_[0], rates_[1], rates_[2], rates_[3]};
    }

   private:
    GuardedInt i_, j_, k_, n1_, n2_, n3_;
    GuardedArray<double> amounts_, divisors_, rates_;
};

// Every array of one cellchain call guarded, cell_values included (see GuardedCellValues).
class GuardedCellCall {
   public:
    explicit GuardedCellCall(const CellCase& c)
        : args_(c), cell_values_(c.grid, c.cell, c.k3, c.k4) {}

    RxnsArgs args(const double* host_constants, double* rates = nullptr) const {
        return args_.args(host_constants, cell_values_.data(), rates);
    }
    // host_constants may be null on any call after the first of a load.
    Species run(rxns_fn rxns, const double* host_constants) const {
        return args_.run(rxns, host_constants, cell_values_.data());
    }

   private:
    GuardedCellArgs args_;
    GuardedCellValues cell_values_;
};

// One guarded call from scratch.
inline Species call_cellchain(rxns_fn rxns, const CellCase& c, const double* host_constants) {
    return GuardedCellCall(c).run(rxns, host_constants);
}

}  // namespace testsupport
