/*
 * Both public functions walk the text with decode, which gives a code point and its length in
 * bytes, or length 0 where the bytes are malformed. They step by that length, or by one byte after
 * a failure, so the walk always moves forward. printable replaces what must not reach a terminal,
 * and terminal_columns measures the result.
 */
#include "decaychain/terminal_text.hpp"

#include <cstdint>

namespace decaychain {
namespace {

struct Decoded {
    std::uint32_t code_point;
    std::size_t length;  // 0: the bytes at this point are not well-formed UTF-8
};

// The character at `text[at]`, checked as Unicode defines well-formed UTF-8: no overlong
// forms, no surrogates, nothing past U+10FFFF.
Decoded decode(std::string_view text, std::size_t at) {
    // The cast through uint8_t matters where char is signed: 0xC3 would otherwise widen to
    // 0xFFFFFFC3 and match no lead range.
    const auto byte = [&](std::size_t n) { return std::uint32_t(std::uint8_t(text[at + n])); };
    const std::uint32_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    // Four leads narrow it: below E0 A0 or F0 90 the form would be overlong, above ED 9F lie the
    // surrogates, and above F4 8F the code points past U+10FFFF.
    std::uint32_t low = 0x80, high = 0xBF;  // the range of the second byte
    std::uint32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    // Must come before the loop, which reads up to `length` bytes from `at` without checking
    // again.
    if (at + length > text.size()) return {0, 0};
    for (std::size_t n = 1; n < length; ++n) {
        const std::uint32_t next = byte(n);
        if (n == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return {0, 0};
        // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
        code_point = code_point << 6 | (next & 0x3F);
    }
    return {code_point, length};
}

bool is_control(std::uint32_t code_point) {
    // Tested on the code point, not on bytes: 0x80 to 0x9F are also ordinary continuation bytes,
    // while U+0085 arrives as C2 85 and becomes a single '?'.
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

bool is_wide(std::uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded c = decode(text, at);
        if (c.length == 0 || is_control(c.code_point)) {
            out += '?';
            // An ill-formed byte goes alone: the next one may start a character.
            at += c.length == 0 ? 1 : c.length;
            continue;
        }
        out.append(text, at, c.length);
        at += c.length;
    }
    return out;
}

std::size_t terminal_columns(std::string_view printable_text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < printable_text.size();) {
        const Decoded c = decode(printable_text, at);
        if (c.length == 0) {
            // A malformed byte takes one column, the same as the '?' printable would put in its
            // place.
            ++columns, ++at;
            continue;
        }
        columns += is_wide(c.code_point) ? 2u : 1u;
        at += c.length;
    }
    return columns;
}

}  // namespace decaychain
