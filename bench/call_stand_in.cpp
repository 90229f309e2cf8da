// A stand-in with RXNS's signature and none of its arithmetic: it copies the four amounts to
// the four rates. Timed in place of a plug-in, it shows what the host's call costs by itself:
// fifteen arguments, the call and the return, four loads and four stores.
#include "chain/host_arrays.hpp"
#include "decaychain/rxns.h"

extern "C" RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS) {
    chain::store_species(rates, chain::load_species(amounts));
    return 0;
}
