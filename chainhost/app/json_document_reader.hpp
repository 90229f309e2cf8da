#pragma once

// The event handler behind parse_json_document: builds the document, finds keys given twice
// and values nested too deep, and reads number arrays straight into doubles.
#include <cstddef>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chainhost/app/json_document.hpp"

namespace chainhost {

// Where the parser reads. A number array is scanned without the parser, which is then moved
// past it; `skipped` counts the bytes it never saw, to turn its offsets into the text's.
struct JsonTextCursor {
    const char* position;
    const char* end;
    std::size_t skipped = 0;
};

// The parser's input: characters from a JsonTextCursor, which several iterators share.
class JsonCursorIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    JsonCursorIterator(JsonTextCursor* cursor, bool is_end) : cursor_(cursor), is_end_(is_end) {}
    reference operator*() const { return *cursor_->position; }
    JsonCursorIterator& operator++() {
        ++cursor_->position;
        return *this;
    }
    JsonCursorIterator operator++(int) {
        JsonCursorIterator before = *this;
        ++cursor_->position;
        return before;
    }
    bool operator==(const JsonCursorIterator& other) const { return done() == other.done(); }
    bool operator!=(const JsonCursorIterator& other) const { return !(*this == other); }

   private:
    bool done() const { return is_end_ || cursor_->position == cursor_->end; }
    JsonTextCursor* cursor_;
    bool is_end_;
};

class JsonDocumentReader final : public nlohmann::json_sax<nlohmann::json> {
   public:
    using json = nlohmann::json;

    JsonDocumentReader(JsonTextCursor& cursor, NumberArrays* number_arrays, int max_depth)
        : cursor_(cursor), number_arrays_(number_arrays), max_depth_(max_depth) {}
    // What was built is released without allocating: parsing may have stopped for want of
    // memory.
    ~JsonDocumentReader() override {
        release_document(document_.root);
        if (element_) release_document(element_->root);
    }
    JsonDocumentReader(const JsonDocumentReader&) = delete;
    JsonDocumentReader& operator=(const JsonDocumentReader&) = delete;

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(json(value));
    }
    bool string(string_t& value) override { return scalar(json(std::move(value))); }
    bool binary(binary_t& value) override { return scalar(json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return start(true); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool key(string_t& name) override;
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override;

    // What stopped the parse, when something did: an offset in the text (of the byte after
    // the one at fault) and the parser's message and exception id.
    struct Failure {
        std::size_t position;
        int id;
        std::string what;
    };
    const std::optional<Failure>& failure() const { return failure_; }
    bool too_deep() const { return too_deep_; }
    // The first key given twice, as "object.key".
    const std::string& duplicate() const { return duplicate_; }
    json take_document() { return std::move(document_.root); }

   private:
    // Builds one document from events.
    struct Builder {
        json root;
        std::vector<json*> open;
        std::string key;
        json* add(json&& value);
    };
    struct Frame {
        bool object;
        std::string path;
        std::set<std::string> keys;
        std::string key;
    };

    std::string path_of_next_value() const;
    bool in_number_array() const { return array_ != nullptr; }
    // A value directly in the number array being read (not nested in one of its elements).
    bool at_number_array_element() const { return array_ && frames_.size() == array_depth_; }
    bool scalar(json&& value);
    bool start(bool object);
    bool end();
    void start_number_array(NumberArray& array);

    JsonTextCursor& cursor_;
    NumberArrays* number_arrays_;
    int max_depth_;
    Builder document_;
    std::vector<Frame> frames_;
    NumberArray* array_ = nullptr;    // the number array being read, if any
    std::size_t array_depth_ = 0;     // frames_.size() inside it
    std::optional<Builder> element_;  // its first element that is not a number, if a container
    std::optional<Failure> failure_;
    bool too_deep_ = false;
    std::string duplicate_;
};

}  // namespace chainhost
