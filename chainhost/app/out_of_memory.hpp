#pragma once

#include <stdexcept>

namespace chainhost {

// Memory ran out; what() says what was being done ("reading the scenario s.json (98 MiB)").
class OutOfMemory : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

}  // namespace chainhost
