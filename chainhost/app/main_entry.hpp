#pragma once

#include <string>
#include <vector>

namespace chainhost {

// chainhost's program, given its arguments in UTF-8 (the program name first). The platform's
// entry point (platform/entry_*.cpp) gets them from the system and sets up the process.
int chainhost_main(const std::vector<std::string>& arguments);

}  // namespace chainhost
