#pragma once

#include <gtest/gtest.h>

#include <string>

#include "contract/bits.hpp"

namespace testsupport {

// EXPECT_TRUE(has_bits(expected, rates)): each element of `rates` has exactly the bit pattern
// given for it; on failure, one line per element that differs, expected and returned.
template <class Bits, class Values>
::testing::AssertionResult has_bits(const Bits& expected, const Values& actual) {
    const std::string mismatches = contract::bit_mismatches(expected, actual);
    if (mismatches.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the expected bits:" << mismatches;
}

}  // namespace testsupport
