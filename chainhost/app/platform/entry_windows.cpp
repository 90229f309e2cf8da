// chainhost's entry point on Windows: the wide-character arguments (as the C runtime splits the
// command line) in UTF-8, and text to a console written as UTF-16. Built with -municode.
#include "chainhost/app/main_entry.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "command_line/program_arguments.hpp"

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> arguments = command_line::program_arguments(argc, argv);
    chainhost::platform::install_interrupt_cleanup();
    return chainhost::chainhost_main(arguments);
}
