#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define CHAINHOST_PORTABLE_EXP_SSE2 1
#endif

namespace chainhost {

// exp(x) in plain double arithmetic, so that it gives the same bits on every build (native,
// 32-bit and 64-bit Windows, whatever the C run-time's exp does), one at a time or two at a
// time in SSE2 registers (portable_exp2: elementwise operations round alike).
//
//   x = k ln2 + r, k = x / ln2 rounded to an integer, |r| <= ln2 / 2 + 2^-40 (Cody and Waite:
//   ln2 in two parts, the first with 32 trailing zero bits, so k ln2_high is exact for
//   |k| < 2^21 and x - k ln2_high is exact by Sterbenz's lemma); exp(r) by its Taylor
//   polynomial of degree 13 (the tail below 0.04 u), as 1 + r (exactly, in two parts, with
//   what rounding r lost) + r^2 q(r), so that only the last addition rounds at the size of
//   the result; the result scaled by 2^k in two exact powers of two, so that only
//   a subnormal result rounds there (once, by at most 2^-1075).
// Its error, against 50-digit values on every build (portable_exp_test), is below
// kPortableExpUlps units in the last place of a normal result, and below that relative
// error of exp(x) plus 2^-1075 for a subnormal one. x is clamped to [-746, 710]: exp(-746)
// rounds to 0 and exp(710) overflows to infinity, as exp(x) past them does; NaN gives NaN.
inline constexpr double kPortableExpUlps = 0.75;

namespace portable_exp_detail {

inline std::uint64_t bits(double v) {
    std::uint64_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
inline double from_bits(std::uint64_t u) {
    double v = 0;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
// Adding and taking away 1.5 2^52 rounds a double of magnitude below 2^51 to an integer;
// the low bits of the sum are that integer plus 2^51.
inline constexpr double kRound = 0x1.8p52;
// condition ? a : b by the bits, so that with trapping floating-point semantics (the
// project's) the compiler still selects without a branch, and so may vectorise.
inline double select(bool condition, double a, double b) {
    const std::uint64_t mask = 0 - std::uint64_t(condition);
    return from_bits((bits(a) & mask) | (bits(b) & ~mask));
}
// 2^n for an integer-valued double n with |n| <= 1022, from its bits.
inline double power_of_two(double n) { return from_bits((bits(n + kRound) + 1023u) << 52); }

}  // namespace portable_exp_detail

inline double portable_exp(double x) {
    using namespace portable_exp_detail;
    constexpr double kLog2e = 0x1.71547652b82fep0;
    constexpr double kLn2High = 0x1.62e42fee00000p-1;  // 32 trailing zero bits
    constexpr double kLn2Low = 0x1.a39ef35793c76p-33;  // ln2 - kLn2High
    // Comparisons that leave NaN as it is (std::min and std::max need not).
    x = select(x < -746.0, -746.0, x);
    x = select(x > 710.0, 710.0, x);
    const double k = (x * kLog2e + kRound) - kRound;
    const double high = x - k * kLn2High;  // exact
    const double low = k * kLn2Low;
    const double r = high - low;
    const double r_error = (high - r) - low;  // what rounding r lost, but for low's rounding
    // q(r) = sum_(n = 2..13) r^(n - 2) / n! = 1/2! + r (1/3! + r s(r)), s(r) the terms from
    // 1/4! by Estrin's scheme (pairs, then pairs of pairs with r^2, r^4 and r^8): a chain of
    // five multiply-adds where Horner's is twelve long, and the roundings of s, two powers of
    // r down, count for next to nothing.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double s45 = 0x1.5555555555555p-5 + 0x1.1111111111111p-7 * r;    // 1/4!, 1/5!
    const double s67 = 0x1.6c16c16c16c17p-10 + 0x1.a01a01a01a01ap-13 * r;  // 1/6!, 1/7!
    const double s89 = 0x1.a01a01a01a01ap-16 + 0x1.71de3a556c734p-19 * r;  // 1/8!, 1/9!
    const double s10 = 0x1.27e4fb7789f5cp-22 + 0x1.ae64567f544e4p-26 * r;  // 1/10!, 1/11!
    const double s12 = 0x1.1eed8eff8d898p-29 + 0x1.6124613a86d09p-33 * r;  // 1/12!, 1/13!
    const double s = ((s45 + s67 * r2) + (s89 + s10 * r2) * r4) + s12 * r8;
    const double q = (s * r + 0x1.5555555555555p-3) * r + 0.5;  // 1/3!, 1/2!
    // 1 + r in two parts, exactly (|r| < 1), so that only the final addition rounds at the
    // size of the result.
    const double one_r = 1.0 + r;
    const double one_r_error = (1.0 - one_r) + r;
    const double p = one_r + (one_r_error + (r_error + r2 * q));
    // k in [-1077, 1025]: each half's power of two is a normal number.
    const double half = (k * 0.5 + kRound) - kRound;
    return p * power_of_two(half) * power_of_two(k - half);
}

#ifdef CHAINHOST_PORTABLE_EXP_SSE2
// portable_exp of two at once in SSE2 registers, step for step the same operations, so the
// same bits (portable_exp_test). Written out because the compiler will not vectorise
// portable_exp's selections under the project's trapping floating-point semantics.
inline __m128d portable_exp2(__m128d x) {
    using namespace portable_exp_detail;
    // maxpd and minpd give their second operand where either is NaN, as the selections do.
    x = _mm_max_pd(_mm_set1_pd(-746.0), x);
    x = _mm_min_pd(_mm_set1_pd(710.0), x);
    const __m128d round = _mm_set1_pd(kRound);
    const __m128d k =
        _mm_sub_pd(_mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(0x1.71547652b82fep0)), round), round);
    const __m128d high = _mm_sub_pd(x, _mm_mul_pd(k, _mm_set1_pd(0x1.62e42fee00000p-1)));
    const __m128d low = _mm_mul_pd(k, _mm_set1_pd(0x1.a39ef35793c76p-33));
    const __m128d r = _mm_sub_pd(high, low);
    const __m128d r_error = _mm_sub_pd(_mm_sub_pd(high, r), low);
    const __m128d r2 = _mm_mul_pd(r, r), r4 = _mm_mul_pd(r2, r2), r8 = _mm_mul_pd(r4, r4);
    const auto pair = [&r](double c0, double c1) {
        return _mm_add_pd(_mm_set1_pd(c0), _mm_mul_pd(_mm_set1_pd(c1), r));
    };
    const __m128d s45 = pair(0x1.5555555555555p-5, 0x1.1111111111111p-7);
    const __m128d s67 = pair(0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-13);
    const __m128d s89 = pair(0x1.a01a01a01a01ap-16, 0x1.71de3a556c734p-19);
    const __m128d s10 = pair(0x1.27e4fb7789f5cp-22, 0x1.ae64567f544e4p-26);
    const __m128d s12 = pair(0x1.1eed8eff8d898p-29, 0x1.6124613a86d09p-33);
    const __m128d s = _mm_add_pd(_mm_add_pd(_mm_add_pd(s45, _mm_mul_pd(s67, r2)),
                                            _mm_mul_pd(_mm_add_pd(s89, _mm_mul_pd(s10, r2)), r4)),
                                 _mm_mul_pd(s12, r8));
    const __m128d q =
        _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(s, r), _mm_set1_pd(0x1.5555555555555p-3)), r),
                   _mm_set1_pd(0.5));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d one_r = _mm_add_pd(one, r);
    const __m128d one_r_error = _mm_add_pd(_mm_sub_pd(one, one_r), r);
    const __m128d p =
        _mm_add_pd(one_r, _mm_add_pd(one_r_error, _mm_add_pd(r_error, _mm_mul_pd(r2, q))));
    const __m128d half = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(k, _mm_set1_pd(0.5)), round), round);
    const auto power_of_two = [&round](__m128d n) {
        const __m128i biased =
            _mm_add_epi64(_mm_castpd_si128(_mm_add_pd(n, round)), _mm_set1_epi64x(1023));
        return _mm_castsi128_pd(_mm_slli_epi64(biased, 52));
    };
    return _mm_mul_pd(_mm_mul_pd(p, power_of_two(half)), power_of_two(_mm_sub_pd(k, half)));
}
#endif

// out[i] = portable_exp(x[i]), two at a time where SSE2 is there.
inline void portable_exps(const double* x, double* out, std::size_t count) {
    std::size_t i = 0;
#ifdef CHAINHOST_PORTABLE_EXP_SSE2
    for (; i + 2 <= count; i += 2) _mm_storeu_pd(out + i, portable_exp2(_mm_loadu_pd(x + i)));
#endif
    for (; i < count; ++i) out[i] = portable_exp(x[i]);
}

}  // namespace chainhost
