/*
 * Turns doubles and cell indices into text; the 32-byte buffers hold the longest double either
 * format yields, 24 characters and a null.
 */
#include "host/text_format.hpp"

#include <charconv>
#include <cstdio>

namespace host {

std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating null, so result.ptr marks the end.
    return std::string(text, result.ptr);
}

std::string full_precision(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text, std::size_t(length));
}

std::string cell_text(const chain::CellIndex& cell) {
    std::string text(1, '(');
    text.append(std::to_string(cell.i)).append(", ").append(std::to_string(cell.j));
    text.append(", ").append(std::to_string(cell.k)).append(")");
    return text;
}

}  // namespace host
