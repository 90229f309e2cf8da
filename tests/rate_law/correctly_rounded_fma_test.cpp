// contract::correctly_rounded_fma against a * b + c computed exactly with rational numbers by
// tools/make_fma_vectors.py, on every build: the Windows run-times' own fma is not correctly
// rounded, and rxnscheck must choose the same inputs wherever it runs.
#include <gtest/gtest.h>

#include <cmath>

#include "contract/bits.hpp"
#include "contract/correctly_rounded_fma.hpp"
#include "support/vector_file.hpp"

namespace {

TEST(CorrectlyRoundedFma, MatchesExactRationalArithmetic) {
    const auto lines = testsupport::read_vector_file(FMA_VECTORS);
    ASSERT_GT(lines.size(), 3000u);
    int wrong = 0;
    for (const testsupport::VectorLine& line : lines) {
        ASSERT_EQ(line.values.size(), 4u) << "line " << line.line_number;
        const double a = line.values[0], b = line.values[1], c = line.values[2];
        const double fused = contract::correctly_rounded_fma(a, b, c);
        if (contract::bits_of(fused) != contract::bits_of(line.values[3])) {
            if (++wrong <= 10) {
                ADD_FAILURE() << "line " << line.line_number << ": fma(" << contract::hex(a) << ", "
                              << contract::hex(b) << ", " << contract::hex(c) << ") expected "
                              << contract::hex(line.values[3]) << ", got " << contract::hex(fused);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CorrectlyRoundedFma, NonFiniteOperandsFollowIeee) {
    const double inf = INFINITY;
    EXPECT_EQ(contract::correctly_rounded_fma(inf, 2, 1), inf);
    EXPECT_TRUE(std::isnan(contract::correctly_rounded_fma(inf, 0, 1)));
    EXPECT_TRUE(std::isnan(contract::correctly_rounded_fma(inf, 1, -inf)));
    EXPECT_TRUE(std::isnan(contract::correctly_rounded_fma(NAN, 1, 1)));
}

}  // namespace
