// chainhost's entry point on POSIX systems: arguments are bytes, taken as they are.
#include "chainhost/app/main_entry.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "command_line/program_arguments.hpp"

int main(int argc, char** argv) {
    chainhost::platform::install_interrupt_cleanup();
    return chainhost::chainhost_main(command_line::program_arguments(argc, argv));
}
