// The guarded arrays every suite hands the plug-ins must really fault, on every platform and
// build: a read or write one entry past the end (or, with the guard before the start, one
// entry before entry 1), and any store into an input. Each stray
// access runs in a death-test child, which must end with the fault line naming that access;
// the in-bounds accesses of the same arrays must not fault.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "access_fault.hpp"
#include "contract/guarded_array.hpp"

namespace {

using contract::GuardedArray;
using contract::GuardedInt;

// One stray access: which array, which entry (from 1) and whether it stores.
struct StrayAccess {
    const char* name;
    bool double_entries;  // GuardedArray<double> of four, else a GuardedInt of one
    bool input;           // the array is a read_only_copy, as every input is
    std::size_t entry;    // 0: the one before entry 1
    bool write;
    contract::GuardSide side = contract::GuardSide::after_end;
};

const StrayAccess kStrayAccesses[] = {
    {"ReadPastEntry4", true, false, 5, false},
    {"WritePastEntry4", true, false, 5, true},
    {"ReadPastEntry4OfAnInput", true, true, 5, false},
    {"WriteToEntry1OfAnInput", true, true, 1, true},
    {"WriteToEntry4OfAnInput", true, true, 4, true},
    {"ReadPastAnInt", false, true, 2, false},
    {"WriteToAnInputInt", false, true, 1, true},
    {"ReadBeforeEntry1", true, false, 0, false, contract::GuardSide::before_start},
    {"WriteBeforeEntry1", true, false, 0, true, contract::GuardSide::before_start},
    {"ReadBeforeEntry1OfAnInput", true, true, 0, false, contract::GuardSide::before_start},
    {"WriteToEntry1OfAnInputGuardedBefore", true, true, 1, true, contract::GuardSide::before_start},
    {"ReadBeforeAnInt", false, true, 0, false, contract::GuardSide::before_start},
};

void PrintTo(const StrayAccess& a, std::ostream* out) { *out << a.name; }

template <class T>
void access(const GuardedArray<T>& array, std::size_t entry, bool write) {
    guards::watch_faults(array.data(), sizeof(T));
    volatile T* element = array.data() + (std::ptrdiff_t(entry) - 1);
    if (write) {
        *element = T(7);
    } else {
        const T value = *element;
        (void)value;
    }
}

void stray(const StrayAccess& a) {
    if (a.double_entries) {
        const std::array<double, 4> values{1, 2, 3, 4};
        GuardedArray<double> array = a.input ? contract::read_only_copy<double>(values, a.side)
                                             : GuardedArray<double>(values.data(), 4, a.side);
        access(array, a.entry, a.write);
    } else {
        const std::array<std::int32_t, 1> values{3};
        GuardedInt array = a.input ? contract::read_only_copy<std::int32_t>(values, a.side)
                                   : GuardedInt(values.data(), 1, a.side);
        access(array, a.entry, a.write);
    }
}

class GuardPages : public testing::TestWithParam<StrayAccess> {};

TEST_P(GuardPages, StrayAccessFaults) {
    const StrayAccess& a = GetParam();
    const std::string fault =
        std::string("fault: ") +
        (!guards::kKnowsAccessKind ? "accessing"
         : a.write                 ? "writing"
                                   : "reading") +
        (a.entry == 0 ? std::string(" before the array")
                      : " entry " + std::to_string(a.entry) + " of the array");
    EXPECT_EXIT(stray(a), testing::ExitedWithCode(guards::kFaultExit), fault);
}

INSTANTIATE_TEST_SUITE_P(Table, GuardPages, testing::ValuesIn(kStrayAccesses),
                         [](const auto& test) { return std::string(test.param.name); });

// The same arrays within bounds, guarded on either side: every entry of an input reads back,
// every entry of an output takes a store, and doubles stay 8-byte aligned. (Were a guard a page
// off, these would fault instead.)
TEST(GuardPages, EveryEntryWithinBoundsIsUsable) {
    for (const contract::GuardSide side :
         {contract::GuardSide::after_end, contract::GuardSide::before_start}) {
        const std::array<double, 4> values{1, 2, 3, 4};
        const GuardedArray<double> input = contract::read_only_copy<double>(values, side);
        GuardedArray<double> output(4, side);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(input.data()) % alignof(double), 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(output.data()) % alignof(double), 0u);
        for (std::size_t n = 0; n < 4; ++n) {
            EXPECT_EQ(input[n], values[n]);
            output[n] = -values[n];
            EXPECT_EQ(output[n], -values[n]);
        }
        const std::array<std::int32_t, 1> index{3};
        EXPECT_EQ(contract::read_only_copy<std::int32_t>(index, side)[0], 3);
    }
}

}  // namespace
