#include "chainhost/csv/format_17g.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace chainhost {
namespace {

using u64 = std::uint64_t;

// a * b as a high and a low 64-bit half; 32-bit targets have no 128-bit integer type.
struct Product {
    u64 high, low;
};
constexpr Product multiply(u64 a, u64 b) {
#ifdef __SIZEOF_INT128__
    // __extension__: the 128-bit type is GCC's and clang's, not ISO C++'s.
    __extension__ using u128 = unsigned __int128;
    const u128 p = static_cast<u128>(a) * b;
    return {u64(p >> 64), u64(p)};
#else
    const u64 a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
    const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const u64 middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFF)};
#endif
}

constexpr int kDigits = 17;
constexpr u64 k1e16 = 10'000'000'000'000'000ull;
constexpr u64 k1e17 = 100'000'000'000'000'000ull;

// 5^k for k = 0..55 as 128-bit integers (5^55 < 2^128), high and low halves.
struct PowersOfFive {
    Product value[56];
    constexpr PowersOfFive() : value() {
        value[0] = {0, 1};
        for (int k = 1; k < 56; ++k) {
            const Product low = multiply(value[k - 1].low, 5);
            value[k] = {value[k - 1].high * 5 + low.high, low.low};
        }
    }
};
constexpr PowersOfFive kPowersOfFive;

// The 192-bit product m * 5^k, as three 64-bit limbs, least significant first.
struct Wide {
    u64 limb[3];
    bool bit(int i) const { return i >= 0 && i < 192 && ((limb[i / 64] >> (i % 64)) & 1); }
    // Bits [shift, shift + 64).
    u64 bits_from(int shift) const {
        const int word = shift / 64, offset = shift % 64;
        u64 low = word < 3 ? limb[word] >> offset : 0;
        if (offset && word + 1 < 3) low |= limb[word + 1] << (64 - offset);
        return low;
    }
    // Whether any bit below `end` is set.
    bool any_below(int end) const {
        for (int word = 0; word < 3 && end > 0; ++word, end -= 64) {
            const u64 mask = end >= 64 ? ~u64(0) : (u64(1) << end) - 1;
            if (limb[word] & mask) return true;
        }
        return false;
    }
};

Wide times_power_of_five(u64 m, int k) {
    const Product p = kPowersOfFive.value[k];
    const Product low = multiply(m, p.low), high = multiply(m, p.high);
    const u64 middle = low.high + high.low;
    return {{low.low, middle, high.high + (middle < low.high ? 1 : 0)}};
}

// m * 2^q * 10^k, for 0 <= k <= 55, exactly: its whole part and that rounded half to even.
struct Scaled {
    u64 whole, rounded;
};
Scaled scaled(u64 m, int q, int k) {
    const Wide product = times_power_of_five(m, k);
    const int shift = -(q + k);  // the product times 2^(q + k)
    if (shift <= 0) {
        const u64 exact = product.bits_from(0) << -shift;
        return {exact, exact};
    }
    const u64 whole = product.bits_from(shift);
    const bool round_bit = product.bit(shift - 1);
    const bool sticky = product.any_below(shift - 1);
    return {whole, whole + (round_bit && (sticky || (whole & 1)) ? 1 : 0)};
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* strip_zeros(char* begin, char* end) {
    while (end > begin && end[-1] == '0') --end;
    return end;
}

// Lays out 17 digits with decimal exponent `exponent` as %g does: fixed notation for
// exponents from -4 to 16, otherwise d.ddde-XX; trailing zeros and a bare point dropped.
char* lay_out(char* out, const char (&digits)[kDigits], int exponent) {
    if (exponent >= -4 && exponent < kDigits) {
        if (exponent >= 0) {
            std::memcpy(out, digits, std::size_t(exponent + 1));
            out += exponent + 1;
            char* fraction = out + 1;
            const int rest = kDigits - 1 - exponent;
            std::memcpy(fraction, digits + exponent + 1, std::size_t(rest));
            char* end = strip_zeros(fraction, fraction + rest);
            if (end == fraction) return out;
            *out = '.';
            return end;
        }
        *out++ = '0';
        *out++ = '.';
        for (int n = 1; n < -exponent; ++n) *out++ = '0';
        std::memcpy(out, digits, kDigits);
        return strip_zeros(out, out + kDigits);
    }
    *out++ = digits[0];
    char* fraction = out + 1;
    std::memcpy(fraction, digits + 1, kDigits - 1);
    char* end = strip_zeros(fraction, fraction + kDigits - 1);
    if (end != fraction) {
        *out = '.';
        out = end;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

char* format_17g(char* out, double value) {
    u64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    // Zero, subnormals, infinities, NaN, and magnitudes outside the exact path's range.
    if (biased == 0 || biased == 0x7FF || !(std::abs(value) >= 1e-39 && std::abs(value) < 1e17)) {
        return std::to_chars(out, out + 32, value, std::chars_format::general, kDigits).ptr;
    }
    if (bits >> 63) *out++ = '-';
    const u64 m = (bits & ((u64(1) << 52) - 1)) | (u64(1) << 52);
    const int q = biased - 1075;
    // An estimate of the decimal exponent from the binary one (floor(e2 log10 2), which is the
    // exponent or one below it), corrected below to the exact one: the one that puts the
    // value's first 17 digits, before rounding, between 1e16 and 1e17.
    int exponent = ((biased - 1023) * 78913) >> 18;
    u64 n = 0;
    for (;;) {
        const int k = kDigits - 1 - exponent;
        if (k < 0 || k > 55) {
            return std::to_chars(out - (bits >> 63), out + 32, value, std::chars_format::general,
                                 kDigits)
                .ptr;
        }
        const Scaled digits = scaled(m, q, k);
        if (digits.whole >= k1e17) {
            ++exponent;
        } else if (digits.whole < k1e16) {
            --exponent;
        } else {
            n = digits.rounded;
            break;
        }
    }
    if (n == k1e17) {  // 9.99...95 rounded up into the next power of ten
        n = k1e16;
        ++exponent;
    }
    char digits[kDigits];
    // The first nine digits and the last eight, two at a time.
    std::uint32_t high = std::uint32_t(n / 100'000'000), low = std::uint32_t(n % 100'000'000);
    for (int d = kDigits - 2; d > kDigits - 10; d -= 2) {
        std::memcpy(digits + d, kTwoDigits + 2 * (low % 100), 2);
        low /= 100;
    }
    for (int d = 7; d > 0; d -= 2) {
        std::memcpy(digits + d, kTwoDigits + 2 * (high % 100), 2);
        high /= 100;
    }
    digits[0] = char('0' + high);
    return lay_out(out, digits, exponent);
}

}  // namespace chainhost
