// A branching decay chain: species 1 decays into species 2 (a fraction `to_2` of it) and
// species 3 (the rest), both of which decay into species 4, which decays out of the system.
//
//   rate 1 = -(loss1) / divisor 1              with loss n = amount n * k n
//   rate 2 = (loss1 * to_2 - loss2) / divisor 2
//   rate 3 = (loss1 * to_3 - loss3) / divisor 3
//   rate 4 = ((loss2 + loss3) - loss4) / divisor 4
//
// Every rate is computed in exactly the order written: the build makes each operation one
// rounded double operation, so a host gets the same bits on every machine.
#include <decaychain/rxns.h>

namespace {

// First-order decay constants (1/day) and the branching fractions (to_2 + to_3 = 1, each
// written out rather than computed as 1 - to_2, whose rounding would be a second law).
constexpr double k1 = 0.005, k2 = 0.003, k3 = 0.002, k4 = 0.001;
constexpr double to_2 = 0.7, to_3 = 0.3;

}  // namespace

// The host passes fifteen arguments by reference (see decaychain/rxns.h); this law reads only
// the amounts and divisors and writes the rates. The others may be null: leave them alone.
extern "C" RXNS_EXPORT int32_t RXNS_CALL RXNS(RXNS_PARAMETERS) {
    // Read every input before writing a rate: a host may pass one array as amounts and rates.
    const double c1 = amounts[0], c2 = amounts[1], c3 = amounts[2], c4 = amounts[3];
    const double d1 = divisors[0], d2 = divisors[1], d3 = divisors[2], d4 = divisors[3];

    const double loss1 = c1 * k1, loss2 = c2 * k2, loss3 = c3 * k3, loss4 = c4 * k4;
    rates[0] = -(loss1 / d1);
    rates[1] = (loss1 * to_2 - loss2) / d2;
    rates[2] = (loss1 * to_3 - loss3) / d3;
    rates[3] = ((loss2 + loss3) - loss4) / d4;
    return 0;  // 0: the rates are valid
}
