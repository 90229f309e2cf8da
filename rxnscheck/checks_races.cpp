// Threads released together on a plug-in: the first calls of a fresh load (set-up done lazily
// and unguarded), and calls with different inputs at once (scratch state shared by threads).
// Every result is held to the bits the same call gives alone.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "contract/bits.hpp"
#include "contract/held_first_read.hpp"
#include "contract/held_first_write.hpp"
#include "contract/latch_race.hpp"
#include "contract/preempted_threads.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/held_latch.hpp"
#include "rxnscheck/prepared_call.hpp"

namespace rxnscheck {
namespace {

constexpr int kThreads = 16;

// Each thread's calls: inputs of its own and (cell, any) a cell of its own.
std::vector<std::vector<PreparedCall>> calls_per_thread(GuardedHost& host, int threads,
                                                        int per_thread) {
    std::vector<std::vector<PreparedCall>> calls(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        for (const CallInputs& c : distinct_inputs(per_thread, t)) {
            calls[std::size_t(t)].emplace_back(host, chain::cell_at_offset(t, kCheckGrid), c);
        }
    }
    return calls;
}

// The first result that differs from its call alone, as each thread records it.
struct Mismatch {
    int thread = 0;
    long long call = 0;
    PerSpecies got{}, alone{};
    std::string inputs;
};

class FirstMismatch {
   public:
    void add(Mismatch m) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!first_) first_ = std::move(m);
    }
    const std::optional<Mismatch>& first() const { return first_; }

   private:
    std::mutex mutex_;
    std::optional<Mismatch> first_;
};

std::string describe(const Mismatch& m) {
    return "thread " + std::to_string(m.thread + 1) + ", call " + std::to_string(m.call) + ", " +
           m.inputs + ": got " + describe_rates(m.got) + ", alone " + describe_rates(m.alone);
}

// Serial results, from a load of their own.
std::vector<std::vector<PerSpecies>> alone(const Target& t,
                                           std::vector<std::vector<PreparedCall>>& calls) {
    loader::PluginLibrary plugin(t.plugin);
    std::vector<std::vector<PerSpecies>> rates(calls.size());
    for (std::size_t n = 0; n < calls.size(); ++n) {
        for (PreparedCall& call : calls[n]) rates[n].push_back(call.call(plugin.rxns()));
    }
    return rates;
}

// How a race of first calls is met: by chance, or with the first reader of host_constants (a
// latch's copy) or the first writer of the plug-in's own data (a lazy set-up's flag) held there
// until the others have made their calls.
enum class Held { by_chance, first_read, first_write };

// The plug-in's writable data made read-only for one round, and writable again after it.
class ArmedWrites {
   public:
    ArmedWrites(contract::HeldFirstWrite* held, const loader::PluginLibrary& plugin, int threads)
        : held_(held) {
        if (held_) held_->arm(contract::writable_pages(plugin.native_handle()), threads);
    }
    ~ArmedWrites() {
        if (held_) held_->disarm();
    }
    ArmedWrites(const ArmedWrites&) = delete;
    ArmedWrites& operator=(const ArmedWrites&) = delete;

   private:
    contract::HeldFirstWrite* held_;
};

// Fresh loads, on each `threads` threads making their first calls together: a plug-in that
// sets up its constants on the first call, or a latch claimed before its set is copied, gives
// some thread other bits. Held, that race is met on every load, on any number of cores; by
// chance, the threads are staggered so that over many loads some thread lands in whatever gap
// the first one leaves.
std::optional<Outcome> race_first_calls(const Target& t, int loads, int threads, Held how) {
    constexpr int kCallsEach = 4;
    GuardedHost host(t.model, kCheckGrid);
    std::vector<std::vector<PreparedCall>> calls = calls_per_thread(host, threads, kCallsEach);
    const std::vector<std::vector<PerSpecies>> expected = alone(t, calls);
    std::optional<contract::HeldFirstRead> read_held;
    std::optional<contract::HeldFirstWrite> write_held;
    if (how == Held::first_read) {
        read_held.emplace(std::vector<std::vector<double>>(
                              std::size_t(threads),
                              std::vector<double>(kHostConstants.begin(), kHostConstants.end())),
                          kLongestHold);
        for (int n = 0; n < threads; ++n) {
            watch_array("host_constants (a first call)", read_held->values(std::size_t(n)),
                        5 * sizeof(double), true);
            calls[std::size_t(n)][0].call_host_constants(read_held->values(std::size_t(n)));
        }
    } else if (how == Held::first_write) {
        write_held.emplace(kLongestHold);
    }
    contract::ThreadTeam team(threads);
    for (int load = 0; load < loads; ++load) {
        loader::PluginLibrary plugin(t.plugin);
        if (read_held) read_held->arm(threads);
        FirstMismatch wrong;
        {
            const ArmedWrites armed(write_held ? &*write_held : nullptr, plugin, threads);
            team.run_released_together([&](int thread) {
                if (how == Held::by_chance) contract::busy_steps(thread * (load * 7 % 48));
                auto& mine = calls[std::size_t(thread)];
                for (std::size_t n = 0; n < mine.size(); ++n) {
                    const PerSpecies got = mine[n].call(plugin.rxns());
                    if (n == 0 && read_held) read_held->finished();
                    if (n == 0 && write_held) write_held->finished();
                    if (!contract::same_bits(expected[std::size_t(thread)][n], got)) {
                        wrong.add({thread, static_cast<long long>(n) + 1, got,
                                   expected[std::size_t(thread)][n], mine[n].describe()});
                    }
                }
            });
        }
        if (wrong.first()) {
            const char* held_where =
                how == Held::first_read    ? ", the first to read host_constants held there"
                : how == Held::first_write ? ", the first to write the plug-in's own data held "
                                             "just after that write"
                                           : "";
            return fail("load " + std::to_string(load + 1) + " of " + std::to_string(loads) + ": " +
                        std::to_string(threads) +
                        " threads made their first calls at once, each with inputs" +
                        (t.model == Model::fixed ? "" : " and a cell") + " of its own" +
                        held_where + "; " + describe(*wrong.first()) +
                        " (set-up on the first call not guarded)");
        }
    }
    return std::nullopt;
}

