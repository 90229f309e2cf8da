#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chainhost {

// Worker threads that run one phase of work at a time, all of them on the same phase, while
// the calling thread waits and does something now and then (reports progress).
class PhasePool {
   public:
    explicit PhasePool(int workers);
    ~PhasePool();
    PhasePool(const PhasePool&) = delete;
    PhasePool& operator=(const PhasePool&) = delete;

    // Runs `phase(worker)` on every worker and returns when all have returned, calling
    // `while_waiting` about every 100 ms meanwhile. `phase` must not throw.
    void run(const std::function<void(int worker)>& phase,
             const std::function<void()>& while_waiting);

   private:
    void serve(int worker);

    std::mutex mutex_;
    std::condition_variable start_, finished_;
    const std::function<void(int)>* phase_ = nullptr;
    std::uint64_t generation_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

}  // namespace chainhost
