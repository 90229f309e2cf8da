#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/host_grid.hpp"
#include "chain/cell_values.hpp"
#include "chain/entry.hpp"
#include "fixedchain/builtin_constants.hpp"

// The floor of a plug-in sweep (bench/plugin_sweep.hpp): the same per-cell work inline, so that
// the difference between the two is what the call costs.
namespace bench {

// The floors below keep the host loop's shape. The memory clobber after each cell stands for
// what an opaque call imposes on its caller: the cell's stores are done before the next cell's
// loads, so the compiler cannot merge or vectorise work across cells. What remains is the rate
// law itself, with no call, no argument passing and no latch check.

// fixedchain's work at one cell, inline.
inline void sweep_fixedchain_floor(HostGrid& g) {
    const double* amounts = g.amounts;
    const double* divisors = g.divisors;
    double* rates = g.rates;
    for (std::int32_t k = 1; k <= g.n3; ++k) {
        for (std::int32_t j = 1; j <= g.n2; ++j) {
            for (std::int32_t i = 1; i <= g.n1; ++i) {
                chain::run_rxns(amounts, rates, divisors,
                                [] { return fixedchain::kBuiltinConstants; });
                benchmark::ClobberMemory();
                amounts += HostGrid::kSpecies;
                divisors += HostGrid::kSpecies;
                rates += HostGrid::kSpecies;
            }
        }
    }
}

// cellchain's work at one cell, inline: the five host constants taken once (as the latch
// holds them) and k3, k4 looked up in cell_values from the cell's indices and the extents.
// The indices pass through memory, as the host's references do, so that the offset is worked
// out for every cell from its indices; left to itself the compiler would turn the lookup into
// a pointer stepping through cell_values, which is not the work a call does.
inline void sweep_cellchain_floor(HostGrid& g) {
    const chain::GridExtents grid{g.n1, g.n2, g.n3};
    const auto& h = g.host_constants;
    const double k1 = h[0], k2 = h[1], y2 = h[2], y3 = h[3], y4 = h[4];
    const double* cell_values = g.cell_values;
    const double* amounts = g.amounts;
    const double* divisors = g.divisors;
    double* rates = g.rates;
    for (std::int32_t k = 1; k <= grid.n3; ++k) {
        for (std::int32_t j = 1; j <= grid.n2; ++j) {
            for (std::int32_t i = 1; i <= grid.n1; ++i) {
                chain::run_rxns(amounts, rates, divisors, [&] {
                    chain::CellIndex cell{i, j, k};
                    benchmark::DoNotOptimize(cell);
                    const chain::CellValuePair values =
                        chain::cell_value_pair(cell_values, cell, grid);
                    return chain::ChainConstants{.k1 = k1,
                                                 .k2 = k2,
                                                 .k3 = *values.k3,
                                                 .k4 = *values.k4,
                                                 .y2 = y2,
                                                 .y3 = y3,
                                                 .y4 = y4};
                });
                benchmark::ClobberMemory();
                amounts += HostGrid::kSpecies;
                divisors += HostGrid::kSpecies;
                rates += HostGrid::kSpecies;
            }
        }
    }
}

}  // namespace bench
