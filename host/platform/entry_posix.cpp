// chainhost's entry point on POSIX systems: arguments are bytes, taken as they are.
#include "host/main_entry.hpp"
#include "host/platform/interrupt_cleanup.hpp"

int main(int argc, char** argv) {
    host::platform::install_interrupt_cleanup();
    return host::chainhost_main(std::vector<std::string>(argv, argv + argc));
}
