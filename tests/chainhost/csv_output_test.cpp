// The CSV writer's numbers against the C library's "%.17g" (the bytes the files have always
// had), through a buffer small enough to be handed over mid-row; and run times for people.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include <cstdio>
#include <limits>
#include <string>

#include "chainhost/csv/csv_output.hpp"
#include "chainhost/csv/format_17g.hpp"
#include "chainhost/engine/text_format.hpp"

namespace {

class StringSink final : public chainhost::ByteSink {
   public:
    void write(std::string_view bytes) override {
        text.append(bytes);
        ++writes;
    }
    std::string text;
    int writes = 0;
};

std::string printf_17g(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TEST(CsvBuffer, AmountsAreTheBytesOfPrintf17g) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             0.1,
                             1.0 / 3,
                             -2.5,
                             100,
                             1e-4,
                             9.9999999999999995e-5,
                             1e-5,
                             1e16,
                             1e17,
                             12345678901234567.0,
                             123456789012345678.0,
                             DBL_MAX,
                             -DBL_MAX,
                             DBL_MIN,
                             std::numeric_limits<double>::denorm_min(),
                             4.9406564584124654e-320,
                             0.0096111671949769464,
                             3.01658e-06,
                             std::nextafter(1.0, 2.0),
                             std::nextafter(1e-5, 0.0),
                             5e-324 * 3,
                             std::numeric_limits<double>::infinity()};
    StringSink sink;
    std::string expected;
    {
        chainhost::CsvBuffer buffer(sink, 1);  // the smallest buffer it allows
        for (int round = 0; round < 20; ++round) {
            for (double value : values) {
                buffer.amount(value);
                buffer.text(",");
                expected += printf_17g(value) + ",";
            }
            buffer.amounts_row_end({values[round], -values[round], values[round + 1], 0.5});
            // Appended piece by piece: GCC 12 misreads "," + std::string as an overlapping copy
            // (-Wrestrict).
            for (const double value : {values[round], -values[round], values[round + 1]}) {
                expected += ",";
                expected += printf_17g(value);
            }
            expected += ",0.5\n";
        }
        buffer.flush();
    }
    EXPECT_EQ(sink.text, expected);
    EXPECT_GT(sink.writes, 10) << "the buffer was meant to fill and be handed over";
}

// Against the C library over every exponent: random bit patterns, decimal boundaries and their
// neighbours (where rounding carries into the next power of ten), and halfway cases.
TEST(Format17g, MatchesPrintfOnEveryKindOfDouble) {
    std::mt19937_64 random(17);
    std::vector<double> values;
    for (int n = 0; n < 200000; ++n) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    std::uniform_real_distribution<double> decades(-45, 20);
    for (int n = 0; n < 100000; ++n) values.push_back(std::pow(10.0, decades(random)));
    for (int e = -330; e <= 310; ++e) {
        const double power = std::pow(10.0, e);
        for (double near : {power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY),
                            9.99999999999999999 * power, 5 * power, 0.5 * power}) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    for (int e = 0; e < 64; ++e) values.push_back(std::ldexp(1.0, e) + 0.5);
    int mismatches = 0;
    for (double value : values) {
        char text[64];
        *chainhost::format_17g(text, value) = '\0';
#ifdef _WIN32
        // Windows' C runtime writes a NaN without its sign; ours writes "-nan" for a negative
        // one, as on Linux, so the files are the same bytes on both.
        if (std::isnan(value)) {
            EXPECT_STREQ(text, std::signbit(value) ? "-nan" : "nan");
            continue;
        }
#endif
        if (printf_17g(value) != text && ++mismatches <= 5) {
            ADD_FAILURE() << printf_17g(value) << " from printf, " << text << " from format_17g";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DurationText, ReadableAtEveryScale) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.00042, "0.42 ms"}, {0.0032, "3.2 ms"}, {0.038, "38 ms"}, {0.1, "100 ms"},
                 {0.76, "760 ms"},     {0.9994, "999 ms"}, {0.9996, "1 s"},  {2.5, "2.5 s"},
                 {99.0, "99 s"},       {1234.0, "1234 s"}};
    for (const auto& c : cases) EXPECT_EQ(chainhost::duration_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
