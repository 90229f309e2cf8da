#include "chainhost/app/json_document.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "chainhost/app/json_document_reader.hpp"
#include "platform/utf8.hpp"

namespace chainhost {
namespace {

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// nlohmann's what() is "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing ..."; keep the part after its own position.
std::string parse_error_reason(const std::string& what) {
    std::size_t start = what.find("column ");
    start = start == std::string::npos ? what.find("] ") : what.find(": ", start);
    if (start == std::string::npos) return what;
    start += 2;
    return what.substr(start);
}

// Nesting past this is refused while parsing: a scenario is three levels deep, and deeper
// text would only cost time and memory before being refused anyway.
constexpr int kMaxDepth = 8;

// Where the token that ends at `last` starts. The parser reports an unexpected token at its
// last character; a person looks for its first ("grid" rather than its closing quote).
std::size_t token_start(std::string_view text, std::size_t last) {
    if (last >= text.size()) return last;
    auto is_word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (text[last] == '"') {
        for (std::size_t i = last; i-- > 0;) {
            if (text[i] == '\n') break;
            if (text[i] != '"') continue;
            std::size_t backslashes = 0;
            while (i > backslashes && text[i - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return i;
        }
        return last;
    }
    std::size_t start = last;
    while (start > 0 && is_word(text[start]) && is_word(text[start - 1])) --start;
    return start;
}

[[noreturn]] void throw_at(std::string_view text, std::size_t offset, const std::string& origin,
                           const std::string& reason) {
    const TextPosition at = text_position(text, offset);
    throw InputError(origin + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                     ": not valid JSON: " + reason);
}

// Text in another encoding than UTF-8, known by its byte-order mark (UTF-32's first: its
// little-endian mark starts with UTF-16's) or, without one, by the NUL bytes beside a first
// character in ASCII.
struct OtherEncoding {
    const char* name;  // "UTF-16"
    const char* how;   // how it was known
};
std::optional<OtherEncoding> other_encoding(std::string_view text) {
    struct Mark {
        std::string_view bytes;
        OtherEncoding encoding;
    };
    static constexpr Mark kMarks[] = {
        {{"\xFF\xFE\0\0", 4}, {"UTF-32", "the little-endian byte-order mark FF FE 00 00"}},
        {{"\0\0\xFE\xFF", 4}, {"UTF-32", "the big-endian byte-order mark 00 00 FE FF"}},
        {"\xFF\xFE", {"UTF-16", "the little-endian byte-order mark FF FE"}},
        {"\xFE\xFF", {"UTF-16", "the big-endian byte-order mark FE FF"}},
    };
    for (const Mark& mark : kMarks) {
        if (text.starts_with(mark.bytes)) return mark.encoding;
    }
    auto ascii = [&](std::size_t n) {
        return n < text.size() && text[n] != '\0' && static_cast<unsigned char>(text[n]) < 0x80;
    };
    auto nul = [&](std::size_t n) { return n < text.size() && text[n] == '\0'; };
    static constexpr const char* kLittle =
        "a little-endian first character, without a byte-order mark";
    static constexpr const char* kBig = "a big-endian first character, without a byte-order mark";
    if (ascii(0) && nul(1) && nul(2) && nul(3)) return {{"UTF-32", kLittle}};
    if (nul(0) && nul(1) && nul(2) && ascii(3)) return {{"UTF-32", kBig}};
    if (ascii(0) && nul(1)) return {{"UTF-16", kLittle}};
    if (nul(0) && ascii(1)) return {{"UTF-16", kBig}};
    return std::nullopt;
}

}  // namespace

TextPosition text_position(std::string_view text, std::size_t byte_offset) {
    byte_offset = std::min(byte_offset, text.size());
    TextPosition position{1, 1};
    for (std::size_t i = 0; i < byte_offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else if (!is_utf8_continuation(text[i])) {
            ++position.column;
        }
    }
    return position;
}

void release_document(nlohmann::json& document) noexcept {
    // Nesting is at most kMaxDepth, and so is the recursion.
    if (document.is_array()) {
        auto& elements = document.get_ref<nlohmann::json::array_t&>();
        while (!elements.empty()) {
            release_document(elements.back());
            elements.pop_back();
        }
    } else if (document.is_object()) {
        auto& members = document.get_ref<nlohmann::json::object_t&>();
        while (!members.empty()) {
            const auto last = std::prev(members.end());
            release_document(last->second);
            members.erase(last);
        }
    }
}

nlohmann::json parse_json_document(std::string_view text, const std::string& origin,
                                   NumberArrays* number_arrays) {
    if (const auto encoding = other_encoding(text)) {
        throw InputError(origin + ": saved as " + encoding->name +
                         ": save it as UTF-8 (it starts with " + encoding->how + ")");
    }
    // An editor's UTF-8 byte-order mark is no character of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The parser takes a NUL for the end of the text, so "{...}\0anything" would parse.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw_at(text, nul, origin, "a NUL byte, which JSON text cannot hold");
    }
    JsonTextCursor cursor{text.data(), text.data() + text.size()};
    JsonDocumentReader reader(cursor, number_arrays, kMaxDepth);
    nlohmann::json::sax_parse(JsonCursorIterator(&cursor, false), JsonCursorIterator(&cursor, true),
                              &reader);
    if (reader.too_deep()) {
        throw InputError(origin + ": values nested more than " + std::to_string(kMaxDepth) +
                         " levels deep; a scenario has at most 3 (an object, its objects and "
                         "arrays, and the arrays of output_cells)");
    }
    if (const auto& failure = reader.failure()) {
        // The position counts the bytes read, the offending one included.
        const std::size_t last = failure->position == 0 ? 0 : failure->position - 1;
        if (failure->id == 406) {
            // A number too large for a double ("number overflow parsing '1e999'"), read to
            // its end: point at its start.
            const std::string& what = failure->what;
            throw_at(text, token_start(text, last), origin,
                     what.substr(std::min(what.find("] ") + 2, what.size())));
        }
        const std::string reason = parse_error_reason(failure->what);
        const bool whole_token = reason.find(" - unexpected ") != std::string::npos;
        throw_at(text, whole_token ? token_start(text, last) : last, origin, reason);
    }
    if (!reader.duplicate().empty()) {
        throw InputError(origin + ": field \"" + reader.duplicate() + "\" is given twice");
    }
    return reader.take_document();
}

nlohmann::json read_json_file(const std::filesystem::path& path, NumberArrays* number_arrays) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        throw InputError("cannot read " + ::platform::utf8_of(path) + ": it is a directory");
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw InputError(
            "cannot read " + ::platform::utf8_of(path) +
            ": not a regular file (a device, pipe or socket would be read without end)");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("cannot read " + ::platform::utf8_of(path) + ": " + std::strerror(errno));
    }
    // Read at most one byte past the limit, whatever size the file claims (the size it claims
    // saves copies as the text grows).
    constexpr std::size_t kPiece = 1 << 16;
    std::string text;
    if (const std::uintmax_t size = std::filesystem::file_size(path, error); !error) {
        text.reserve(std::size_t(std::min<std::uintmax_t>(size, kMaxJsonFileBytes)) + kPiece);
    }
    while (in && text.size() <= kMaxJsonFileBytes) {
        const std::size_t had = text.size();
        text.resize(had + kPiece);
        in.read(text.data() + had, std::streamsize(kPiece));
        text.resize(had + std::size_t(in.gcount()));
    }
    if (in.bad()) throw InputError("cannot read " + ::platform::utf8_of(path) + ": read error");
    if (text.size() > kMaxJsonFileBytes) {
        throw InputError("cannot read " + ::platform::utf8_of(path) + ": larger than " +
                         std::to_string(kMaxJsonFileBytes >> 20) +
                         " MiB, more than any scenario needs");
    }
    return parse_json_document(text, ::platform::utf8_of(path), number_arrays);
}

}  // namespace chainhost
