/*
 * Turns the raw bytes a plug-in printed into one line of a report. describe_output joins a part
 * for each stream that is not empty, and describe_stream builds that part from the byte count and
 * the first line passed through escaped.
 */
#include "rxnscheck/plugin_output.hpp"

namespace rxnscheck {

// `longest` counts input bytes, not characters written: 120 bytes of \xNN come out as 480
// characters, plus the dots.
std::string escaped(const std::string& bytes, std::size_t longest) {
    std::string text;
    const std::size_t shown = bytes.size() < longest ? bytes.size() : longest;
    for (std::size_t n = 0; n < shown; ++n) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xE9 becomes \xe9,
        // where a negative char would index before the digits.
        const unsigned char c = static_cast<unsigned char>(bytes[n]);
        switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    text += char(c);
                } else {
                    const char digits[] = "0123456789abcdef";
                    text += "\\x";
                    text += digits[c >> 4];
                    text += digits[c & 15];
                }
        }
    }
    return shown < bytes.size() ? text + "..." : text;
}

namespace {

std::string describe_stream(const std::string& bytes, const char* name) {
    // Without a newline, find gives npos and substr takes the whole text.
    const std::size_t eol = bytes.find('\n');
    const std::string first = bytes.substr(0, eol);
    return std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") + " to " + name +
           ", first line \"" + escaped(first, 120) + "\"";
}

}  // namespace

std::string describe_output(const PluginOutput& output) {
    std::string text;
    if (!output.out.empty()) text = describe_stream(output.out, "stdout");
    if (!output.err.empty())
        text += (text.empty() ? "" : ", and ") + describe_stream(output.err, "stderr");
    return text;
}

}  // namespace rxnscheck
