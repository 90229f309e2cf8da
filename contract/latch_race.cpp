#include "contract/latch_race.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace contract {
namespace {

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void run_released_together(int threads, const std::function<void(int)>& body) {
    // Threads spin without yielding once they have arrived, so the last one's arrival
    // releases them all within the time a cache line takes to travel; a thread that has spun
    // long (more threads than free cores) yields, so the gate still opens on a busy machine.
    std::atomic<int> arrived{0};
    std::vector<std::thread> running;
    running.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            arrived.fetch_add(1);
            for (long spins = 0; arrived.load(std::memory_order_acquire) < threads; ++spins) {
                if (spins < 20000) spin_pause();
                else std::this_thread::yield();
            }
            body(t);
        });
    }
    for (std::thread& thread : running) thread.join();
}

}  // namespace contract
