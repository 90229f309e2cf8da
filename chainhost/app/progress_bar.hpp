#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace chainhost {

// A one-line progress bar on stderr, for runs long enough to want one: it stays silent
// unless stderr is a terminal and the run has taken more than a second, and it erases
// itself at the end. It writes no escape sequence, which a Windows console without virtual
// terminal processing would print as text: it redraws from the line's start ('\r') and erases
// with spaces over every column it drew.
class ProgressBar {
   public:
    // Where the bar's bytes go.
    using Output = std::function<void(std::string_view bytes)>;

    // The label is outside text (the scenario's name): it is shown printable.
    explicit ProgressBar(std::string_view label);
    // A bar drawn through `output` once `quiet_start` has passed, terminal or not.
    ProgressBar(std::string_view label, Output output,
                std::chrono::steady_clock::duration quiet_start);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` is the share of the run done, 0 to 1.
    void update(double done);

   private:
    std::string label_;
    std::size_t label_columns_;
    Output output_;  // empty: nothing is drawn
    std::chrono::steady_clock::duration quiet_start_;
    std::chrono::steady_clock::time_point start_;
    std::size_t drawn_columns_ = 0;
};

}  // namespace chainhost
