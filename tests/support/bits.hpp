#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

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

}  // namespace testsupport
