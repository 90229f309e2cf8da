#include "chainhost/app/platform/interrupt_cleanup.hpp"

#include <algorithm>
#include <vector>

#include "chainhost/app/platform/exclusive_file.hpp"

namespace chainhost::platform {
namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::vector<std::filesystem::path> paths;
    std::intptr_t child = 0;
    bool has_child = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void remove_on_interrupt(const std::filesystem::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.paths.push_back(path);
}

void keep_on_interrupt(const std::filesystem::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = std::find(r.paths.rbegin(), r.paths.rend(), path);
    if (found != r.paths.rend()) r.paths.erase(std::next(found).base());
}

void stop_on_interrupt(std::intptr_t child) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.child = child;
    r.has_child = true;
}

void forget_child() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.has_child = false;
}

std::unique_lock<std::recursive_mutex> hold_off_interrupts() { return std::unique_lock(registry().mutex); }

void clean_up_after_interrupt() noexcept {
    Registry& r = registry();
    r.mutex.lock();  // never released: the process ends after this
    if (r.has_child) stop_child(r.child);
    for (auto path = r.paths.rbegin(); path != r.paths.rend(); ++path) remove_quietly(*path);
}

}  // namespace chainhost::platform
