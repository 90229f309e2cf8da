/*
 * Keeps one process-wide list of what to undo when an interrupt comes, and ends the process after
 * undoing it. One recursive mutex guards the list and doubles as the hold that keeps the clean-up
 * waiting. An interrupt is first recorded in `pending`, which needs no mutex, so that a thread
 * inside the hold or waiting for a child can see it. The clean-up then takes the mutex for good,
 * waits for the children to be gone and works through the list.
 */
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

// A path to remove, or a lock to release when `lock` is set. The pointer is not owned, so
// forget_on_interrupt must run before the FolderLock is destroyed.
struct Entry {
    std::filesystem::path path;
    FolderLock* lock = nullptr;
};

// The mutex is recursive because a thread inside hold_off_interrupts() still registers entries, as
// FolderLock's constructor does. The counters are atomic because they are read or changed while
// another thread holds the mutex.
struct Registry {
    std::recursive_mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::filesystem::path> committed;
    // Children being waited for; their waiters stop and reap them when an interrupt comes.
    std::atomic<int> children{0};
    std::atomic<int> pending{0};
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void erase_latest(std::vector<Entry>& entries, auto&& matches) {
    const auto found = std::find_if(entries.rbegin(), entries.rend(), matches);
    // next(found).base() is the forward iterator to the element `found` points at; found.base()
    // would be the one after it.
    if (found != entries.rend()) entries.erase(std::next(found).base());
}

std::string shown(const std::filesystem::path& folder) {
    std::filesystem::path preferred = folder;
    preferred.make_preferred();
    return decaychain::printable(utf8_of(preferred));
}

// Cleans up (the caller holds the registry) and says what the folders hold now.
[[noreturn]] void clean_up_and_exit(Registry& r, int signal, const std::string& undone) {
    // Nothing is removed while a child may still write into it.
    for (int running = r.children.load(); running != 0; running = r.children.load()) {
        // Sleeps until the count differs from `running`, then looks again, so two children going
        // one after the other are both waited for.
        r.children.wait(running);
    }
    for (auto entry = r.entries.rbegin(); entry != r.entries.rend(); ++entry) {
        if (entry->lock) {
            entry->lock->release();
        } else {
            remove_quietly(entry->path);
        }
    }
    std::string message = "\nchainhost: stopped by " + interrupt_name(signal);
    std::string committed;
    // Joins the folders as "A", "A and B" or "A, B and C".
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
    // The match is lexical, so the path must be spelled as it was registered; one that is not
    // there changes nothing.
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

int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const ::platform::ChildStreams& output) {
    Registry& r = registry();
    {
        // Counted before the clean-up can pass it by: an interrupt that has taken the hold
        // already ends the process here, before anything starts.
        std::lock_guard hold(r.mutex);
        ++r.children;
    }
    // Takes no lock: the clean-up holds the mutex while it waits for this count, so locking here
    // would hang both.
    const auto gone = [&r] {
        --r.children;
        r.children.notify_all();
    };
    ::platform::ChildRequest request;
    request.program = program;
    request.arguments = arguments;
    request.output = output;
    request.should_stop = [] { return interrupt_pending() != 0; };
    ::platform::ChildEnd end;
    try {
        end = ::platform::run_child(request);
    } catch (...) {
        gone();
        throw;
    }
    // Must come before interrupted(), whose clean-up would otherwise wait for this thread's own
    // count.
    gone();
    // Stopped for an interrupt: this thread goes no further than the clean-up.
    if (end.stopped) interrupted(interrupt_pending());
    return end.exited ? end.code : -1;
}

std::unique_lock<std::recursive_mutex> hold_off_interrupts() {
    return std::unique_lock(registry().mutex);
}

int interrupt_pending() { return registry().pending.load(); }

void interrupted(int signal) {
    Registry& r = registry();
    int none = 0;
    // The first signal is kept: if 2 is pending and 21 comes, `pending` stays 2, and the message
    // and exit status follow it. Set before the lock, or a commit inside the hold could not see
    // it.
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
