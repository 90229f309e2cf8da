// fixedchain: the decay chain with its seven constants built in. Only amounts and divisors
// are read; every other argument is ignored and may be null.
#include "chain/entry.hpp"
#include "decaychain/rxns.h"
#include "fixedchain/builtin_constants.hpp"

extern "C" RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS) {
    return chain::run_rxns(amounts, rates, divisors, [] { return fixedchain::kBuiltinConstants; });
}
