// The checks of what a plug-in does besides its rates: threads of its own, heap that grows
// with every call, files left in the host's working folder, and what a call costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "loader/plugin_library.hpp"
#include "rxnscheck/call_watch.hpp"
#include "rxnscheck/check_inputs.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/guarded_host.hpp"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef _WIN32
// The sanitizers replace malloc, and glibc's figures then count nothing: their own count of
// the bytes in use is there instead.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizers' own name for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace rxnscheck {
namespace {

#ifdef _WIN32
// Whether a thread began in ntdll.dll: the system's own thread pool, whose workers (the
// loader's among them, on Windows 10 and later) come and go with no plug-in asking.
bool started_in_ntdll(DWORD thread_id) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static const auto query = ntdll ? reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
                                          GetProcAddress(ntdll, "NtQueryInformationThread")))
                                    : nullptr;
    if (!query) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(ntdll);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const char*>(ntdll) + dos->e_lfanew);
    const auto base = reinterpret_cast<std::uintptr_t>(ntdll);
    const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id);
    if (!thread) return false;
    void* start = nullptr;
    constexpr int kThreadQuerySetWin32StartAddress = 9;
    const bool known =
        query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) >= 0;
    CloseHandle(thread);
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    return known && at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}
#endif

// The threads this process has now (on Windows, but for the system's thread-pool workers).
int thread_count() {
#ifdef _WIN32
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot list this process's threads");
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            !started_in_ntdll(entry.th32ThreadID))
            ++count;
    }
    CloseHandle(snapshot);
    return count;
#else
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)task;
        ++count;
    }
    return count;
#endif
}

