// chainhost's entry point on Windows: the wide-character arguments (as the C runtime splits the
// command line) in UTF-8, and text to a console written as UTF-16. Built with -municode.
#include <windows.h>

#include "chainhost/app/main_entry.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"
#include "decaychain/console_output.hpp"

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    decaychain::use_console_text();
    chainhost::platform::install_interrupt_cleanup();
    return chainhost::chainhost_main(::platform::utf8_arguments(argc, argv));
}
