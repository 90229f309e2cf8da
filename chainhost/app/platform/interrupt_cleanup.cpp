#include "chainhost/app/platform/interrupt_cleanup.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/exclusive_file.hpp"
#include "chainhost/app/platform/folder_lock.hpp"
#include "platform/utf8.hpp"
#include "decaychain/terminal_text.hpp"

namespace chainhost::platform {
using ::platform::remove_quietly;
using ::platform::utf8_of;

namespace {

struct Entry {
    std::filesystem::path path;
    FolderLock* lock = nullptr;
};

struct Registry {
    std::recursive_mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::filesystem::path> committed;
    std::intptr_t child = 0;
    bool has_child = false;
    std::atomic<int> pending{0};
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void erase_latest(std::vector<Entry>& entries, auto&& matches) {
    const auto found = std::find_if(entries.rbegin(), entries.rend(), matches);
    if (found != entries.rend()) entries.erase(std::next(found).base());
}

std::string shown(const std::filesystem::path& folder) {
    std::filesystem::path preferred = folder;
    preferred.make_preferred();
    return decaychain::printable(utf8_of(preferred));
}

// Cleans up (the caller holds the registry) and says what the folders hold now.
[[noreturn]] void clean_up_and_exit(Registry& r, int signal, const std::string& undone) {
    if (r.has_child) stop_child(r.child);
    for (auto entry = r.entries.rbegin(); entry != r.entries.rend(); ++entry) {
        if (entry->lock) {
            entry->lock->release();
        } else {
            remove_quietly(entry->path);
        }
    }
    std::string message = "\nchainhost: stopped by " + interrupt_name(signal);
    std::string committed;
    for (std::size_t n = 0; n < r.committed.size(); ++n) {
        committed += (n == 0                        ? ""
                      : n + 1 == r.committed.size() ? " and "
                                                    : ", ") +
                     shown(r.committed[n]);
    }
    const char* const hold = r.committed.size() == 1 ? " holds" : " hold";
    if (undone.empty()) {
        message += "; this run's files are removed, earlier outputs untouched";
        if (!committed.empty()) {
            message += " except in " + committed + ", which" + hold +
                       " this run's new outputs (committed before the signal)";
        }
    } else {
        message += " " + undone + "; this run's files are removed";
        if (!committed.empty()) {
            message +=
                "; " + committed + hold + " this run's new outputs (committed before the signal)";
        }
    }
    exit_after_interrupt(signal, message + "\n");
}

}  // namespace

void remove_on_interrupt(const std::filesystem::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back({path, nullptr});
}

void keep_on_interrupt(const std::filesystem::path& path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    erase_latest(r.entries, [&](const Entry& e) { return !e.lock && e.path == path; });
}

void release_on_interrupt(FolderLock& folder_lock) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back({{}, &folder_lock});
}

void forget_on_interrupt(FolderLock& folder_lock) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    erase_latest(r.entries, [&](const Entry& e) { return e.lock == &folder_lock; });
}

void note_committed(const std::filesystem::path& folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (std::find(r.committed.begin(), r.committed.end(), folder) == r.committed.end()) {
        r.committed.push_back(folder);
    }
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

std::unique_lock<std::recursive_mutex> hold_off_interrupts() {
    return std::unique_lock(registry().mutex);
}

int interrupt_pending() { return registry().pending.load(); }

void interrupted(int signal) {
    Registry& r = registry();
    int none = 0;
    r.pending.compare_exchange_strong(none, signal);
    r.mutex.lock();  // never released: the process ends after this
    clean_up_and_exit(r, r.pending.load(), {});
}

void stop_for_interrupt(const std::string& undone) {
    Registry& r = registry();
    r.mutex.lock();  // held already (recursive); never released
    clean_up_and_exit(r, r.pending.load(), undone);
}

}  // namespace chainhost::platform
