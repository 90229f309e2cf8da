#include "chainhost/app/json_number_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <system_error>

namespace chainhost {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// A JSON number at `p`: its end and its value, or nullptr when `p` starts none (or one no
// double holds, which the parser reports). The grammar is JSON's: -?(0|[1-9][0-9]*)
// (\.[0-9]+)?([eE][+-]?[0-9]+)?; what follows it is for the caller to judge.
const char* read_number(const char* p, const char* end, double& value) {
    const char* start = p;
    if (p != end && *p == '-') ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    const char* digits = p;
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && is_digit(*p)) ++p;
    }
    const std::size_t integer_digits = std::size_t(p - digits);
    bool integer = true;
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !is_digit(*p)) return nullptr;
        while (p != end && is_digit(*p)) ++p;
        integer = false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return nullptr;
        while (p != end && is_digit(*p)) ++p;
        integer = false;
    }
    if (integer && integer_digits <= 18) {
        // The parser keeps an integer as one and converts it when asked for a double: "-0"
        // becomes 0, not -0.
        std::int64_t whole = 0;
        for (const char* d = digits; d != p; ++d) whole = whole * 10 + (*d - '0');
        value = double(*start == '-' ? -whole : whole);
        return p;
    }
    // Correctly rounded, as the parser's strtod is; a longer integer rounds to the same double
    // as its conversion from 64 bits does.
    const std::from_chars_result result = std::from_chars(start, p, value);
    if (result.ec != std::errc() || result.ptr != p) return nullptr;
    return p;
}

// A room for the numbers up to the first ']', a hint only: a wrong one costs nothing.
void reserve_for(const char* p, const char* end, std::vector<double>& out) {
    const char* close = std::find(p, end, ']');
    const std::size_t elements = std::size_t(std::count(p, close, ',')) + 1;
    try {
        out.reserve(out.size() + elements);
    } catch (const std::bad_alloc&) {}
}

}  // namespace

NumberScan scan_number_array(std::string_view rest, std::vector<double>& out) {
    const char* const begin = rest.data();
    const char* const end = begin + rest.size();
    const std::size_t had = out.size();
    auto nothing = [&] {
        out.resize(had);
        return NumberScan{};
    };
    const char* p = skip_space(begin, end);
    if (p != end && *p == ']') return {std::size_t(p - begin), 0};
    std::size_t count = 0;
    const char* previous = p;  // where the last number read starts
    while (true) {
        const char* element = p;
        double value = 0;
        const char* after = read_number(p, end, value);
        if (!after || after == end || !(is_space(*after) || *after == ',' || *after == ']')) {
            if (count == 0) return nothing();
            // After a comma the parser expects a value, as it does after '['; anything that
            // cannot start one it must see after the comma to report it as it would.
            if (element == end || *element == ']' || *element == ',') return nothing();
            // The parser goes on from the last number, so that a fault in this element is
            // told as it would be (its message quotes the text from the last number on).
            out.pop_back();
            return {std::size_t(previous - begin), count - 1};
        }
        previous = element;
        if (count == 0) reserve_for(after, end, out);
        out.push_back(value);
        ++count;
        p = skip_space(after, end);
        if (p != end && *p == ']') return {std::size_t(p - begin), count};
        if (p == end || *p != ',') return nothing();  // "[1 2": the parser reports it
        p = skip_space(p + 1, end);
    }
}

}  // namespace chainhost
