// The output times a scenario's end_time and output_interval give.
#include <gtest/gtest.h>

#include <vector>

#include "chainhost/engine/output_times.hpp"

namespace {

struct Case {
    double end_time, interval;
    std::vector<double> expected;
};

TEST(OutputTimes, StartAtZeroStepByTheIntervalAndEndAtTheEndTime) {
    const Case cases[] = {
        {1000, 250, {0, 250, 500, 750, 1000}},
        // A whole number of intervals gives the doubles nearest to m * interval: 0.3, not
        // 3 * 0.1 = 0.30000000000000004.
        {1, 0.1, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
        // Nor 0.3 / 3 = 0.09999999999999999, nor 3 * 0.3 = 0.8999999999999999: each time is the
        // double nearest to m times the interval as written.
        {0.3, 0.1, {0, 0.1, 0.2, 0.3}},
        {2.5, 0.3, {0, 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 2.5}},
        {2.5, 1, {0, 1, 2, 2.5}},
        {5, 10, {0, 5}},
        {1e-3, 1e-3, {0, 1e-3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chainhost::output_times(c.end_time, c.interval), c.expected)
            << "end_time " << c.end_time << ", output_interval " << c.interval;
    }
}

}  // namespace
