#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace contract {

// a * b + c rounded once, to nearest, on every platform. The C library's fma is not always
// that (one Windows run-time's is not), and a check that asks "would a fused multiply-add
// change these bits?" must get the same answer wherever it runs.
//
// The product of two doubles is exact in binary128 (106 of its 113 bits). The sum is then
// rounded to odd in binary128 (rounded toward zero, its last bit set when anything was lost),
// and a binary128 rounded to odd with at least two bits more than a double rounds to the
// nearest double exactly as the exact sum would. The arithmetic is GCC's and clang's software
// binary128, correctly rounded to nearest.
inline double correctly_rounded_fma(double a, double b, double c) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return a * b + c;
    __extension__ using quad = __float128;
    static_assert(sizeof(quad) == 16);
    const quad product = quad(a) * quad(b);  // exact, and far from binary128's limits
    const quad sum = product + quad(c);
    // What rounding the sum lost, exactly (Knuth's two-sum).
    const quad back = sum - product;
    const quad lost = (product - (sum - back)) + (quad(c) - back);
    quad odd = sum;
    // The encoding as two 64-bit words, low word first (x86 is little-endian): a 32-bit
    // target has no 128-bit integer.
    std::uint64_t word[2];
    std::memcpy(word, &odd, sizeof word);
    if (lost != 0 && (word[0] & 1) == 0) {
        // Rounded to nearest, and even: one unit toward what was lost is the odd neighbour.
        // Sign and magnitude: adding one to the encoding moves away from zero.
        if ((sum > 0) == (lost > 0)) {
            if (++word[0] == 0) ++word[1];
        } else {
            if (word[0]-- == 0) --word[1];
        }
        std::memcpy(&odd, word, sizeof odd);
    }
    return double(odd);
}

}  // namespace contract
