#pragma once

#include <stdexcept>

namespace chainhost {

// Something wrong with what the user gave (a scenario, a plug-in, an option, the output
// folder), found before any work starts. The message says what, where, and is complete.
class InputError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

}  // namespace chainhost
