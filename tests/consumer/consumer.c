/* Compiles against the installed contract header alone, binds a routine of the contract's type
 * and prints the version the header declares. */
#include <stdio.h>

#include <decaychain/rxns.h>

/* A stand-in of RXNS's type, in place of one bound from a loaded plug-in. */
static int32_t RXNS_CALL stand_in(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)cell_index_1, (void)cell_index_2;
    (void)cell_index_3, (void)host_arg_8, (void)host_arg_9, (void)host_constants;
    (void)grid_extent_3, (void)grid_extent_2, (void)grid_extent_1, (void)cell_values;
    for (int n = 0; n < 4; ++n) rates[n] = amounts[n] / divisors[n];
    return 0;
}

int main(void) {
    const rxns_fn rxns = stand_in;
    const double amounts[4] = {1, 2, 3, 4}, divisors[4] = {1, 1, 1, 1};
    double rates[4] = {0};
    const int32_t status = rxns(NULL, NULL, NULL, NULL, NULL, amounts, rates, NULL, NULL, divisors,
                                NULL, NULL, NULL, NULL, NULL);
    printf("decaychain %s (%d), call status %d, rate 4 %g\n", DECAYCHAIN_VERSION_STRING,
           DECAYCHAIN_VERSION, (int)status, rates[3]);
    return status;
}
