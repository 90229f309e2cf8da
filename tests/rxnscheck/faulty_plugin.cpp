// A plug-in with one fault, chosen by the FAULT_* macro it is built with: the fixtures that
// prove each rxnscheck check catches what it names. Without a cell fault it is fixedchain;
// with one it is cellchain (the latch faults and 32-bit offsets).
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chain/cell_values.hpp"
#include "chain/chain_rates.hpp"
#include "decaychain/rxns.h"
#include "fixedchain/builtin_constants.hpp"

// The cdecl fault is a routine of another name (rxns.h declares RXNS __stdcall), exported
// under the contract's names by the module-definition file.
#if defined(FAULT_CDECL)
#define FIXTURE_CALL
#define FIXTURE_NAME cdecl_rxns
#else
#define FIXTURE_CALL RXNS_CALL
#define FIXTURE_NAME RXNS
#endif

#if defined(FAULT_CONTROL_CHARACTER_EXPORT)
// One more export, named with what a terminal acts on: ESC [2J (clear the screen) and the C1
// control CSI (U+009B, two bytes in UTF-8) before "6n" (report the cursor). The name
// reaches rxnscheck only from the file. The compiler would write such a name into its
// assembly unquoted, so on ELF it is a word of data defined in assembly, the name quoted; on
// Windows the module-definition file exports this routine under it.
#if defined(_WIN32)
extern "C" int control_character_export() { return 0; }
#else
#define HOSTILE_NAME             \
    "\"hostile_\x1b[2J_\xc2\x9b" \
    "6n\""
__asm__(
    ".pushsection .rodata\n"
    ".globl " HOSTILE_NAME
    "\n"
    ".type " HOSTILE_NAME
    ", @object\n"
    ".size " HOSTILE_NAME ", 4\n" HOSTILE_NAME
    ": .long 0\n"
    ".popsection\n");
#endif
#endif

#if defined(FAULT_FTZ_CONSTRUCTOR)
__attribute__((constructor)) static void set_flush_to_zero() {
    unsigned mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8040;  // flush-to-zero and denormals-are-zero
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}
#endif

// Code of its own at load: a constructor (ELF: one more .init_array entry than an empty
// module) or a TLS callback (PE: one more than an empty DLL's two).
#if defined(FAULT_CONSTRUCTOR)
volatile int g_constructed;
__attribute__((constructor)) static void construct_at_load() { g_constructed = 1; }
#endif
#if defined(FAULT_TLS_CALLBACK)
#include <windows.h>
static void NTAPI own_tls_callback(PVOID, DWORD, PVOID) {}
// Between the run-time's .CRT$XLA and .CRT$XLZ markers, so the loader calls it.
__attribute__((section(".CRT$XLB"), used)) static PIMAGE_TLS_CALLBACK fixture_tls_callback =
    own_tls_callback;
#endif

// A thread of its own, started by the first call and blocked for good in the system (never
// returning into this library's code, which would be gone after an unload).
#if defined(FAULT_STARTS_THREAD)
#if defined(_WIN32)
#include <windows.h>
static DWORD WINAPI blocked_thread(LPVOID) {
    Sleep(INFINITE);
    return 0;
}
static void start_own_thread() {
    CloseHandle(CreateThread(nullptr, 0, blocked_thread, nullptr, 0, nullptr));
}
#else
#include <pthread.h>
#include <unistd.h>
static void* blocked_thread(void*) {
    for (;;) pause();
}
static void start_own_thread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, blocked_thread, nullptr) == 0) pthread_detach(thread);
}
#endif
#endif

#if defined(FAULT_NEEDS_MISSING_LIBRARY)
extern "C" int missing_dependency_value();
#endif

