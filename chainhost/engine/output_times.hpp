#pragma once

#include <vector>

namespace chainhost {

// 0, interval, 2 interval, ... while below end_time, then end_time itself. Time m is the
// double nearest to m times the interval as written, its shortest decimal: what the user
// means (3 * 0.1 in doubles is not 0.3, nor is 0.3 / 3 0.1). A time within a hair of
// end_time (a whole number of intervals) is end_time itself.
std::vector<double> output_times(double end_time, double interval);

}  // namespace chainhost
