// chainhost's entry point on Windows: the wide-character arguments (as the C runtime splits the
// command line) in UTF-8, and text to a console written as UTF-16. Built with -municode.
#include <windows.h>

#include "chainhost/app/main_entry.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "chainhost/app/platform/utf8.hpp"
#include "decaychain/console_output.hpp"

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    decaychain::use_console_text();
    chainhost::platform::install_interrupt_cleanup();
    std::vector<std::string> arguments;
    for (int n = 0; n < argc; ++n) arguments.push_back(chainhost::platform::utf8_from_wide(argv[n]));
    return chainhost::chainhost_main(std::move(arguments));
}
