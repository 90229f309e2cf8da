/* Compiled as C: rxns_fn, the declaration of RXNS and RXNS_PARAMETERS are one function type.
 * _Generic has no match, and the build fails, if any of them differs in a single parameter. */
#include <decaychain/rxns.h>

static int32_t RXNS_CALL from_parameters(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)cell_index_1, (void)cell_index_2;
    (void)cell_index_3, (void)amounts, (void)rates, (void)host_arg_8, (void)host_arg_9;
    (void)divisors, (void)host_constants, (void)grid_extent_3, (void)grid_extent_2;
    (void)grid_extent_1, (void)cell_values;
    return 0;
}

enum {
    declaration_is_rxns_fn = _Generic(&RXNS, rxns_fn : 1),
    parameters_are_rxns_fn = _Generic(&from_parameters, rxns_fn : 1)
};

int prototypes_agree_c(void) {
    return declaration_is_rxns_fn + parameters_are_rxns_fn +
           from_parameters(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
