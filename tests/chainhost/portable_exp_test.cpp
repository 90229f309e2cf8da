// The exact mode's own exp against 50-digit values (Boost.Multiprecision) over the whole
// range of arguments it is given: where the reduced argument is largest (halfway between
// multiples of ln2), near 0, where results turn subnormal, the last that round to a
// non-zero value, and the edge of overflow; and the same bits from the vectorisable loop.
#include "chainhost/engine/portable_exp.hpp"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Fifty = boost::multiprecision::cpp_bin_float_50;
using chainhost::kPortableExpUlps;
using chainhost::portable_exp;

std::vector<double> arguments() {
    std::vector<double> x;
    std::mt19937_64 random(20261219);
    std::uniform_real_distribution<double> whole(-746.0, 710.0), unit(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) x.push_back(whole(random));
    for (int i = 0; i < 2000; ++i) x.push_back(unit(random));
    // Either side of (j + 1/2) ln2, where |r| is largest and k changes.
    for (int j = -1077; j <= 1025; j += 7) {
        const double edge = (j + 0.5) * 0.6931471805599453;
        for (double step : {-1e-9, -1e-13, 0.0, 1e-13, 1e-9}) x.push_back(edge + step);
        x.push_back(std::nextafter(edge, -1e9));
        x.push_back(std::nextafter(edge, 1e9));
    }
    // Near 0, subnormal onset (exp(x) < 2^-1022 below -708.396), the last non-zero results
    // (-745.133), and the last finite ones (709.782).
    for (double v : {0x1p-1074, -0x1p-1074, 1e-300, -1e-300, 1e-17, -1e-17, 0x1p-30, -0x1p-30}) {
        x.push_back(v);
    }
    for (double centre : {-708.3964185322641, -720.0, -740.0, -745.1332191019411,
                          -745.1332191019412, 709.782712893384, -746.0}) {
        for (int i = -50; i <= 50; ++i) x.push_back(centre + i * 1e-4);
    }
    return x;
}

// |computed - exact| in units of the last place of the exact value (its place as a normal
// number for a subnormal one is 2^-1074; the error there is checked separately).
TEST(PortableExp, IsWithinItsBoundOfFiftyDigitsOverTheWholeRange) {
    const Fifty half_subnormal = ldexp(Fifty(1), -1075);
    // Rounds to infinity: past the largest double by half its unit in the last place.
    const Fifty overflows = ldexp(Fifty(1), 1024) - ldexp(Fifty(1), 1024 - 54);
    double worst_ulps = 0, worst_at = 0;
    for (double x : arguments()) {
        const double computed = portable_exp(x);
        const Fifty exact = exp(Fifty(x));
        const Fifty error = abs(Fifty(computed) - exact);
        if (exact >= overflows) {
            EXPECT_EQ(computed, std::numeric_limits<double>::infinity()) << std::hexfloat << x;
        } else if (exact >= Fifty(0x1p-1022)) {
            int exponent = 0;
            std::frexp(double(exact), &exponent);
            const double ulps = double(error / ldexp(Fifty(1), exponent - 53));
            EXPECT_LE(ulps, kPortableExpUlps) << std::hexfloat << x;
            if (ulps > worst_ulps) {
                worst_ulps = ulps;
                worst_at = x;
            }
        } else {
            // One rounding into the subnormals on top of the normal error.
            const Fifty allowed = exact * 2 * kPortableExpUlps * 0x1p-53 + half_subnormal;
            EXPECT_LE(error, allowed) << std::hexfloat << x;
        }
        if (exact < half_subnormal) {
            EXPECT_EQ(computed, 0.0) << std::hexfloat << x;
        }
    }
    std::printf("largest error %.3f units in the last place, at %a\n", worst_ulps, worst_at);
}

TEST(PortableExp, EdgesOfItsRange) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(portable_exp(0.0), 1.0);
    EXPECT_EQ(portable_exp(-0.0), 1.0);
    EXPECT_EQ(portable_exp(-747.0), 0.0);
    EXPECT_EQ(portable_exp(-1e300), 0.0);
    EXPECT_EQ(portable_exp(-kInfinity), 0.0);
    EXPECT_EQ(portable_exp(709.79), kInfinity);
    EXPECT_EQ(portable_exp(1e300), kInfinity);
    EXPECT_EQ(portable_exp(kInfinity), kInfinity);
    EXPECT_TRUE(std::isnan(portable_exp(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_GT(portable_exp(-745.13), 0.0);
    EXPECT_LT(portable_exp(709.78), kInfinity);
}

// The loop the compiler may vectorise gives the same bits as one call at a time (odd
// lengths leave a scalar remainder).
TEST(PortableExp, TheLoopGivesTheSameBitsAsOneAtATime) {
    std::vector<double> x = arguments();
    x.resize(x.size() | 1);
    std::vector<double> out(x.size());
    chainhost::portable_exps(x.data(), out.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double one = portable_exp(x[i]);
        EXPECT_EQ(std::memcmp(&out[i], &one, sizeof one), 0) << std::hexfloat << x[i];
    }
}

// The same bits on every build (native, and 32-bit and 64-bit Windows under the emulator): a
// hash of every result above against the value the native build gives.
TEST(PortableExp, EveryBuildGivesTheSameBits) {
    const std::vector<double> x = arguments();
    std::vector<double> out(x.size());
    chainhost::portable_exps(x.data(), out.data(), x.size());
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (double value : out) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        hash = (hash ^ bits) * 0x100000001b3ULL;  // FNV-1a, a word at a time
    }
    EXPECT_EQ(hash, 0x1edb54e05b04f6aaULL) << std::hex << hash;
}

}  // namespace
