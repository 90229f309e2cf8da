#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chainhost {

// exp(x) in plain double arithmetic, so that it gives the same bits on every build (native,
// 32-bit and 64-bit Windows, whatever the C run-time's exp does) and, having no branch, the
// same bits whether the compiler vectorises the loop of portable_exps or not.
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
// 2^n for an integer-valued double n with |n| <= 1022, from its bits.
inline double power_of_two(double n) {
    return from_bits((bits(n + kRound) + 1023u) << 52);
}

}  // namespace portable_exp_detail

inline double portable_exp(double x) {
    using namespace portable_exp_detail;
    constexpr double kLog2e = 0x1.71547652b82fep0;
    constexpr double kLn2High = 0x1.62e42fee00000p-1;  // 32 trailing zero bits
    constexpr double kLn2Low = 0x1.a39ef35793c76p-33;  // ln2 - kLn2High
    // Comparisons that leave NaN as it is (std::min and std::max need not).
    x = x < -746.0 ? -746.0 : x;
    x = x > 710.0 ? 710.0 : x;
    const double k = (x * kLog2e + kRound) - kRound;
    const double high = x - k * kLn2High;  // exact
    const double low = k * kLn2Low;
    const double r = high - low;
    const double r_error = (high - r) - low;  // what rounding r lost, but for low's rounding
    // q(r) = sum_(n = 2..13) r^(n - 2) / n!, by Horner.
    double q = 0x1.6124613a86d09p-33;  // 1/13!
    q = q * r + 0x1.1eed8eff8d898p-29;  // 1/12!
    q = q * r + 0x1.ae64567f544e4p-26;  // 1/11!
    q = q * r + 0x1.27e4fb7789f5cp-22;  // 1/10!
    q = q * r + 0x1.71de3a556c734p-19;  // 1/9!
    q = q * r + 0x1.a01a01a01a01ap-16;  // 1/8!
    q = q * r + 0x1.a01a01a01a01ap-13;  // 1/7!
    q = q * r + 0x1.6c16c16c16c17p-10;  // 1/6!
    q = q * r + 0x1.1111111111111p-7;   // 1/5!
    q = q * r + 0x1.5555555555555p-5;   // 1/4!
    q = q * r + 0x1.5555555555555p-3;   // 1/3!
    q = q * r + 0.5;
    // 1 + r in two parts, exactly (|r| < 1), so that only the final addition rounds at the
    // size of the result.
    const double one_r = 1.0 + r;
    const double one_r_error = (1.0 - one_r) + r;
    const double p = one_r + (one_r_error + (r_error + (r * r) * q));
    // k in [-1077, 1025]: each half's power of two is a normal number.
    const double half = (k * 0.5 + kRound) - kRound;
    return p * power_of_two(half) * power_of_two(k - half);
}

// out[i] = portable_exp(x[i]): one loop with no branch, which the compiler may vectorise.
inline void portable_exps(const double* x, double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = portable_exp(x[i]);
}

}  // namespace chainhost
