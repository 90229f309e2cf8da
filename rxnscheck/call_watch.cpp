/*
 * Leaves a trace of each plug-in call that outlives the process making it, and undoes changes the
 * call makes to the floating-point control words. The parent fills a file with zeros, the child
 * maps it, and each calling thread marks its own slot busy for the length of a call. After a
 * timeout the parent reads the busy slot back and passes the call on as a text word, which later
 * children decode into the list they filter inputs by. A child must therefore map the file and
 * load that list before its check makes any calls.
 */
#include "rxnscheck/call_watch.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "contract/bits.hpp"
#include "contract/fp_control.hpp"
#include "rxnscheck/guarded_host.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rxnscheck {

// One thread's call in progress, in the file the parent reads after killing a hung child.
// `state` is 1 from just before the call until it returns.
struct BreadcrumbSlot {
    std::atomic<std::uint32_t> state;
    std::uint32_t has_cell;
    std::int32_t cell[3];
    std::uint32_t padding[3];
    std::uint64_t amounts[4], divisors[4];
};
// The parent finds fields by their offset in the file, so both processes need this exact layout: 4
// + 4 + 12 + 12 + 32 + 32 = 96 bytes. A lock-free state needs no lock that would live in one
// process only.
static_assert(sizeof(BreadcrumbSlot) == 96 && std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

constexpr int kSlots = 64;  // calling threads at once; more share slots (and may misname)
constexpr std::size_t kFileBytes = kSlots * sizeof(BreadcrumbSlot);

// Null until open_breadcrumbs succeeds, and then calls leave no trace. It is a plain pointer, so
// it must be set before other threads start calling.
BreadcrumbSlot* g_slots = nullptr;
std::atomic<int> g_next_slot{0};

BreadcrumbSlot* my_slot() {
    if (!g_slots) return nullptr;
    // Drawn once, on a thread's first watched call, and kept for the thread's life. The 65th
    // thread gets 64 % 64 = 0 and shares the first slot.
    thread_local BreadcrumbSlot* slot = &g_slots[g_next_slot.fetch_add(1) % kSlots];
    return slot;
}

std::mutex g_mutex;
std::string g_fp_change;  // the first since the last take
std::vector<WatchedCall> g_hung;
std::atomic<long long> g_skipped{0};

PerSpecies read_four(const double* p) {
    PerSpecies values{};
    // A null array reads as four zeros, so a missing argument looks the same as zeros in a trace.
    if (p) std::memcpy(values.data(), p, sizeof values);
    return values;
}

WatchedCall seen(const decaychain::RxnsCall& call) {
    WatchedCall c{read_four(call.amounts), read_four(call.divisors), false, {}};
    // The cell counts as given only when all three index pointers are set.
    if (call.cell_index_1 && call.cell_index_2 && call.cell_index_3) {
        c.has_cell = true;
        c.cell = {*call.cell_index_1, *call.cell_index_2, *call.cell_index_3};
    }
    return c;
}

std::string describe_words(std::uint32_t mxcsr, std::uint16_t x87) {
    char text[64];
    std::snprintf(text, sizeof text, "MXCSR 0x%08X, x87 control 0x%04X", unsigned(mxcsr),
                  unsigned(x87));
    return text;
}

// The kind of special value a double is, or 0 for an ordinary one.
int special_kind(double v) {
    // Negative zero compares equal to 0, so both zeros are one kind, as are both infinities below.
    if (v == 0) return 1;
    if (std::isnan(v)) return 2;
    if (std::isinf(v)) return 3;
    if (std::fpclassify(v) == FP_SUBNORMAL) return 4;
    return 0;
}

bool like(const WatchedCall& hung, const PerSpecies& amounts, const PerSpecies& divisors) {
    bool any_special = false;
    for (int n = 0; n < 4; ++n) {
        for (const auto& [h, v] :
             {std::pair{hung.amounts[n], amounts[n]}, std::pair{hung.divisors[n], divisors[n]}}) {
            const int kind = special_kind(h);
            if (!kind) continue;
            any_special = true;
            // One matching place is enough. If the hung divisors were {0, 1, 1, 1}, every input
            // whose first divisor is zero matches, whatever its other seven values are.
            if (special_kind(v) == kind) return true;
        }
    }
    return !any_special && contract::same_bits(hung.amounts, amounts) &&
           contract::same_bits(hung.divisors, divisors);
}

}  // namespace

