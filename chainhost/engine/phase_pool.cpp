/*
 * Hands one phase at a time to a fixed set of threads and blocks the caller until the last has
 * finished it. The caller publishes the phase, a busy count and a new generation number under one
 * mutex; each worker wakes on the new number, runs the phase unlocked, then counts itself out.
 */
#include "chainhost/engine/phase_pool.hpp"

#include <chrono>
#include <system_error>

namespace chainhost {

std::jthread PhasePool::start_thread(std::function<void()> serve) {
    return std::jthread(std::move(serve));
}

PhasePool::PhasePool(int workers, const ThreadStarter& start) {
    threads_.reserve(std::size_t(workers));
    for (int w = 0; w < workers; ++w) {
        try {
            threads_.push_back(start([this, w] { serve(w); }));
        } catch (const std::system_error& error) {
            // The threads that did start wait for work: the pool is usable with them, and
            // stopping it (the destructor) ends them rather than waiting for ever.
            start_failure_ = error.code().message();
            if (start_failure_.empty()) start_failure_ = error.what();
            break;
        } catch (...) {
            // The destructor does not run when a constructor throws, so the started workers must
            // be told to stop here; otherwise joining them would wait for ever.
            stop();
            throw;
        }
    }
}

PhasePool::~PhasePool() { stop(); }

void PhasePool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    threads_.clear();  // joins
}

void PhasePool::run(const std::function<void(int)>& phase,
                    const std::function<void()>& while_waiting) {
    std::unique_lock lock(mutex_);
    phase_ = &phase;
    busy_ = int(threads_.size());
    ++generation_;
    start_.notify_all();
    while (!finished_.wait_for(lock, std::chrono::milliseconds(100), [&] { return busy_ == 0; })) {
        // Workers need the mutex to lower busy_, so a slow callback must not hold it.
        lock.unlock();
        while_waiting();
        lock.lock();
    }
}

void PhasePool::serve(int worker) {
    // Matches the initial generation_, so a thread that first gets here after run() has moved it
    // to 1 still takes that phase.
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const std::function<void(int)>* phase = phase_;
        lock.unlock();
        (*phase)(worker);
        lock.lock();
        if (--busy_ == 0) finished_.notify_all();
    }
}

}  // namespace chainhost