namespace {

#if defined(FAULT_THREAD_LOCAL_SCRATCH)
// Not a fault: scratch space per thread, which on ELF binds __tls_get_addr from the dynamic
// loader (a DT_NEEDED entry every process already has loaded).
thread_local double t_scratch[4];
#endif

#if defined(FAULT_NO_LATCH) || defined(FAULT_RACY_LATCH) || defined(FAULT_32BIT_OFFSETS) || \
    defined(FAULT_RETURNS_1_AT_ONE_CELL) || defined(FAULT_UNSIGNED_32BIT_OFFSETS) ||        \
    defined(FAULT_CACHES_CELL_VALUES) || defined(FAULT_CLAMPS_NEGATIVE_CELL_VALUE) ||       \
    defined(FAULT_LATCH_FLAG_FIRST)
#define FIXTURE_CELL 1
#if !defined(FAULT_NO_LATCH)
volatile double g_latched[5];
std::atomic<int> g_latch{0};
#endif
#endif

chain::ChainConstants constants_for(const double* host_constants, const std::int32_t* i,
                                    const std::int32_t* j, const std::int32_t* k,
                                    const std::int32_t* n3, const std::int32_t* n2,
                                    const std::int32_t* n1, const double* cell_values) {
#ifdef FIXTURE_CELL
#if defined(FAULT_NO_LATCH)
    const double* h = host_constants;  // read on every call
#elif defined(FAULT_RACY_LATCH)
    // Claims the latch before the copy is done: a racing first call computes with zeros or
    // a half-copied set.
    if (g_latch.exchange(1) == 0) {
        for (int n = 0; n < 5; ++n) {
            for (int spin = 0; spin < 2000000; ++spin) __asm__ volatile("");
            g_latched[n] = host_constants[n];
        }
    }
    double h[5];
    for (int n = 0; n < 5; ++n) h[n] = g_latched[n];
#elif defined(FAULT_LATCH_FLAG_FIRST)
    // The flag set before the copy, with nothing to widen the gap: a call that comes in
    // between computes with zeros.
    if (g_latch.exchange(1) == 0) {
        for (int n = 0; n < 5; ++n) g_latched[n] = host_constants[n];
    }
    const volatile double* h = g_latched;
#else
    int expected = 0;
    if (g_latch.compare_exchange_strong(expected, 1)) {
        for (int n = 0; n < 5; ++n) g_latched[n] = host_constants[n];
        g_latch.store(2);
    }
    while (g_latch.load() != 2) {}
    const volatile double* h = g_latched;
#endif
#if defined(FAULT_32BIT_OFFSETS)
    const std::int32_t offset = (*i - 1) + *n1 * ((*j - 1) + *n2 * (*k - 1));
    const std::int32_t block = *n1 * *n2 * *n3;
    const double* k3 = cell_values + offset;
    const double* k4 = cell_values + offset + block;
#elif defined(FAULT_UNSIGNED_32BIT_OFFSETS)
    // Right up to 2^32 cells, wrapped past them.
    const std::uint32_t offset =
        std::uint32_t(*i - 1) +
        std::uint32_t(*n1) * (std::uint32_t(*j - 1) + std::uint32_t(*n2) * std::uint32_t(*k - 1));
    const std::uint32_t block = std::uint32_t(*n1) * std::uint32_t(*n2) * std::uint32_t(*n3);
    const double* k3 = cell_values + offset;
    const double* k4 = cell_values + std::uint64_t(offset) + block;
#elif defined(FAULT_CACHES_CELL_VALUES)
    // A cell's values read once and kept, as if they never changed.
    static double cached[2][64];
    static bool seen[64];
    const chain::GridExtents grid{*n1, *n2, *n3};
    const std::int64_t at = chain::cell_value_offset({*i, *j, *k}, grid);
    const double* k3 = cell_values + at;
    const double* k4 = k3 + chain::cell_value_block(grid);
    if (at < 64) {
        if (!seen[at]) cached[0][at] = *k3, cached[1][at] = *k4, seen[at] = true;
        k3 = &cached[0][at];
        k4 = &cached[1][at];
    }
#else
    const chain::GridExtents grid{*n1, *n2, *n3};
    const double* k3 = cell_values + chain::cell_value_offset({*i, *j, *k}, grid);
    const double* k4 = k3 + chain::cell_value_block(grid);
#endif
#if defined(FAULT_CLAMPS_NEGATIVE_CELL_VALUE)
    // A negative rate constant "repaired" where it lies, in the host's array.
    if (*k3 < 0) *const_cast<double*>(k3) = 0;
#endif
    return {h[0], h[1], *k3, *k4, h[2], h[3], h[4]};
#else
    (void)i, (void)j, (void)k, (void)n3, (void)n2, (void)n1, (void)cell_values;
#if defined(FAULT_HOST_CONSTANTS_WHEN_GIVEN)
    // The host's constants "when it is there": every real host passes an array.
    if (host_constants) {
        return {host_constants[0],
                host_constants[1],
                fixedchain::kBuiltinConstants.k3,
                fixedchain::kBuiltinConstants.k4,
                host_constants[2],
                host_constants[3],
                host_constants[4]};
    }
#elif defined(FAULT_LAZY_CONSTANTS)
    // Set up on the first call, the flag first: a call that comes in between computes with
    // zeros.
    static std::atomic<bool> ready{false};
    static volatile double lazy[7];
    if (!ready.exchange(true)) {
        const auto& b = fixedchain::kBuiltinConstants;
        const double all[7] = {b.k1, b.k2, b.k3, b.k4, b.y2, b.y3, b.y4};
        for (int n = 0; n < 7; ++n) lazy[n] = all[n];
    }
    return {lazy[0], lazy[1], lazy[2], lazy[3], lazy[4], lazy[5], lazy[6]};
#elif defined(FAULT_LAZY_CONSTANTS_LOCKED)
    // Set up on the first call under a lock, the flag read and set inside it: sound, a call
    // that comes in between waits for it. (A spin lock: nothing of the C++ runtime is linked
    // in, whose start-up would allocate on every load.)
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    static bool ready = false;
    static double lazy[7];
    while (busy.test_and_set(std::memory_order_acquire)) {}
    if (!ready) {
        const auto& b = fixedchain::kBuiltinConstants;
        const double all[7] = {b.k1, b.k2, b.k3, b.k4, b.y2, b.y3, b.y4};
        for (int n = 0; n < 7; ++n) lazy[n] = all[n];
        ready = true;
    }
    const chain::ChainConstants c{lazy[0], lazy[1], lazy[2], lazy[3], lazy[4], lazy[5], lazy[6]};
    busy.clear(std::memory_order_release);
    return c;
#endif
    (void)host_constants;
    return fixedchain::kBuiltinConstants;
#endif
}

#if defined(FAULT_SHARED_SCRATCH)
// Intermediate results in one buffer for every call, whatever thread makes it.
volatile double g_scratch[4];
#endif

}  // namespace

