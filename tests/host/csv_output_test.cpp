// The CSV writer's numbers against the C library's "%.17g" (the bytes the files have always
// had), through a buffer small enough to be handed over mid-row; and run times for people.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "host/csv_output.hpp"
#include "host/text_format.hpp"

namespace {

// Keeps the bytes in the order they arrive and counts the calls, so that a test can tell one large
// write from many small ones.
class StringSink final : public host::ByteSink {
   public:
    void write(std::string_view bytes) override {
        text.append(bytes);
        ++writes;
    }
    std::string text;
    int writes = 0;
};

std::string printf_17g(double value) {
    // The longest result, such as -1.7976931348623157e+308, has 24 characters, so 64 leave ample
    // room.
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TEST(CsvBuffer, AmountsAreTheBytesOfPrintf17g) {
    const double values[] = {0.0, -0.0, 1.0, 0.1, 1.0 / 3, -2.5, 100, 1e-4, 9.9999999999999995e-5,
                             1e-5, 1e16, 1e17, 12345678901234567.0, 123456789012345678.0,
                             DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(),
                             4.9406564584124654e-320, 0.0096111671949769464, 3.01658e-06,
                             std::nextafter(1.0, 2.0), std::nextafter(1e-5, 0.0), 5e-324 * 3,
                             std::numeric_limits<double>::infinity()};
    StringSink sink;
    std::string expected;
    {
        host::CsvBuffer buffer(sink, 1);  // the smallest buffer it allows
        for (int round = 0; round < 20; ++round) {
            for (double value : values) {
                buffer.amount(value);
                buffer.text(",");
                expected += printf_17g(value) + ",";
            }
            // The row end puts a comma before each amount and a newline after the last. In round 2
            // it adds ",1,-1,0.10000000000000001,0.5". The highest index used is 20, within the 25
            // values.
            buffer.amounts_row_end({values[round], -values[round], values[round + 1], 0.5});
            expected += "," + printf_17g(values[round]) + "," + printf_17g(-values[round]) + "," +
                        printf_17g(values[round + 1]) + ",0.5\n";
        }
        // Bytes still held in the buffer reach the sink here, before the texts are compared.
        buffer.flush();
    }
    EXPECT_EQ(sink.text, expected);
    EXPECT_GT(sink.writes, 10) << "the buffer was meant to fill and be handed over";
}

// Below 1000 the expected texts have at most three significant digits, and the unit follows the
// rounded number: 0.9994 s is 999.4 ms and gives "999 ms", while 0.9996 s would round to 1000 ms
// and so gives "1 s". Larger times keep their whole seconds, as in "1234 s".
TEST(DurationText, ReadableAtEveryScale) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.00042, "0.42 ms"}, {0.0032, "3.2 ms"}, {0.038, "38 ms"}, {0.1, "100 ms"},
                 {0.76, "760 ms"},     {0.9994, "999 ms"}, {0.9996, "1 s"},  {2.5, "2.5 s"},
                 {99.0, "99 s"}, {1234.0, "1234 s"}};
    for (const auto& c : cases) EXPECT_EQ(host::duration_text(c.seconds), c.text) << c.seconds;
}

}  // namespace
