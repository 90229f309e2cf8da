/*
 * Parses JSON text with nlohmann's parser and turns syntax errors, repeated keys and unreadable
 * files into InputError messages that name the source. read_json_file loads the bytes and passes
 * them to parse_json_document, whose parser callback feeds a DuplicateKeyFinder. Syntax errors are
 * reported by line and column through text_position, repeated keys by their dotted path.
 */
#include "host/json_document.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace host {
namespace {

// In UTF-8 each byte of a character after its first has the form 10xxxxxx.
bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// nlohmann's what() is "[json.exception.parse_error.101] parse error at line 1, column 5:
// syntax error while parsing ..."; keep the part after its own position.
std::string parse_error_reason(const nlohmann::json::parse_error& error) {
    const std::string what = error.what();
    std::size_t start = what.find("column ");
    // Without a column in the message the reason starts after the "] " that ends the exception's
    // tag. Both separators are two characters long, which the += 2 below relies on.
    start = start == std::string::npos ? what.find("] ") : what.find(": ", start);
    if (start == std::string::npos) return what;
    start += 2;
    return what.substr(start);
}

// Tracks the keys of every open object while parsing, to find a key given twice.
class DuplicateKeyFinder {
   public:
    // In {"a": {"b": 1, "b": 2}} the key a is remembered, the inner object is opened with path
    // "a", and the second b yields "a.b". Returning true keeps every value in the document.
    bool on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            objects_.push_back({path_of_next_value(), {}});
        } else if (event == Event::object_end) {
            objects_.pop_back();
        } else if (event == Event::key && !objects_.empty()) {
            const std::string key = parsed.get<std::string>();
            last_key_ = key;
            // insert reports false for a key the object already has; only the first duplicate
            // found is kept.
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
        // The outermost object has an empty path, so its keys appear without a leading dot.
        return objects_.back().path.empty() ? last_key_ : objects_.back().path + "." + last_key_;
    }
    std::vector<Object> objects_;
    std::string last_key_;
    std::string duplicate_;
};

}  // namespace

// Lines and columns count from 1, and columns count characters rather than bytes: in "é=" the
// equals sign is at byte offset 2 but in column 2. An offset past the end gives the position of
// the end.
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
    DuplicateKeyFinder finder;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(
            text.begin(), text.end(),
            [&finder](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                return finder.on_event(event, parsed);
            });
    } catch (const nlohmann::json::parse_error& error) {
        // error.byte counts the bytes read, the offending one included.
        const TextPosition at = text_position(text, error.byte == 0 ? 0 : error.byte - 1);
        throw InputError(origin + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                         ": not valid JSON: " + parse_error_reason(error));
    }
    // The parser itself accepts a repeated key without complaint, so this has to be checked
    // separately. It runs only after a successful parse, so a syntax error is reported first.
    if (!finder.duplicate().empty()) {
        throw InputError(origin + ": field \"" + finder.duplicate() + "\" is given twice");
    }
    return document;
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
    std::error_code error;
    // Opening a directory as a stream succeeds on some systems and fails only on reading, so it is
    // tested first. A path that does not exist passes this test and is reported by the failed open
    // below.
    if (std::filesystem::is_directory(path, error)) {
        throw InputError("cannot read " + path.string() + ": it is a directory");
    }
    // Binary mode leaves line endings as they are.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw InputError("cannot read " + path.string() + ": read error");
    return parse_json_document(text.str(), path.string());
}

}  // namespace host
