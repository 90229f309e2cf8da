#pragma once

#include <cstdint>
#include <vector>

#include "rxnscheck/generated_inputs.hpp"

namespace rxnscheck {

// Inputs that reach every range a double has, drawn from `seed` (the same seed gives the same
// list on every platform: the draws are raw 64-bit words of std::mt19937_64), in this order:
//   each special value (±0, ±infinity, NaN, the extremes of the normals and subnormals) in
//     each position of either array, four times, the rest drawn from any binade;
//   kPerBinade rounds over the 2098 binades (the 2046 exponents of normal numbers and the 52
//     bit positions a subnormal's leading bit can take), each with a case of all four amounts
//     in the binade and one of all four divisors in it, the other array of ordinary size;
//   kRandomPairs cases whose eight values each lie in a binade of their own, drawn at random.
// A first part of the list (all a slow plug-in has time for) reaches every binade.
// Every value has a random mantissa and sign, so a rate that differs in one decade of
// divisors or amounts (a reciprocal taken there, a division done in extended precision)
// differs in many cases.
inline constexpr int kBinades = 2098, kPerBinade = 32, kRandomPairs = 40000;
std::vector<CallInputs> range_inputs(std::uint64_t seed);

}  // namespace rxnscheck
