#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chainhost {

// Worker threads that run one phase of work at a time, all of them on the same phase, while
// the calling thread waits and does something now and then (reports progress).
class PhasePool {
   public:
    // Starts a thread running `serve`; throws std::system_error when it cannot.
    using ThreadStarter = std::function<std::jthread(std::function<void()> serve)>;
    static std::jthread start_thread(std::function<void()> serve);

    // Starts up to `workers` threads. One the system refuses ends the starting: the pool runs
    // with those that started (workers() says how many, start_failure() why), which may be
    // none.
    explicit PhasePool(int workers, const ThreadStarter& start = start_thread);
    ~PhasePool();
    PhasePool(const PhasePool&) = delete;
    PhasePool& operator=(const PhasePool&) = delete;

    int workers() const { return int(threads_.size()); }
    // Why fewer threads started than were asked for; empty when all did.
    const std::string& start_failure() const { return start_failure_; }

    // Runs `phase(worker)` on every worker and returns when all have returned, calling
    // `while_waiting` about every 100 ms meanwhile. `phase` must not throw. Needs a worker.
    void run(const std::function<void(int worker)>& phase,
             const std::function<void()>& while_waiting);

   private:
    void serve(int worker);
    void stop();

    std::mutex mutex_;
    std::condition_variable start_, finished_;
    const std::function<void(int)>* phase_ = nullptr;
    std::uint64_t generation_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    std::string start_failure_;
    std::vector<std::jthread> threads_;
};

}  // namespace chainhost
