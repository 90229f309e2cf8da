#pragma once

#include <string>

namespace platform {

// One argument (UTF-8) written so that the C runtime's command-line parser reads it back
// unchanged: an argument with no space, tab, newline, vertical tab or quote as it is; any
// other inside double quotes, with a quote as \" and a run of backslashes doubled where a
// quote follows it (the closing one too). Windows hands a program one command line; this is
// how its arguments survive the trip.
std::string quote_windows_argument(const std::string& argument);

}  // namespace platform
