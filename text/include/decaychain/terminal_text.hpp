#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace decaychain {

// Text from outside (file and folder names, plug-in paths, JSON field names, arguments, what
// gnuplot said) made fit to print: every control character (C0, ESC among them, DEL, and the
// C1 controls U+0080 to U+009F) and every byte that is not part of well-formed UTF-8 becomes
// '?'. What a terminal would act on shows as text instead, and a newline in a name cannot
// start a line of its own. Other characters, non-ASCII ones such as "é" or "中", are kept.
std::string printable(std::string_view text);

// The columns a terminal gives printable text: two for the East Asian wide and full-width
// characters, one for every other character.
std::size_t terminal_columns(std::string_view printable_text);

}  // namespace decaychain
