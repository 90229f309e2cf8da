// cellchain: k1, k2, y2, y3, y4 latched from host_constants on the first call after load;
// k3 and k4 read from cell_values at the calling cell on every call.
#include "cellchain/latched_constants.hpp"
#include "chain/cell_values.hpp"
#include "chain/entry.hpp"
#include "decaychain/rxns.h"

namespace {

// Constant-initialised: loading the library runs no constructor for it.
constinit cellchain::ConstantsLatch latch;

}  // namespace

extern "C" RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS) {
    // Latching comes before anything else is read, so the first call already uses the copy.
    const cellchain::HostConstants& host = latch.latch(host_constants);
    return chain::run_rxns(amounts, rates, divisors, [&] {
        const chain::GridExtents grid{*grid_extent_1, *grid_extent_2, *grid_extent_3};
        const double* k3 =
            cell_values + chain::cell_value_offset({*cell_index_1, *cell_index_2, *cell_index_3}, grid);
        const double* k4 = k3 + chain::cell_value_block(grid);
        return chain::ChainConstants{.k1 = host.k1, .k2 = host.k2, .k3 = *k3, .k4 = *k4,
                                     .y2 = host.y2, .y3 = host.y3, .y4 = host.y4};
    });
}
