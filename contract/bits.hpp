#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>

namespace contract {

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

}  // namespace contract
