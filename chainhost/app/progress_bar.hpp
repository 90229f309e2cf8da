#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace chainhost {

// A one-line progress bar on stderr, for runs long enough to want one: it stays silent
// unless stderr is a terminal and the run has taken more than a second, and it erases
// itself at the end.
class ProgressBar {
   public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` is the share of the run done, 0 to 1.
    void update(double done);

   private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace chainhost
