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
    // The latching itself is inline, a cold block: a call there, even one never taken, would
    // make every call save and restore the registers that live across it.
    if (!latch.latched()) [[unlikely]]
        latch.latch(host_constants);
    return chain::run_rxns(amounts, rates, divisors, [&] {
        const chain::CellValuePair cell =
            chain::cell_value_pair(cell_values, {*cell_index_1, *cell_index_2, *cell_index_3},
                                   {*grid_extent_1, *grid_extent_2, *grid_extent_3});
        return latch.constants().for_cell(*cell.k3, *cell.k4);
    });
}
