#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "contract/parked_threads.hpp"

namespace contract {

// Pages of a process's own writable data (a loaded library's), made read-only for a round so
// that a thread's first write to each faults. A fault handler, installed for this object's
// life, makes the page writable and single-steps the write (the x86 trap flag); the trap that
// follows holds the thread right after its write, until every other thread of the round has
// either finished its call (finished()) or is itself held, or until `most` has passed.
//
// Handed to threads making a fresh load's first calls, it makes a lazy set-up's race certain:
// the thread that sets a "done" flag before the set-up is done is held just after that write
// while every other thread makes its call, on any number of cores. Set-up under a lock or a
// once-flag makes the others wait, and the hold ends at `most`.
//
// Threads enrolled here are parked (ParkedThreads) from just before a first writer's page is
// made writable until its write is done: no other thread's write lands in the page, unfaulted
// and unheld, before the first writer's own. A thread not enrolled can.
//
// One object at a time per process. Faults and traps that are not ours go on to the handler
// that was there before (POSIX) or to the next handler (Windows), which reports them.
class HeldFirstWrite {
   public:
    struct Pages {
        void* begin = nullptr;
        std::size_t bytes = 0;  // whole pages
    };

    explicit HeldFirstWrite(std::chrono::milliseconds most);
    ~HeldFirstWrite();
    HeldFirstWrite(const HeldFirstWrite&) = delete;
    HeldFirstWrite& operator=(const HeldFirstWrite&) = delete;

    // A new round of `threads` threads on `pages` (writable now): they are made read-only, and
    // no thread has finished or been held yet. Only while no thread writes them.
    void arm(const std::vector<Pages>& pages, int threads);
    // The pages armed made writable again, as they were (before the library is unloaded).
    void disarm();

    // On each thread of the rounds, before its first round: parked while another's first
    // write to a page is let through. leave() on it, before it ends, if rounds are armed after.
    void enrol();
    void leave();

    void finished();
    int holds() const;
    int holds_timed_out() const;

   private:
    ParkedThreads parked_;
};

// The writable data of a library the platform loader opened (a dlopen or LoadLibrary handle),
// in whole pages: its PF_W segments less what the loader made read-only after relocation, or its
// IMAGE_SCN_MEM_WRITE sections.
std::vector<HeldFirstWrite::Pages> writable_pages(void* library_handle);

}  // namespace contract
