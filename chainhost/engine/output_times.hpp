#pragma once

#include <vector>

namespace chainhost {

// 0, interval, 2 interval, ... while below end_time, then end_time itself. When end_time is a
// whole number of intervals, time m is m * end_time / M, the double nearest to what the user
// means (3 * 0.1 is not 0.3; 3 * 1.0 / 10 is).
std::vector<double> output_times(double end_time, double interval);

}  // namespace chainhost
