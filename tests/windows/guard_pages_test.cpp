// The guarded arrays every suite relies on must really fault under this loader: the page after
// the last element is committed with no access at all.
#include <gtest/gtest.h>
#include <windows.h>

#include "contract/guarded_array.hpp"

namespace {

TEST(GuardPages, TheLastElementIsFollowedByANoAccessPage) {
    contract::GuardedArray<double> rates(4);
    rates.read_only();
    MEMORY_BASIC_INFORMATION after{}, last{};
    ASSERT_NE(VirtualQuery(rates.data() + 4, &after, sizeof after), 0u);
    ASSERT_NE(VirtualQuery(rates.data() + 3, &last, sizeof last), 0u);
    EXPECT_EQ(after.State, DWORD(MEM_COMMIT));
    EXPECT_EQ(after.Protect, DWORD(PAGE_NOACCESS));
    EXPECT_EQ(last.Protect, DWORD(PAGE_READONLY));
}

}  // namespace
