#include "chainhost/app/progress_bar.hpp"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace chainhost {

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

void ProgressBar::update(double done) {
    if (!enabled_ || !(done >= 0)) return;
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < kQuietStart) return;
    done = done > 1 ? 1 : done;
    const int filled = int(kWidth * done);
    std::fprintf(stderr, "\r%s [%.*s%*s] %5.1f%%", label_.c_str(), filled,
                 "########################################", kWidth - filled, "", 100 * done);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace chainhost
