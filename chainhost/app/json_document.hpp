#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chainhost/engine/input_error.hpp"

namespace chainhost {

// Line and column (both from 1; the column counts characters, not bytes) of a byte offset.
struct TextPosition {
    int line;
    int column;
};
TextPosition text_position(std::string_view text, std::size_t byte_offset);

// Parses JSON text. A syntax error is an InputError "ORIGIN:LINE:COLUMN: not valid JSON:
// ...", and so is a key given twice in one object, which JSON parsers otherwise settle
// silently by keeping one of the two.
nlohmann::json parse_json_document(std::string_view text, const std::string& origin);

// Files larger than this are refused: a scenario that gives k3 and k4 for each of ten million
// cells is a quarter of it.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t(1) << 30;

// Reads and parses a whole file; a file that cannot be read is an InputError naming it, and so
// is one that is not a regular file or is larger than kMaxJsonFileBytes. Values nested more
// than eight levels deep, and NUL bytes anywhere, are refused while parsing.
nlohmann::json read_json_file(const std::filesystem::path& path);

}  // namespace chainhost
