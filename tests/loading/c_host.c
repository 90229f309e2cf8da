/* A host written in C: the contract header must be valid C, and a C caller must reach the
 * same routine through the same function-pointer type. */
#include <stddef.h>

#include "decaychain/rxns.h"

int32_t c_host_call(rxns_fn rxns, const double* amounts, const double* divisors, double* rates) {
    return rxns(NULL, NULL, NULL, NULL, NULL, amounts, rates, NULL, NULL, divisors, NULL, NULL,
                NULL, NULL, NULL);
}
