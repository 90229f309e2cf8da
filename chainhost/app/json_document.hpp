#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chainhost/engine/input_error.hpp"

namespace chainhost {

// Line and column (both from 1; the column counts characters, not bytes) of a byte offset.
struct TextPosition {
    int line;
    int column;
};
TextPosition text_position(std::string_view text, std::size_t byte_offset);

// An array read straight into doubles while the text is parsed, never into the document: the
// way to read arrays of millions of numbers in about the memory their doubles take. In the
// document it stands as an empty array.
struct NumberArray {
    bool present = false;                    // the value at its path was an array, read here
    std::size_t size = 0;                    // its elements, numbers or not
    std::vector<double> numbers;             // its elements as doubles, up to the first other
    std::optional<std::size_t> first_other;  // the first element that is not a number ...
    nlohmann::json other;                    // ... and that element
};
// Number arrays by the path of their value: keys from the top object joined by dots
// ("cell_values.k3").
using NumberArrays = std::map<std::string, NumberArray>;

// Empties a document from its leaves up, so that freeing it takes no memory: the JSON
// library's destructor first allocates room for an array's elements, and where memory is short
// that fails inside a destructor and aborts the program. A document of millions of values (a
// long output_cells) is released so before it goes out of scope.
void release_document(nlohmann::json& document) noexcept;

// Parses JSON text. A syntax error is an InputError "ORIGIN:LINE:COLUMN: not valid JSON:
// ...", and so is a key given twice in one object, which JSON parsers otherwise settle
// silently by keeping one of the two. Text saved as UTF-16 or UTF-32 is refused, saying so; a
// UTF-8 byte-order mark is skipped (and columns on the first line count from after it). The
// arrays at the paths `number_arrays` holds are read into it.
nlohmann::json parse_json_document(std::string_view text, const std::string& origin,
                                   NumberArrays* number_arrays = nullptr);

// Files larger than this are refused: a scenario that gives k3 and k4 for each of ten million
// cells is a quarter of it.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t(1) << 30;

// Reads and parses a whole file; a file that cannot be read is an InputError naming it, and so
// is one that is not a regular file or is larger than kMaxJsonFileBytes. Values nested more
// than eight levels deep, and NUL bytes anywhere, are refused while parsing.
nlohmann::json read_json_file(const std::filesystem::path& path,
                              NumberArrays* number_arrays = nullptr);

}  // namespace chainhost