std::string describe(const WatchedCall& c) {
    std::string text =
        "amounts " + describe_rates(c.amounts) + ", divisors " + describe_rates(c.divisors);
    if (c.has_cell) text += " at " + describe_cell(c.cell);
    return text;
}

void create_breadcrumbs(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Zero bytes make every state 0, which is idle. The file gets its full 64 * 96 = 6144 bytes
    // here because the child maps that length and does not extend the file on POSIX.
    const std::string zeros(kFileBytes, '\0');
    out << zeros;
    if (!out)
        throw std::runtime_error("cannot write the file a check's process reports its calls in: " +
                                 file.string());
}

std::optional<WatchedCall> call_in_progress(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(kFileBytes, '\0');
    // A missing or short file gives no call rather than a partly read one.
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return std::nullopt;
    for (int n = 0; n < kSlots; ++n) {
        const char* raw = bytes.data() + n * sizeof(BreadcrumbSlot);
        std::uint32_t state = 0, has_cell = 0;
        std::int32_t cell[3];
        std::uint64_t amounts[4], divisors[4];
        std::memcpy(&state, raw + offsetof(BreadcrumbSlot, state), 4);
        // The lowest busy slot wins. When several threads were inside calls, it need not be the
        // one that hung.
        if (state != 1) continue;
        std::memcpy(&has_cell, raw + offsetof(BreadcrumbSlot, has_cell), 4);
        std::memcpy(cell, raw + offsetof(BreadcrumbSlot, cell), sizeof cell);
        std::memcpy(amounts, raw + offsetof(BreadcrumbSlot, amounts), sizeof amounts);
        std::memcpy(divisors, raw + offsetof(BreadcrumbSlot, divisors), sizeof divisors);
        WatchedCall c;
        for (int s = 0; s < 4; ++s) {
            c.amounts[std::size_t(s)] = contract::from_bits(amounts[s]);
            c.divisors[std::size_t(s)] = contract::from_bits(divisors[s]);
        }
        c.has_cell = has_cell != 0;
        c.cell = {cell[0], cell[1], cell[2]};
        return c;
    }
    return std::nullopt;
}

void open_breadcrumbs(const std::filesystem::path& file) {
#ifdef _WIN32
    const HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failure is silent here and below: the check still runs, and a hang is then reported without
    // naming its call.
    if (handle == INVALID_HANDLE_VALUE) return;
    const HANDLE mapping =
        CreateFileMappingW(handle, nullptr, PAGE_READWRITE, 0, DWORD(kFileBytes), nullptr);
    // The mapping keeps the file open, and the view in turn keeps the mapping, so both handles can
    // be closed early. The view is never unmapped, which keeps slot pointers valid until the
    // process ends.
    CloseHandle(handle);
    if (!mapping) return;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kFileBytes);
    CloseHandle(mapping);
    if (view) g_slots = static_cast<BreadcrumbSlot*>(view);
#else
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    // MAP_SHARED makes the stores visible to whoever reads the file, even after this process is
    // killed. A private mapping would lose them.
    void* view = mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view != MAP_FAILED) g_slots = static_cast<BreadcrumbSlot*>(view);
#endif
}

CallWatch::CallWatch(const decaychain::RxnsCall& call) : call_(call), slot_(my_slot()) {
    if (slot_) {
        const WatchedCall c = seen(call);
        slot_->has_cell = c.has_cell;
        std::memcpy(slot_->cell, &c.cell, sizeof slot_->cell);
        std::memcpy(slot_->amounts, c.amounts.data(), sizeof slot_->amounts);
        std::memcpy(slot_->divisors, c.divisors.data(), sizeof slot_->divisors);
        // Stored last, with release order, so that a busy slot already holds this call's inputs
        // and not those of the one before.
        slot_->state.store(1, std::memory_order_release);
    }
    // Read after the slot is filled, so the saved words are those in force as the constructor
    // ends.
    const contract::FpControl before = contract::read_fp_control();
    mxcsr_ = before.mxcsr;
    x87_ = before.x87;
}

