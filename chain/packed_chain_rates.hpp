#pragma once

// The rate law in packed SSE2 arithmetic, where the target has SSE2 (x86-64, and 32-bit x86
// as the plug-ins are built): species 1 and 2 share one register, species 3 and 4 another, so
// the four divisions are two. Every lane does exactly the IEEE-754 double operations of
// compute_chain_rates (chain/chain_rates.hpp), in the same order on the same operands, so the
// rates have the same bits; the scalar law stays the reference and the code for other targets.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define CHAIN_PACKED_RATE_LAW 1
#else
#define CHAIN_PACKED_RATE_LAW 0
#endif

#if CHAIN_PACKED_RATE_LAW
#include <emmintrin.h>

#include <atomic>

#include "chain/chain_constants.hpp"

namespace chain {

// The constants in the lanes the packed law multiplies by: (k1, k2) with amounts 1 and 2,
// (k3, k4) with amounts 3 and 4, (y3, y4) with the losses of species 2 and 3; y2 multiplies
// in one lane only. Built from aligned pairs in memory, each pair is one operand.
struct PackedConstants {
    __m128d k12, k34, y34;
    double y2;
};

inline PackedConstants packed_constants(const ChainConstants& k) {
    return {_mm_set_pd(k.k2, k.k1), _mm_set_pd(k.k4, k.k3), _mm_set_pd(k.y4, k.y3), k.y2};
}
inline const PackedConstants& packed_constants(const PackedConstants& k) { return k; }

// Reads amounts[1..4] and divisors[1..4], then stores rates[1..4]: 1 and 2 in one 16-byte
// store, then 3 and 4. Unaligned loads and stores only: a host's arrays are 8-byte aligned.
inline void store_packed_chain_rates(const PackedConstants& k, const double* amounts,
                                     const double* divisors, double* rates) {
    // (c1 k1, c2 k2) and (c3 k3, c4 k4): the four losses.
    const __m128d loss12 = _mm_mul_pd(_mm_loadu_pd(amounts), k.k12);
    const __m128d loss34 = _mm_mul_pd(_mm_loadu_pd(amounts + 2), k.k34);
    // L1 and L2 each copied into both lanes first: after that loss12 is free to be
    // overwritten, so building (L2, L3) from it needs no register copy (x86 compilers keep
    // this order when they allocate registers).
    const __m128d l1_l1 = _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(loss12), 0x44));
    const __m128d l2_l2 = _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(loss12), 0xEE));
    // Species 3 and 4: (L2 y3 - L3, L3 y4 - L4) / (d3, d4).
    const __m128d parents34 = _mm_shuffle_pd(loss12, loss34, 0b01);  // (L2, L3)
    const __m128d rates34 =
        _mm_div_pd(_mm_sub_pd(_mm_mul_pd(parents34, k.y34), loss34), _mm_loadu_pd(divisors + 2));
    // Species 2 in the low lane alone (L1 y2 - L2, the high lane keeping L1), then swapped
    // into place beside L1: (L1, L1 y2 - L2) / (d1, d2), and r1 negated after its division.
    const __m128d net2_l1 = _mm_sub_sd(_mm_mul_sd(l1_l1, _mm_set_sd(k.y2)), l2_l2);
    const __m128d numerators12 = _mm_shuffle_pd(net2_l1, net2_l1, 0b01);
    const __m128d rates12 =
        _mm_xor_pd(_mm_div_pd(numerators12, _mm_loadu_pd(divisors)), _mm_set_pd(0.0, -0.0));
    _mm_storeu_pd(rates, rates12);
    // The compiler would be free to store 3 and 4 first. An empty statement (no instruction)
    // that reads rates[1..2] from memory and hands back rates 3 and 4 forbids it: the first
    // store must be done before it, the second needs its result. Declaring it to write the
    // rates' memory instead, or a full compiler barrier, would also do, but makes GCC realign
    // the 32-bit stack for a spill or reload the rates pointer.
#if defined(__GNUC__)
    __m128d rates34_in_order = rates34;
    asm volatile("" : "+x"(rates34_in_order) : "m"(*reinterpret_cast<const double(*)[2]>(rates)));
    _mm_storeu_pd(rates + 2, rates34_in_order);
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
    _mm_storeu_pd(rates + 2, rates34);
#endif
}

}  // namespace chain
#endif
