/*
 * Turns the parser's events into a JSON document, while arrays at requested paths go straight into
 * vectors of doubles. Each value has one of three destinations: the document, the current number
 * array, or `element_`, which collects that array's first non-number when it is an object or
 * array. The stack of frames gives the path, the depth and the keys seen so far. The text cursor
 * is shared with the parser, so a bulk scan can take numbers from under it and parsing goes on
 * after them.
 */
#include "chainhost/app/json_document_reader.hpp"

#include <string_view>

#include "chainhost/app/json_number_scan.hpp"

namespace chainhost {

// The returned pointer stays good while that value is open, because its parent gets no further
// child until it is closed.
nlohmann::json* JsonDocumentReader::Builder::add(json&& value) {
    if (open.empty()) {
        root = std::move(value);
        return &root;
    }
    json& parent = *open.back();
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return &parent.back();
    }
    json& slot = parent[key];
    slot = std::move(value);
    return &slot;
}

// An element of an array has the array's own path; in an object the key is added, as in
// "cell_values" and "k3" giving "cell_values.k3".
std::string JsonDocumentReader::path_of_next_value() const {
    if (frames_.empty()) return {};
    const Frame& top = frames_.back();
    if (!top.object) return top.path;
    return top.path.empty() ? top.key : top.path + "." + top.key;
}

bool JsonDocumentReader::key(string_t& name) {
    Frame& top = frames_.back();
    // Parsing goes on after a repeated key, and the first one found is kept for the caller to
    // report.
    if (!top.keys.insert(name).second && duplicate_.empty()) {
        duplicate_ = top.path.empty() ? name : top.path + "." + name;
    }
    top.key = name;
    if (!in_number_array()) {
        document_.key = std::move(name);
    } else if (element_) {
        element_->key = std::move(name);
    }
    return true;
}

bool JsonDocumentReader::scalar(json&& value) {
    if (at_number_array_element()) {
        // For [1, "a", 3] this leaves numbers {1}, first_other 1 and size 3: later elements are
        // counted but not stored.
        if (!array_->first_other) {
            if (value.is_number()) {
                array_->numbers.push_back(value.get<double>());
            } else {
                array_->first_other = array_->size;
                array_->other = std::move(value);
            }
        }
        ++array_->size;
    } else if (in_number_array()) {
        if (element_) element_->add(std::move(value));
    } else {
        document_.add(std::move(value));
    }
    return true;
}

bool JsonDocumentReader::start(bool object) {
    // Tested before the new frame is pushed, so with a limit of 8 the ninth open container stops
    // the parse.
    if (int(frames_.size()) >= max_depth_) {
        too_deep_ = true;
        return false;
    }
    std::string path = path_of_next_value();
    json container = object ? json::object() : json::array();
    NumberArrays::iterator number_array;
    if (at_number_array_element()) {
        if (!array_->first_other) {
            array_->first_other = array_->size;
            element_.emplace();
            element_->open.push_back(element_->add(std::move(container)));
        }
        ++array_->size;
    } else if (in_number_array()) {
        if (element_) element_->open.push_back(element_->add(std::move(container)));
    } else if (!object && number_arrays_ &&
               (number_array = number_arrays_->find(path)) != number_arrays_->end()) {
        // The empty array is not put on document_.open, so end() must not pop anything there for
        // it.
        document_.add(std::move(container));
        // The frame has to be in place first, because start_number_array takes its depth from the
        // size of the stack.
        frames_.push_back({object, std::move(path), {}, {}});
        start_number_array(number_array->second);
        return true;
    } else {
        document_.open.push_back(document_.add(std::move(container)));
    }
    frames_.push_back({object, std::move(path), {}, {}});
    return true;
}

void JsonDocumentReader::start_number_array(NumberArray& array) {
    // Starts afresh, so that a path given twice does not mix the numbers of both arrays.
    array = NumberArray{};
    array.present = true;
    array_ = &array;
    array_depth_ = frames_.size();
    // The parser has read the '[' and nothing after it.
    const NumberScan scan = scan_number_array(
        std::string_view(cursor_.position, std::size_t(cursor_.end - cursor_.position)),
        array.numbers);
    cursor_.position += scan.consumed;
    // Bytes the parser never saw; parse_error adds them to its position, so 30 bytes read after
    // 1000 skipped means 1030.
    cursor_.skipped += scan.consumed;
    array.size = scan.count;
}

bool JsonDocumentReader::end() {
    // These tests depend on the depth, so the frame is popped after them.
    if (at_number_array_element()) {
        array_ = nullptr;
    } else if (in_number_array()) {
        if (element_) {
            element_->open.pop_back();
            // The element is complete: it moves to `other`, and with `element_` gone the contents
            // of later containers in this array are dropped.
            if (element_->open.empty()) {
                array_->other = std::move(element_->root);
                element_.reset();
            }
        }
    } else {
        document_.open.pop_back();
    }
    frames_.pop_back();
    return true;
}

bool JsonDocumentReader::parse_error(std::size_t position, const std::string&,
                                     const nlohmann::detail::exception& error) {
    failure_ = Failure{position + cursor_.skipped, error.id, error.what()};
    return false;
}

}  // namespace chainhost