extern "C" RXNS_EXPORT int32_t FIXTURE_CALL FIXTURE_NAME(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)host_arg_8, (void)host_arg_9;
#if defined(FAULT_SUBSTEPS_FROM_HOST_ARG_1)
    // host_arg_1 taken for a number of substeps "when the host gives one".
    const double substeps = host_arg_1 && *host_arg_1 > 0 ? double(*host_arg_1) : 1.0;
#endif
    chain::ChainConstants k =
        constants_for(host_constants, cell_index_1, cell_index_2, cell_index_3, grid_extent_3,
                      grid_extent_2, grid_extent_1, cell_values);
#if defined(FAULT_PRINTS)
    // A message on each stream, once per load; the escape sequence would recolour a terminal.
    static std::atomic<bool> printed{false};
    if (!printed.exchange(true)) {
        std::printf("\x1b[31mRXNS called\x1b[0m\nsecond line\n");
        std::fprintf(stderr, "rxns: note\r\n");
    }
#endif
#if defined(FAULT_STARTS_THREAD)
    static std::atomic<bool> started{false};
    if (!started.exchange(true)) start_own_thread();
#endif
#if defined(FAULT_LEAKS_PER_CALL)
    // 40 bytes a call that are never freed (the block's address kept where the compiler
    // cannot see it unread).
    void* block = std::malloc(40);
    __asm__ volatile("" : : "r"(block) : "memory");