CallWatch::~CallWatch() {
    const contract::FpControl after = contract::read_fp_control();
    if (after.mxcsr != mxcsr_ || after.x87 != x87_) {
        // Restored before the text is built, so the formatting below runs in the caller's mode.
        // The inputs are read again through call_, so the call and its arrays must outlive this
        // object.
        contract::write_fp_control({mxcsr_, x87_});
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fp_change.empty()) {
            g_fp_change = "the call with " + describe(seen(call_)) + " left " +
                          describe_words(after.mxcsr, after.x87) + ", before the call " +
                          describe_words(mxcsr_, x87_);
        }
    }
    if (slot_) slot_->state.store(0, std::memory_order_release);
}

std::string take_fp_change() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(g_fp_change, std::string());
}

// Takes no lock: run_check_child fills the list before the check starts, and afterwards it is only
// read.
void skip_inputs_like(const WatchedCall& hung) { g_hung.push_back(hung); }

bool is_like_hung_input(const PerSpecies& amounts, const PerSpecies& divisors) {
    for (const WatchedCall& hung : g_hung) {
        if (like(hung, amounts, divisors)) return true;
    }
    return false;
}

std::vector<CallInputs> without_hung_inputs(std::vector<CallInputs> cases) {
    if (g_hung.empty()) return cases;
    std::vector<CallInputs> kept;
    for (const CallInputs& c : cases) {
        // Only inputs dropped here are counted. A direct call of is_like_hung_input leaves the
        // count alone.
        if (is_like_hung_input(c.amounts, c.divisors))
            g_skipped.fetch_add(1);
        else
            kept.push_back(c);
    }
    return kept;
}

std::string take_skipped_note() {
    const long long skipped = g_skipped.exchange(0);
    if (!skipped) return "";
    return std::to_string(skipped) + (skipped == 1 ? " call" : " calls") +
           " left out: their inputs are like those an earlier check hung on";
}

std::string encode(const WatchedCall& c) {
    std::string word;
    char part[24];
    for (const PerSpecies* values : {&c.amounts, &c.divisors}) {
        for (double v : *values) {
            // Bits, not decimals, so that NaN payloads and the sign of zero survive. Each value
            // takes 16 digits and a comma, 1.0 giving 3FF0000000000000, and a word without a cell
            // ends in that comma.
            std::snprintf(part, sizeof part, "%016llX,",
                          static_cast<unsigned long long>(contract::bits_of(v)));
            word += part;
        }
    }
    if (c.has_cell)
        word += std::to_string(c.cell.i) + "," + std::to_string(c.cell.j) + "," +
                std::to_string(c.cell.k);
    return word;
}

std::optional<WatchedCall> decode(const std::string& word) {
    WatchedCall c;
    std::size_t at = 0;
    for (int n = 0; n < 8; ++n) {
        const std::size_t comma = word.find(',', at);
        // Every value must be exactly 16 characters long, so a cut or shifted word is refused.
        // Values 0 to 3 are amounts and 4 to 7 divisors: n = 5 fills divisors[1].
        if (comma == std::string::npos || comma - at != 16) return std::nullopt;
        const double v = contract::from_bits(std::stoull(word.substr(at, 16), nullptr, 16));
        (n < 4 ? c.amounts : c.divisors)[std::size_t(n % 4)] = v;
        at = comma + 1;
    }
    // Nothing after the eighth comma means the call had no cell; anything else must begin with
    // three integers.
    if (at < word.size()) {
        int i = 0, j = 0, k = 0;
        if (std::sscanf(word.c_str() + at, "%d,%d,%d", &i, &j, &k) != 3) return std::nullopt;
        c.has_cell = true;
        c.cell = {i, j, k};
    }
    return c;
}

}  // namespace rxnscheck
