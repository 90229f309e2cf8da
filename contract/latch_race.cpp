#include "contract/latch_race.hpp"

namespace contract {
namespace {

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Threads spin without yielding once they have arrived, so the last one's arrival releases
// them all within the time a cache line takes to travel; a thread that has spun long (more
// threads than free cores) yields, so the gate still opens on a busy machine.
void wait_for(const std::atomic<int>& count, int target) {
    for (long spins = 0; count.load(std::memory_order_acquire) < target; ++spins) {
        if (spins < 20000)
            spin_pause();
        else
            std::this_thread::yield();
    }
}

}  // namespace

void busy_steps(int steps) {
    volatile int sink = 0;
    for (int n = 0; n < steps; ++n) sink = sink + 1;
}

int threads_that_meet(int most) {
    const int cores = int(std::thread::hardware_concurrency());
    return cores < 2 ? 2 : cores < most ? cores : most;
}

void run_released_together(int threads, const std::function<void(int)>& body) {
    std::atomic<int> arrived{0};
    std::vector<std::thread> running;
    running.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            arrived.fetch_add(1);
            wait_for(arrived, threads);
            body(t);
        });
    }
    for (std::thread& thread : running) thread.join();
}

ThreadTeam::ThreadTeam(int threads) : size_(threads) {
    threads_.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this, t] { member(t); });
}

ThreadTeam::~ThreadTeam() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ThreadTeam::member(int thread) {
    long seen = 0;
    for (;;) {
        const std::function<void(int)>* body = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            body = body_;
        }
        arrived_.fetch_add(1);
        wait_for(arrived_, size_);
        (*body)(thread);
        done_.fetch_add(1, std::memory_order_release);
    }
}

void ThreadTeam::run_released_together(const std::function<void(int)>& body) {
    arrived_.store(0);
    done_.store(0);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        body_ = &body;
        ++round_;
    }
    wake_.notify_all();
    wait_for(done_, size_);
}

}  // namespace contract
