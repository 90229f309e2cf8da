#pragma once

#include <chrono>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace contract {

// Sets of values a host passes, each on a page of its own that faults when first read. A fault
// handler, installed for this object's life, holds the reading thread right there, inside the
// read, until every other thread of the round has either finished its call (finished()) or is
// itself held, or until `most` has passed; then the page is made readable and the read resumes.
//
// Handed to threads whose first calls latch what they are given, it makes the latch's race
// certain instead of a matter of timing: the thread that claims the latch is held in the middle
// of its copy while every other thread makes its call, on any number of cores. A latch claimed
// before its copy is done then gives another thread the wrong values in every round; a latch
// copied under a lock or a once-flag makes the others wait, and the hold ends at `most`.
//
// One object at a time per process (the handler serves one set of pages). Faults at any other
// address, and a second fault on a page in a round (a write: the pages are only ever made
// readable), go on to the handler that was there before (POSIX) or to the next handler
// (Windows), which reports them.
class HeldFirstRead {
   public:
    HeldFirstRead(const std::vector<std::vector<double>>& sets, std::chrono::milliseconds most);
    ~HeldFirstRead();
    HeldFirstRead(const HeldFirstRead&) = delete;
    HeldFirstRead& operator=(const HeldFirstRead&) = delete;

    // Set n, on its page (readable or not).
    const double* values(std::size_t n) const;

    // A new round of `threads` threads: every page faults again on its next read, and no thread
    // has finished or been held yet. Only while no thread reads the pages.
    void arm(int threads);

    // Called by each thread of the round when its call is over: no held thread waits for it.
    void finished();

    // In this round: reads that were held, and holds that ended at `most` rather than when every
    // other thread had finished or was held.
    int holds() const;
    int holds_timed_out() const;

   private:
    std::size_t page_;
    std::size_t pages_;
    std::unique_ptr<std::atomic<bool>[]> readable_;
    unsigned char* base_ = nullptr;
};

}  // namespace contract
