// cellchain's latch lives exactly as long as the DLL is loaded: FreeLibrary really unloads
// it (GetModuleHandle no longer finds it), and the next LoadLibrary starts unlatched, so its
// first call latches the host constants it is given.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "chain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "support/bits.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"

namespace {

using chainexamples::CellchainCall;
using chainexamples::CellchainHost;
using chainexamples::kCellchainFirstCall;
using chainexamples::kCellchainSecondCall;

// One call; returns whether the rates have the example's bits, reporting every difference.
bool call_gives(rxns_fn rxns, const CellchainHost& host, const chainexamples::RateBits& expected,
                const std::string& context) {
    EXPECT_EQ(testsupport::call_rxns(rxns, host.args()), 0) << context;
    bool all_same = true;
    for (int n = 0; n < 4; ++n) {
        if (testsupport::bits_of(host.rates()[n]) != expected[n]) {
            ADD_FAILURE() << context << ", rate " << n + 1 << ": expected "
                          << testsupport::hex(testsupport::from_bits(expected[n])) << ", got "
                          << testsupport::hex(host.rates()[n]);
            all_same = false;
        }
    }
    return all_same;
}

void expect_unloaded(const std::filesystem::path& path) {
    EXPECT_FALSE(loader::is_loaded(path)) << path << " is still loaded after FreeLibrary";
    EXPECT_EQ(GetModuleHandleW(L"cellchain.dll"), nullptr) << "cellchain.dll is still loaded";
}

TEST(CellchainReload, EachLoadLatchesTheConstantsOfItsOwnFirstCall) {
    const auto path = testsupport::built_plugin("cellchain");
    ASSERT_EQ(GetModuleHandleW(L"cellchain.dll"), nullptr);

    // A load whose first call latches other constants (9, 8, 7, 6, 5): the second call's rates
    // are then not the example's, which shows the latch is what decides them.
    {
        loader::PluginLibrary plugin(path);
        CellchainHost other_constants(kCellchainSecondCall);
        testsupport::call_rxns(plugin.rxns(), other_constants.args());
        EXPECT_NE(testsupport::bits_of(other_constants.rates()[2]), kCellchainSecondCall.rates[2]);
    }
    expect_unloaded(path);

    // A fresh load is unlatched again: the documented two calls give the documented rates.
    {
        loader::PluginLibrary plugin(path);
        CellchainHost first(kCellchainFirstCall), second(kCellchainSecondCall);
        EXPECT_TRUE(call_gives(plugin.rxns(), first, kCellchainFirstCall.rates, "first call"));
        EXPECT_TRUE(call_gives(plugin.rxns(), second, kCellchainSecondCall.rates, "second call"));
        // Later calls need no host constants at all.
        CellchainHost again(kCellchainSecondCall, /*pass_host_constants=*/false);
        EXPECT_TRUE(call_gives(plugin.rxns(), again, kCellchainSecondCall.rates, "third call"));
    }
    expect_unloaded(path);

    // And once more, with the second call's cell first but the first call's constants.
    {
        loader::PluginLibrary plugin(path);
        CellchainCall second_cell_first = kCellchainSecondCall;
        second_cell_first.host_constants = kCellchainFirstCall.host_constants;
        CellchainHost host(second_cell_first);
        EXPECT_TRUE(call_gives(plugin.rxns(), host, kCellchainSecondCall.rates,
                               "first call of a third load"));
    }
    expect_unloaded(path);
}

// The guarded arrays the suites rely on must really fault under this loader: the page after
// the last element is committed with no access at all.
TEST(GuardPages, TheLastElementIsFollowedByANoAccessPage) {
    testsupport::GuardedArray<double> rates(4);
    rates.read_only();
    MEMORY_BASIC_INFORMATION after{}, last{};
    ASSERT_NE(VirtualQuery(rates.data() + 4, &after, sizeof after), 0u);
    ASSERT_NE(VirtualQuery(rates.data() + 3, &last, sizeof last), 0u);
    EXPECT_EQ(after.State, DWORD(MEM_COMMIT));
    EXPECT_EQ(after.Protect, DWORD(PAGE_NOACCESS));
    EXPECT_EQ(last.Protect, DWORD(PAGE_READONLY));
}

}  // namespace
