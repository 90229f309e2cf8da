#pragma once

#include <stdexcept>

namespace chainhost {

// A cell whose integration could not go on; the message says which cell, when and why.
class IntegrationError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

}  // namespace chainhost
