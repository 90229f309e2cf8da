/*
 * Turns numbers, durations, sizes and cell indices into text, with to_chars for the shortest exact
 * form and snprintf where the number of digits is set.
 */
#include "chainhost/engine/text_format.hpp"

#include <charconv>
#include <cstdio>

namespace chainhost {

std::string shortest(double value) {
    char text[32];
    // to_chars writes no terminating null, so result.ptr marks the end. The longest shortest form
    // of a double has 24 characters, so the buffer suffices.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string full_precision(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text, std::size_t(length));
}

std::string duration_text(double seconds) {
    char text[32];
    const double ms = seconds * 1000;
    // The limits allow for rounding: 999.4 ms prints as "999 ms", while 999.6 ms falls through to
    // the next branch and prints as "1 s", not "1000 ms".
    if (ms < 10) {
        std::snprintf(text, sizeof text, "%.2g ms", ms);
    } else if (ms < 999.5) {
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    } else if (seconds < 99.95) {
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    }
    return text;
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GB", bytes / 1e9);
    return text;
}

std::string cell_text(const chain::CellIndex& cell) {
    std::string text(1, '(');
    text.append(std::to_string(cell.i)).append(", ").append(std::to_string(cell.j));
    text.append(", ").append(std::to_string(cell.k)).append(")");
    return text;
}

}  // namespace chainhost
