/* decaychain's fixed law with its built-in constants (single-precision values widened to
 * double), written in C as a modeller would: each gain is the parent's rounded loss times
 * the yield, minus the species' own loss, divided by its divisor. */
#include <decaychain/rxns.h>

#define K1 ((double)0.005f)
#define K2 ((double)0.003f)
#define K3 ((double)0.002f)
#define K4 ((double)0.001f)
#define Y2 ((double)0.79227984f)
#define Y3 ((double)0.7376675f)
#define Y4 ((double)0.64447886f)

RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)cell_index_1, (void)cell_index_2;
    (void)cell_index_3, (void)host_arg_8, (void)host_arg_9, (void)host_constants;
    (void)grid_extent_3, (void)grid_extent_2, (void)grid_extent_1, (void)cell_values;
    const double l1 = amounts[0] * K1, l2 = amounts[1] * K2, l3 = amounts[2] * K3,
                 l4 = amounts[3] * K4;
    const double d1 = divisors[0], d2 = divisors[1], d3 = divisors[2], d4 = divisors[3];
    rates[0] = -(l1 / d1);
    rates[1] = (l1 * Y2 - l2) / d2;
    rates[2] = (l2 * Y3 - l3) / d3;
    rates[3] = (l3 * Y4 - l4) / d4;
    return 0;
}
