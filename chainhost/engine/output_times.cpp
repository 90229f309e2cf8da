#include "chainhost/engine/output_times.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace chainhost {
namespace {

// The interval as the shortest decimal that reads back as it (what the scenario gave):
// digits × 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal shortest_decimal(double value) {
    char text[48];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const std::string_view written(text, std::size_t(end - text));  // d[.ddd]e±XX
    const std::size_t e = written.find('e');
    Decimal decimal;
    for (char c : written.substr(0, e)) {
        if (c != '.') decimal.digits += c;
    }
    const char* exponent = written.data() + e + 1;
    if (*exponent == '+') ++exponent;
    std::from_chars(exponent, end, decimal.exponent);
    decimal.exponent -= int(decimal.digits.size()) - 1;
    return decimal;
}

// The double nearest to m times the decimal: the product is formed exactly, in decimal, and
// rounded once. m * interval in doubles rounds the interval first (3 * 0.1 is not 0.3).
double multiple(std::int64_t m, const Decimal& interval, double interval_value) {
    if (m == 0) return 0;
    // At most 17 digits times a 64-bit integer: 37 digits, then the exponent.
    char text[64];
    char* digits_end = text + 40;
    char* first = digits_end;
    std::uint64_t carry = 0;
    for (auto digit = interval.digits.rbegin(); digit != interval.digits.rend(); ++digit) {
        const std::uint64_t value = std::uint64_t(*digit - '0') * std::uint64_t(m) + carry;
        *--first = char('0' + value % 10);
        carry = value / 10;
    }
    for (; carry != 0; carry /= 10) *--first = char('0' + carry % 10);
    char* end = digits_end;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, interval.exponent).ptr;
    double time = 0;
    const auto [ptr, error] = std::from_chars(first, end, time);
    return error == std::errc{} ? time : double(m) * interval_value;
}

}  // namespace

std::vector<double> output_times(double end_time, double interval) {
    std::vector<double> times;
    const Decimal decimal = shortest_decimal(interval);
    const double steps = std::round(end_time / interval);
    if (steps >= 1 && std::abs(steps * interval - end_time) <= 1e-9 * end_time) {
        const auto count = std::int64_t(steps);
        times.reserve(std::size_t(count + 1));
        for (std::int64_t m = 0; m < count; ++m) times.push_back(multiple(m, decimal, interval));
        times.push_back(end_time);
        return times;
    }
    for (std::int64_t m = 0;; ++m) {
        const double time = multiple(m, decimal, interval);
        if (!(time < end_time)) break;
        times.push_back(time);
    }
    times.push_back(end_time);
    return times;
}

}  // namespace chainhost
