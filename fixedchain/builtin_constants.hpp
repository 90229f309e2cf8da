#pragma once

#include <bit>
#include <cstdint>

#include "chain/chain_constants.hpp"

namespace fixedchain {

// The built-in set. Each constant is a single-precision value widened to double, and the rate
// law uses exactly those doubles (0.005f widens to 0.004999999888241291, not to 0.005).
inline constexpr chain::ChainConstants kBuiltinConstants{
    .k1 = static_cast<double>(0.005f),
    .k2 = static_cast<double>(0.003f),
    .k3 = static_cast<double>(0.002f),
    .k4 = static_cast<double>(0.001f),
    .y2 = static_cast<double>(0.79227984f),
    .y3 = static_cast<double>(0.7376675f),
    .y4 = static_cast<double>(0.64447886f),
};

static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.k1) == 0x3F747AE140000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.k2) == 0x3F689374C0000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.k3) == 0x3F60624DE0000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.k4) == 0x3F50624DE0000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.y2) == 0x3FE95A5B40000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.y3) == 0x3FE79AF8E0000000);
static_assert(std::bit_cast<std::uint64_t>(kBuiltinConstants.y4) == 0x3FE49F9220000000);

}  // namespace fixedchain
