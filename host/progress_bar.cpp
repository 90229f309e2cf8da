/*
 * Draws a one-line progress bar on standard error, only when that is a terminal. update() redraws
 * the line in place, and the destructor erases it if it was ever drawn.
 */
#include "host/progress_bar.hpp"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace host {

namespace {
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)),
      enabled_(isatty(fileno(stderr)) != 0),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void ProgressBar::update(std::int64_t done, std::int64_t total) {
    if (!enabled_ || total <= 0) return;
    // Runs that finish within the first second draw nothing.
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < kQuietStart) return;
    // At 300 of 1000 cells, 12 of the 40 places are filled and 28 are blank.
    const int filled = int(kWidth * done / total);
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% %lld/%lld cells", label_.c_str(), filled,
                 "########################################", kWidth - filled, "",
                 int(100 * done / total), static_cast<long long>(done),
                 static_cast<long long>(total));
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace host
