/*
 * Copies the argc arguments into owned strings, without argv's closing null pointer.
 */
#include "command_line/program_arguments.hpp"

namespace command_line {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace command_line
