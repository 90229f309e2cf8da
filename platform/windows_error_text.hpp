#pragma once

#include <string>

// What Windows says about an error code, in UTF-8 (Windows only).
namespace platform {

// The system's words for `code`, without the closing full stop and line break; empty when it
// has none.
std::string windows_error_words(unsigned long code);

// The words and the code: "Access is denied (error 5)"; "error (error 5)" when there are none.
std::string windows_error_text(unsigned long code);

}  // namespace platform
