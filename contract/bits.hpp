#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>

namespace contract {

// The 52 fraction bits of a double.
inline constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;

inline std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }
inline double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

inline std::string hex(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%016llX (%.17g)",
                  static_cast<unsigned long long>(bits_of(value)), value);
    return text;
}

// Same bits, or both NaN: only a NaN's being NaN is fixed, not its sign or payload.
inline bool same_result(double expected, double actual) {
    if (std::isnan(expected)) return std::isnan(actual);
    return bits_of(expected) == bits_of(actual);
}

// Element by element, same_result on each: the one comparison of rates every check uses.
template <class A, class B>
bool same_results(const A& expected, const B& actual) {
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        if (!same_result(expected[n], actual[n])) return false;
    }
    return true;
}

// Element by element, identical bits (NaN payloads included): for repeat calls, which must
// give the very same bits every time.
template <class A, class B>
bool same_bits(const A& a, const B& b) {
    for (std::size_t n = 0; n < std::size(a); ++n) {
        if (bits_of(a[n]) != bits_of(b[n])) return false;
    }
    return true;
}

// The bit patterns of four rates, species 1..4: how expected results are written down.
using SpeciesBits = std::array<std::uint64_t, 4>;

// Empty when each element of `actual` has exactly the bit pattern given for it in `expected`,
// else one line per element that differs ("r2: expected 0x... (...), got 0x... (...)"), for a
// test's failure message.
template <class Bits, class Values>
std::string bit_mismatches(const Bits& expected, const Values& actual) {
    std::string text;
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        if (bits_of(actual[n]) != expected[n]) {
            text += "\n  r" + std::to_string(n + 1) + ": expected " + hex(from_bits(expected[n])) +
                    ", got " + hex(actual[n]);
        }
    }
    return text;
}

}  // namespace contract