#endif
#if defined(FAULT_WRITES_FILE)
    // A debugging log left in the host's working folder, once per load.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        if (std::FILE* log = std::fopen("rxns_debug.log", "w")) {
            std::fputs("first call\n", log);
            std::fclose(log);
        }
    }
#endif
#if defined(FAULT_SLOW_CALL)
    // 5 ms a call: right rates, but a grid of a million cells takes over an hour a step.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < until) {}
#endif
#if defined(FAULT_NEEDS_MISSING_LIBRARY)
    if (missing_dependency_value() != 0) return 2;
#endif
#if defined(FAULT_CRASH_ON_NAN)
    if (std::isnan(amounts[0])) *static_cast<volatile int*>(nullptr) = 1;
#endif
#if defined(FAULT_DRIFTS_AFTER_65536_CALLS)
    // A counter of calls that changes the arithmetic once it passes 2^16.
    static std::atomic<std::uint32_t> calls{0};
    if (calls.fetch_add(1) >= 65536) k.k1 = std::nextafter(k.k1, 1.0);
#endif
#if defined(FAULT_PRINTS_EVERY_65536_CALLS)
    static std::atomic<std::uint32_t> calls{0};
    if ((calls.fetch_add(1) + 1) % 65536 == 0)
        std::fprintf(stderr, "rxns: %u calls\n", unsigned(calls.load()));
#endif
#if defined(FAULT_ROUNDING_AFTER_NEGATIVE_AMOUNT) || \
    defined(FAULT_X87_PRECISION_AFTER_NEGATIVE_AMOUNT)
    if (amounts[0] < 0 && std::isfinite(amounts[0])) {
#if defined(FAULT_ROUNDING_AFTER_NEGATIVE_AMOUNT)
        // Rounding toward zero set for a branch of its own, never put back.
        unsigned mxcsr = 0;
        __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
        mxcsr = (mxcsr & ~0x6000u) | 0x6000u;
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
        // x87 precision cut to 24 bits, never put back.
        unsigned short cw = 0;
        __asm__ volatile("fnstcw %0" : "=m"(cw));
        cw = static_cast<unsigned short>(cw & ~0x0300u);
        __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
    }
#endif
#if defined(FAULT_HANG_ON_ZERO_DIVISOR)
    if (divisors[0] == 0)
        for (volatile int forever = 0; forever == 0;) {}
#endif
#if defined(FAULT_EARLY_STORE)
    // Each rate stored as soon as it is known, its parent's amount read again afterwards.
    const double d[4] = {divisors[0], divisors[1], divisors[2], divisors[3]};
    rates[0] = -(amounts[0] * k.k1 / d[0]);
    rates[1] = (amounts[0] * k.k1 * k.y2 - amounts[1] * k.k2) / d[1];
    rates[2] = (amounts[1] * k.k2 * k.y3 - amounts[2] * k.k3) / d[2];
    rates[3] = (amounts[2] * k.k3 * k.y4 - amounts[3] * k.k4) / d[3];
    return 0;
#else
    const chain::SpeciesValues c{amounts[0], amounts[1], amounts[2], amounts[3]};
#if defined(FAULT_READS_ENTRY_5)
    const volatile double fifth = amounts[4];
    (void)fifth;
#endif
#if defined(FAULT_READS_ENTRY_0)
    const volatile double before = amounts[-1];  // amounts(0): an index counted from 0
    (void)before;
#endif
    const chain::SpeciesValues dv{divisors[0], divisors[1], divisors[2], divisors[3]};
#if defined(FAULT_SHARED_SCRATCH)
    g_scratch[0] = c.s1 * k.k1;
    g_scratch[1] = c.s2 * k.k2;
    g_scratch[2] = c.s3 * k.k3;
    g_scratch[3] = c.s4 * k.k4;
    const chain::SpeciesValues r{
        -(g_scratch[0] / dv.s1), (g_scratch[0] * k.y2 - g_scratch[1]) / dv.s2,
        (g_scratch[1] * k.y3 - g_scratch[2]) / dv.s3, (g_scratch[2] * k.y4 - g_scratch[3]) / dv.s4};
