#include "chainhost/app/progress_bar.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "decaychain/terminal_text.hpp"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using decaychain::printable;
using decaychain::terminal_columns;

namespace chainhost {

namespace {
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr int kWidth = 40;

ProgressBar::Output stderr_if_terminal() {
    if (isatty(fileno(stderr)) == 0) return {};
    // Through std::cerr, which writes a Windows console as UTF-16 (the label may hold any
    // script).
    return [](std::string_view bytes) {
        std::cerr.write(bytes.data(), std::streamsize(bytes.size()));
        std::cerr.flush();
    };
}
}  // namespace

ProgressBar::ProgressBar(std::string_view label)
    : ProgressBar(label, stderr_if_terminal(), kQuietStart) {}

ProgressBar::ProgressBar(std::string_view label, Output output,
                         std::chrono::steady_clock::duration quiet_start)
    : label_(printable(label)),
      label_columns_(terminal_columns(label_)),
      output_(std::move(output)),
      quiet_start_(quiet_start),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    if (drawn_columns_ == 0) return;
    try {
        std::string erase(drawn_columns_ + 2, ' ');
        erase.front() = erase.back() = '\r';
        output_(erase);
    } catch (...) {
        // Nothing to be done about a bar that cannot be erased.
    }
}

void ProgressBar::update(double done) {
    if (!output_ || !(done >= 0)) return;
    if (drawn_columns_ == 0 && std::chrono::steady_clock::now() - start_ < quiet_start_) return;
    done = done > 1 ? 1 : done;
    const int filled = int(kWidth * done);
    char bar[80];
    std::snprintf(bar, sizeof bar, " [%.*s%*s] %5.1f%%", filled,
                  "########################################", kWidth - filled, "", 100 * done);
    // Built piece by piece: GCC 12 misreads "\r" + std::string as an overlapping copy
    // (-Wrestrict).
    std::string line(1, '\r');
    line += label_;
    line += bar;
    output_(line);
    drawn_columns_ = label_columns_ + std::char_traits<char>::length(bar);
}

}  // namespace chainhost
