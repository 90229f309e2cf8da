#include "chainhost/engine/output_times.hpp"

#include <cmath>
#include <cstdint>

namespace chainhost {

std::vector<double> output_times(double end_time, double interval) {
    std::vector<double> times;
    const double steps = std::round(end_time / interval);
    if (steps >= 1 && std::abs(steps * interval - end_time) <= 1e-9 * end_time) {
        const auto count = std::int64_t(steps);
        times.reserve(std::size_t(count + 1));
        for (std::int64_t m = 0; m < count; ++m) times.push_back(double(m) * end_time / steps);
        times.push_back(end_time);
        return times;
    }
    for (std::int64_t m = 0; double(m) * interval < end_time; ++m) {
        times.push_back(double(m) * interval);
    }
    times.push_back(end_time);
    return times;
}

}  // namespace chainhost
