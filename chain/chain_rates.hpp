#pragma once

#include <cfloat>

#include "chain/chain_constants.hpp"
#include "chain/host_arrays.hpp"

// The build must evaluate doubles as doubles: no x87 extended precision, no fast-math.
// FMA contraction has no macro; the reference vectors catch it.
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated in double precision (use SSE2)");
#if defined(__FAST_MATH__) || defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "the rate law must not be compiled with fast-math semantics"
#endif

namespace chain {

// Rates of the sequential first-order decay chain, each net rate divided by its species'
// divisor. With Ln = cn * kn:
//   r1 = -(L1 / d1)
//   r2 = (L1 * y2 - L2) / d2
//   r3 = (L2 * y3 - L3) / d3
//   r4 = (L3 * y4 - L4) / d4
// Every operation is one rounded IEEE-754 double operation in exactly this order, so every
// build gives the same bits: the gain is the rounded loss of the parent times the yield, the
// subtraction comes before the division, and r1 is a negation (not 0 - x, which differs for +0).
inline SpeciesValues compute_chain_rates(const ChainConstants& k, const SpeciesValues& amounts,
                                         const SpeciesValues& divisors) {
    const double loss1 = amounts.s1 * k.k1;
    const double loss2 = amounts.s2 * k.k2;
    const double loss3 = amounts.s3 * k.k3;
    const double loss4 = amounts.s4 * k.k4;
    return {
        -(loss1 / divisors.s1),
        (loss1 * k.y2 - loss2) / divisors.s2,
        (loss2 * k.y3 - loss3) / divisors.s3,
        (loss3 * k.y4 - loss4) / divisors.s4,
    };
}

}  // namespace chain
