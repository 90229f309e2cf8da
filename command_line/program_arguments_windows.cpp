#include <windows.h>

#include "command_line/program_arguments.hpp"
#include "decaychain/console_output.hpp"
#include "platform/utf8.hpp"

namespace command_line {

std::vector<std::string> program_arguments(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    decaychain::use_console_text();  // a console gets UTF-16, files and pipes the bytes
    return platform::utf8_arguments(argc, argv);
}

}  // namespace command_line
