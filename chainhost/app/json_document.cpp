#include "chainhost/app/json_document.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "chainhost/app/platform/utf8.hpp"

namespace chainhost {
namespace {

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// nlohmann's what() is "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing ..."; keep the part after its own position.
std::string parse_error_reason(const nlohmann::json::parse_error& error) {
    const std::string what = error.what();
    std::size_t start = what.find("column ");
    start = start == std::string::npos ? what.find("] ") : what.find(": ", start);
    if (start == std::string::npos) return what;
    start += 2;
    return what.substr(start);
}

// Nesting past this is refused while parsing: a scenario is three levels deep, and deeper
// text would only cost time and memory before being refused anyway.
constexpr int kMaxDepth = 8;

// Thrown from the parser's callback to stop at the first value nested too deep.
struct TooDeep {};

// Tracks the keys of every open object while parsing, to find a key given twice.
class DuplicateKeyFinder {
   public:
    bool on_event(int depth, nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth) {
            throw TooDeep{};
        }
        if (event == Event::object_start) {
            objects_.push_back({path_of_next_value(), {}});
        } else if (event == Event::object_end) {
            objects_.pop_back();
        } else if (event == Event::key && !objects_.empty()) {
            const std::string key = parsed.get<std::string>();
            last_key_ = key;
            if (!objects_.back().keys.insert(key).second && duplicate_.empty()) {
                duplicate_ = objects_.back().path.empty() ? key : objects_.back().path + "." + key;
            }
        }
        return true;
    }
    const std::string& duplicate() const { return duplicate_; }

   private:
    struct Object {
        std::string path;
        std::set<std::string> keys;
    };
    std::string path_of_next_value() const {
        if (objects_.empty()) return {};
        return objects_.back().path.empty() ? last_key_ : objects_.back().path + "." + last_key_;
    }
    std::vector<Object> objects_;
    std::string last_key_;
    std::string duplicate_;
};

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

nlohmann::json parse_json_document(std::string_view text, const std::string& origin) {
    // The parser takes a NUL for the end of the text, so "{...}\0anything" would parse.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw_at(text, nul, origin, "a NUL byte, which JSON text cannot hold");
    }
    DuplicateKeyFinder finder;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(
            text.begin(), text.end(),
            [&finder](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                return finder.on_event(depth, event, parsed);
            });
    } catch (const TooDeep&) {
        throw InputError(origin + ": values nested more than " + std::to_string(kMaxDepth) +
                         " levels deep; a scenario has at most 3 (an object, its objects and "
                         "arrays, and the arrays of output_cells)");
    } catch (const nlohmann::json::parse_error& error) {
        // error.byte counts the bytes read, the offending one included.
        const std::size_t last = error.byte == 0 ? 0 : error.byte - 1;
        const std::string reason = parse_error_reason(error);
        const bool whole_token = reason.find(" - unexpected ") != std::string::npos;
        throw_at(text, whole_token ? token_start(text, last) : last, origin, reason);
    } catch (const nlohmann::json::out_of_range& error) {
        // A number too large for a double ("number overflow parsing '1e999'"); it carries no
        // position, so point at the first occurrence of the number.
        std::string reason = error.what();
        reason = reason.substr(std::min(reason.find("] ") + 2, reason.size()));
        const std::size_t open = reason.find('\''), close = reason.rfind('\'');
        std::size_t offset = text.size();
        if (open != std::string::npos && close > open) {
            offset = std::min(text.find(reason.substr(open + 1, close - open - 1)), text.size());
        }
        throw_at(text, offset, origin, reason);
    }
    if (!finder.duplicate().empty()) {
        throw InputError(origin + ": field \"" + finder.duplicate() + "\" is given twice");
    }
    return document;
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        throw InputError("cannot read " + platform::utf8_of(path) + ": it is a directory");
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw InputError("cannot read " + platform::utf8_of(path) +
                         ": not a regular file (a device, pipe or socket would be read without end)");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("cannot read " + platform::utf8_of(path) + ": " + std::strerror(errno));
    }
    // Read at most one byte past the limit, whatever size the file claims.
    std::string text;
    constexpr std::size_t kPiece = 1 << 16;
    while (in && text.size() <= kMaxJsonFileBytes) {
        const std::size_t had = text.size();
        text.resize(had + kPiece);
        in.read(text.data() + had, std::streamsize(kPiece));
        text.resize(had + std::size_t(in.gcount()));
    }
    if (in.bad()) throw InputError("cannot read " + platform::utf8_of(path) + ": read error");
    if (text.size() > kMaxJsonFileBytes) {
        throw InputError("cannot read " + platform::utf8_of(path) + ": larger than " +
                         std::to_string(kMaxJsonFileBytes >> 20) + " MiB, more than any scenario needs");
    }
    return parse_json_document(text, platform::utf8_of(path));
}

}  // namespace chainhost
