#include "contract/latch_race.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace contract {

void run_released_together(int threads, const std::function<void(int)>& body) {
    std::atomic<int> arrived{0};
    std::vector<std::thread> running;
    running.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            arrived.fetch_add(1);
            while (arrived.load() < threads) std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread& thread : running) thread.join();
}

}  // namespace contract
