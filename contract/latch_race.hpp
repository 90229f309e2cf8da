#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace contract {

// Starts `threads` threads, holds them at a spin gate until the last one has arrived, then
// releases them together into body(thread number), and joins them all. This is how concurrent
// first calls of a fresh load are made to overlap as closely as threads can.
void run_released_together(int threads, const std::function<void(int)>& body);

// A busy delay of `steps` dependent stores, a nanosecond or two each: how released threads are
// staggered, finer than any pause or sleep.
void busy_steps(int steps);

// Threads that can run at once here (at least 2, at most `most`): on a machine with fewer
// cores than threads, threads beyond them only wait their turn, and a spin gate releases
// only those running.
int threads_that_meet(int most);

// The same, with threads started once and kept for many rounds (a round per fresh load):
// starting threads costs more than a load under some systems, and threads already running
// meet at the gate more closely than new ones.
class ThreadTeam {
   public:
    explicit ThreadTeam(int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // Wakes every thread, holds them at a spin gate until all have arrived, releases them
    // together into body(thread number), and returns when every one has returned.
    void run_released_together(const std::function<void(int)>& body);

   private:
    void member(int thread);

    int size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    long round_ = 0;  // guarded by mutex_
    bool stop_ = false;
    const std::function<void(int)>* body_ = nullptr;
    std::atomic<int> arrived_{0}, done_{0};
    std::vector<std::thread> threads_;
};

}  // namespace contract
