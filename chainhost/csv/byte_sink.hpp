#pragma once

#include <string_view>

namespace chainhost {

// Somewhere bytes go, in order: the app's staged output files, a benchmark's byte counter. A
// failed write throws, naming the file.
class ByteSink {
   public:
    virtual void write(std::string_view bytes) = 0;

   protected:
    ~ByteSink() = default;
};

}  // namespace chainhost