// A latch of host_constants, held to its race; set-up of constants of the plug-in's own, held
// at its first write to its own data; then, by chance, set-up whose first write is elsewhere
// (in its C runtime's data, say).
Outcome check_first_call(const Target& t) {
    if (t.model != Model::fixed) {
        if (auto found = race_first_calls(t, kRacingLoads, kRacingThreads, Held::first_read))
            return *found;
    }
    if (t.model != Model::cell) {
        if (auto found = race_first_calls(t, kRacingLoads, kRacingThreads, Held::first_write))
            return *found;
        if (auto found =
                race_first_calls(t, 100, contract::threads_that_meet(kThreads), Held::by_chance))
            return *found;
    }
    return pass();
}

// A thread held every 100-300 us, for 50-200 us: some 1500 holds in the calling time, each
// (on one core) a stop at a point of a call that nothing chose while other threads call.
constexpr contract::PreemptedThreads::Timing kPreemption{
    std::chrono::microseconds(100), std::chrono::microseconds(300), std::chrono::microseconds(50),
    std::chrono::microseconds(200)};
constexpr std::uint64_t kPreemptionSeed = 0x5eed0f7a11ed;

// One load, 16 threads released together, each calling with inputs of its own over and over.
Outcome check_concurrent_calls(const Target& t) {
    constexpr int kPerThread = 16, kRounds = 128;
    constexpr auto kCallingTime = std::chrono::milliseconds(300);
    GuardedHost host(t.model, kCheckGrid);
    std::vector<std::vector<PreparedCall>> calls = calls_per_thread(host, kThreads, kPerThread);
    loader::PluginLibrary plugin(t.plugin);
    // Alone, in this load, after a first call (the latch of a cell-model plug-in) is made.
    calls[0][0].call(plugin.rxns());
    std::vector<std::vector<PerSpecies>> expected(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        for (PreparedCall& call : calls[std::size_t(thread)])
            expected[std::size_t(thread)].push_back(call.call(plugin.rxns()));
    }
    FirstMismatch wrong;
    std::atomic<bool> found{false};
    // Calls go on for a while, not for a count, and meanwhile one thread after another is held
    // where it is, mid-call or not, while the others call: on a machine whose cores are busy, or
    // that has one, threads would otherwise meet only where the system happens to switch
    // between them in the middle of a call, a few dozen times in the whole run.
    // On Windows a thread is held only where it stands in the plug-in's own code; under Wine
    // that makes no more meetings on a busy core than the system's own switches (the
    // controller cannot take the core from the others there).
    std::optional<contract::PreemptedThreads> preempted;
    preempted.emplace(kThreads, kPreemption, kPreemptionSeed, plugin.native_handle());
    const auto until = std::chrono::steady_clock::now() + kCallingTime;
    contract::run_released_together(kThreads, [&](int thread) {
        std::optional<contract::PreemptedThreads::Enrolment> enrolled;
        if (preempted) enrolled.emplace(*preempted, thread);
        auto& mine = calls[std::size_t(thread)];
        long long made = 0;
        for (int round = 0; !found.load(std::memory_order_relaxed) &&
                            (round < kRounds || std::chrono::steady_clock::now() < until);
             ++round) {
            for (std::size_t n = 0; n < mine.size(); ++n) {
                if (preempted) preempted->calling(thread);
                const PerSpecies got = mine[n].call(plugin.rxns());
                if (preempted) preempted->called(thread);
                ++made;
                if (!contract::same_bits(expected[std::size_t(thread)][n], got)) {
                    wrong.add(
                        {thread, made, got, expected[std::size_t(thread)][n], mine[n].describe()});
                    found = true;
                    return;
                }
            }
        }
    });
    if (preempted) preempted->stop();
    if (!wrong.first()) return pass();
    return fail(std::to_string(kThreads) + " threads calling at once, each with inputs" +
                (t.model == Model::fixed ? "" : " and a cell") + " of its own; " +
                describe(*wrong.first()) + " (intermediate results kept where threads share them)");
}

}  // namespace

static_assert(kRacingLoads == 8 && kRacingThreads == 4, "--list says 8 loads of 4 threads");

std::vector<Check> race_checks() {
    return {
        {"first-call",
         "set-up on the first call that is not thread-safe: fresh loads, on each "
         "threads making their first calls at once with inputs (and cells) of their "
         "own, every result held to its bits alone (cell, any: 8 loads of 4 threads, the "
         "first to read its host_constants held there until the others have made their "
         "calls; fixed, any: 8 loads of 4 threads, the first to write the plug-in's own "
         "data held just after that write until the others have made their calls, then "
         "100 loads of up to 16 threads)",
         kEveryModel, check_first_call},
        {"concurrent-calls",
         "scratch state shared by threads: 16 threads calling at once for 0.3 s, each "
         "with inputs (and a cell) of its own, one after another held where it is for "
         "50-200 us every 100-300 us while the others call (on Windows only where it stands "
         "in the plug-in's code, for a millisecond or more), every result held to its bits "
         "alone",
         kEveryModel, check_concurrent_calls},
    };
}

}  // namespace rxnscheck