#elif defined(FAULT_RECIPROCAL_IN_ONE_DECADE)
    // Division by a multiplication with the reciprocal, only for divisors from 1e3 to 1e4.
    const double l1 = c.s1 * k.k1, l2 = c.s2 * k.k2, l3 = c.s3 * k.k3, l4 = c.s4 * k.k4;
    const double n[4] = {l1, l1 * k.y2 - l2, l2 * k.y3 - l3, l3 * k.y4 - l4};
    const double d[4] = {dv.s1, dv.s2, dv.s3, dv.s4};
    double q[4];
    for (int m = 0; m < 4; ++m) {
        const double magnitude = std::fabs(d[m]);
        q[m] = magnitude >= 1e3 && magnitude < 1e4 ? n[m] * (1.0 / d[m]) : n[m] / d[m];
    }
    const chain::SpeciesValues r{-q[0], q[1], q[2], q[3]};
#elif defined(FAULT_EXTENDED_DIVISION)
    // Each division done in x87 extended precision, then rounded to double: twice rounded.
    const double l1 = c.s1 * k.k1, l2 = c.s2 * k.k2, l3 = c.s3 * k.k3, l4 = c.s4 * k.k4;
    const auto divided = [](double n, double d) { return double(static_cast<long double>(n) / d); };
    const chain::SpeciesValues r{-divided(l1, dv.s1), divided(l1 * k.y2 - l2, dv.s2),
                                 divided(l2 * k.y3 - l3, dv.s3), divided(l3 * k.y4 - l4, dv.s4)};
#elif defined(FAULT_FUSED_MULTIPLY_ADD)
    const double l1 = c.s1 * k.k1, l2 = c.s2 * k.k2, l3 = c.s3 * k.k3, l4 = c.s4 * k.k4;
    const chain::SpeciesValues r{-(l1 / dv.s1), std::fma(l1, k.y2, -l2) / dv.s2,
                                 std::fma(l2, k.y3, -l3) / dv.s3, std::fma(l3, k.y4, -l4) / dv.s4};
#else
    const chain::SpeciesValues r = chain::compute_chain_rates(k, c, dv);
#endif
#if defined(FAULT_THREAD_LOCAL_SCRATCH)
    t_scratch[0] = r.s1, t_scratch[1] = r.s2, t_scratch[2] = r.s3, t_scratch[3] = r.s4;
    for (int n = 0; n < 4; ++n) rates[n] = t_scratch[n];
#else
    rates[0] = r.s1;
    rates[1] = r.s2;
    rates[2] = r.s3;
    rates[3] = r.s4;
#endif
#if defined(FAULT_SUBSTEPS_FROM_HOST_ARG_1)
    for (int n = 0; n < 4; ++n) rates[n] /= substeps;
#endif
#if defined(FAULT_ONE_BIT)
    // fixedchain but for the lowest bit of rate 4 in one call: amounts 1, 2, 3, 4 and every
    // divisor 3.75.
    if (c.s1 == 1 && c.s2 == 2 && c.s3 == 3 && c.s4 == 4 && dv.s1 == 3.75 && dv.s2 == 3.75 &&
        dv.s3 == 3.75 && dv.s4 == 3.75) {
        rates[3] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(r.s4) ^ 1);
    }
#endif
#if defined(FAULT_WRITES_ENTRY_5)
    rates[4] = 0;
#endif
#if defined(FAULT_WRITES_ENTRY_0)
    rates[-1] = 0;  // rates(0): an index counted from 0 where the host counts from 1
#endif
#if defined(FAULT_RETURNS_1)
    return 1;
#elif defined(FAULT_RETURNS_1_AT_ONE_CELL)
    // Right rates everywhere, but 1 from one cell that is neither (1, 1, 1) nor the one most
    // checks call.
    return *cell_index_1 == 3 && *cell_index_2 == 2 && *cell_index_3 == 2 ? 1 : 0;
#else
    return 0;
#endif
#endif
}