// The bytes the process's heap allocator holds for its callers, or nothing where it cannot
// be told.
std::optional<std::uint64_t> heap_in_use() {
#ifdef _WIN32
    // Every heap of the process (the C run-time's and any a plug-in made with HeapCreate),
    // the busy blocks summed.
    std::vector<HANDLE> heaps(64);
    for (;;) {
        const DWORD count = GetProcessHeaps(DWORD(heaps.size()), heaps.data());
        if (count == 0) return std::nullopt;
        if (count <= heaps.size()) {
            heaps.resize(count);
            break;
        }
        heaps.resize(count);
    }
    std::uint64_t busy = 0;
    for (const HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return busy;
#else
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return std::uint64_t(info.uordblks) +
           std::uint64_t(info.hblkhd);  // small blocks and mapped ones
#endif
    return std::nullopt;
#endif
}

std::vector<std::unique_ptr<GuardedSpecies>> species_for(const Target& t, std::size_t count) {
    const std::vector<CallInputs> all = law_free_inputs(t);
    std::vector<std::unique_ptr<GuardedSpecies>> species;
    for (std::size_t n = 0; n < count; ++n) {
        species.push_back(std::make_unique<GuardedSpecies>(all[n * all.size() / count]));
    }
    return species;
}

// The calls a host makes in a run: every generated and hostile input and, for a plug-in that
// reads the cell, every cell of a grid.
void host_calls(rxns_fn rxns, const Target& t) {
    GuardedHost host(t.model, kCheckGrid);
    for (const auto& cases : {law_free_inputs(t), without_hung_inputs(hostile_inputs())}) {
        for (const CallInputs& c : cases) {
            decaychain::RxnsCall call = host.call_at(host.default_cell());
            const GuardedSpecies species(c);
            species.into(call);
            call_plugin(rxns, call);
        }
    }
    if (t.model != Model::fixed) first_cell_not_returning_0(rxns, host);
}

std::string threads_text(int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

Outcome check_threads(const Target& t) {
    const int before = thread_count();
    int after_calls = 0;
    {
        loader::PluginLibrary plugin(t.plugin);
        host_calls(plugin.rxns(), t);
        after_calls = thread_count();
        plugin.unload();
    }
    const int after_unload = thread_count();
    if (after_unload > before) {
        return fail("the plug-in started " + threads_text(after_unload - before) +
                    " of its own, still running after its calls and after it was unloaded (" +
                    std::to_string(before) + " before loading, " + std::to_string(after_calls) +
                    " after the calls, " + std::to_string(after_unload) +
                    " after unloading): a host's process gets threads it never asked for, running "
                    "code that an unload takes away");
    }
    if (after_calls > before) {
        return fail("the plug-in started " + threads_text(after_calls - before) +
                    " of its own, still running "
                    "after its calls (" +
                    std::to_string(before) + " before loading, " + std::to_string(after_calls) +
                    " after the calls; they ended at unload)");
    }
    return pass();
}

// Heap that grows in two windows of calls in a row, by more than a one-off allocation could,
// is held per call. Each window stops after kWindowCalls calls or kWindowTime, so that a slow
// plug-in is not held here for minutes.
constexpr int kWarmUpCalls = 1000, kWindowCalls = 25000;
constexpr auto kWindowTime = std::chrono::seconds(5);
constexpr std::uint64_t kOneOffBytes = 4096;

Outcome check_heap_growth(const Target& t) {
    if (!heap_in_use()) return skip("this C run-time does not say how much heap is in use");
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const auto species = species_for(t, 16);
    decaychain::RxnsCall call = host.call_at(host.default_cell());
    std::size_t next = 0;
    const auto calls = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + kWindowTime;
        int made = 0;
        for (; made < count && (made % 256 != 0 || std::chrono::steady_clock::now() < until);
             ++made) {
            species[next++ % species.size()]->into(call);
            call_plugin(plugin.rxns(), call);
        }
        return made;
    };
    calls(kWarmUpCalls);
    const std::uint64_t start = *heap_in_use();
    const int first = calls(kWindowCalls);
    const std::uint64_t middle = *heap_in_use();
    const int second = calls(kWindowCalls);
    const std::uint64_t end = *heap_in_use();
    if (middle > start && end > middle && end - start > kOneOffBytes) {
        const std::uint64_t grown = end - start;
        const int made = first + second;
        return fail(
            "the heap in use grew by " + std::to_string(grown) + " bytes over " +
            std::to_string(made) + " calls (" + std::to_string(grown / std::uint64_t(made)) +
            " bytes a call), in both halves of the run: memory allocated in a call and never "
            "freed, which a long model run grows without bound");
    }
    return pass();
}

// The calls a host makes, from load to unload; what appears meanwhile in the working folder,
// which is the check process's own and starts empty, is this check's finding, judged by the
// parent.
Outcome check_files(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    host_calls(plugin.rxns(), t);
    std::fflush(nullptr);
    plugin.unload();
    return pass();
}

// What a call costs, timed one call at a time over at most kTimedCalls calls or kTimedFor,
// whichever comes first, so a 5 ms call is known in well under a second.
constexpr int kTimedCalls = 2000;
constexpr auto kTimedFor = std::chrono::milliseconds(500);
constexpr double kSlowCallSeconds = 10e-6;

std::string duration_text(double seconds) {
    char text[48];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.3g ns", seconds * 1e9);
    return text;
}

Outcome check_call_cost(const Target& t) {
    loader::PluginLibrary plugin(t.plugin);
    GuardedHost host(t.model, kCheckGrid);
    const auto species = species_for(t, 16);
    decaychain::RxnsCall call = host.call_at(host.default_cell());
    // The first calls may set things up once (a latch): not what every call costs.
    for (int n = 0; n < 16; ++n) {
        species[std::size_t(n)]->into(call);
        call_plugin(plugin.rxns(), call);
    }
    using clock = std::chrono::steady_clock;
    std::vector<double> seconds;
    const auto until = clock::now() + kTimedFor;
    for (int n = 0; n < kTimedCalls && (n == 0 || clock::now() < until); ++n) {
        species[std::size_t(n) % species.size()]->into(call);
        const auto started = clock::now();
        call_plugin(plugin.rxns(), call);
        seconds.push_back(std::chrono::duration<double>(clock::now() - started).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(seconds.size() / 2),
                     seconds.end());
    const double median = seconds[seconds.size() / 2];
    const std::string measured = "a call takes " + duration_text(median) + " (median of " +
                                 std::to_string(seconds.size()) + " calls)";
    if (median > kSlowCallSeconds) {
        const double step = median * 1e6;  // seconds a step of a million cells
        char text[48];
        if (step >= 3600)
            std::snprintf(text, sizeof text, "%.3g hours", step / 3600);
        else if (step >= 60)
            std::snprintf(text, sizeof text, "%.3g minutes", step / 60);
        else
            std::snprintf(text, sizeof text, "%.3g s", step);
        return warn(measured + ", above the bound of 0.01 ms: a grid of a million cells spends " +
                    text + " a step in RXNS alone");
    }
    return {Status::pass, measured};
}

}  // namespace

std::vector<Check> side_effect_checks() {
    Check files{"files",
                "a file or folder left in the host's working folder, at load, in calls or at "
                "unload (every check runs in an empty folder of its own)",
                kEveryModel, check_files};
    files.judges_files = true;
    return {
        {"threads", "a thread of its own, still running after its calls or after unloading",
         kEveryModel, check_threads},
        {"heap-growth", "heap in use that grows with every call (memory never freed)", kEveryModel,
         check_heap_growth},
        files,
        {"call-cost", "what a call costs; a call slower than 0.01 ms (WARN)", kEveryModel,
         check_call_cost},
    };
}

}  // namespace rxnscheck
