#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace chainhost {

// What scan_number_array read: `consumed` bytes of its text, holding `count` numbers.
struct NumberScan {
    std::size_t consumed = 0;
    std::size_t count = 0;
};

// Reads the elements of a JSON array of plain numbers from `rest`, the text just after the
// array's '[', appending them to `out` as the JSON parser would give them (an integer converted
// to double, "-0" as 0). It stops:
// - at the closing ']' when every element is a number;
// - at the start of the number before the first element that is not a number (or a number
//   out of a double's range), so that the parser reads both and what follows; or
// - at nothing consumed, `out` as it was, wherever the array is not valid JSON, so that the
//   parser reads all of it and reports the fault exactly.
// Millions of numbers a second, where a JSON parser's event for every number costs ten times
// as much.
NumberScan scan_number_array(std::string_view rest, std::vector<double>& out);

}  // namespace chainhost
