// The 32-bit DLLs as a host built by another compiler binds and calls them: through both
// export names and both ordinals, from a caller whose stack is aligned to 4 bytes only, with
// the callee expected to remove its 60 bytes of arguments and preserve ebx, esi, edi and ebp.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "stdcall_probe.hpp"
#include "support/bits.hpp"
#include "support/guarded_array.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"
#include "support/vector_file.hpp"

namespace {

using chainexamples::CellchainHost;
using chainexamples::RateBits;
using testsupport::GuardedArray;
using testsupport::hex;
using testsupport::RxnsArgs;

// The four ways a host can bind the routine.
struct Binding {
    const char* description;
    const char* name_or_ordinal;
};
const Binding kBindings[] = {
    {"name RXNS", "RXNS"},
    {"name _RXNS@60", "_RXNS@60"},
    {"ordinal 1", MAKEINTRESOURCEA(1)},
    {"ordinal 2", MAKEINTRESOURCEA(2)},
};
const std::uint32_t kMisalignments[] = {0, 4, 8, 12};

HMODULE module_of(const loader::PluginLibrary& plugin) {
    return static_cast<HMODULE>(plugin.native_handle());
}

const void* bind(const loader::PluginLibrary& plugin, const Binding& binding) {
    return reinterpret_cast<const void*>(GetProcAddress(module_of(plugin), binding.name_or_ordinal));
}

// Calls through the shim `calls` times in a row and checks what the stdcall contract fixes;
// returns false (after reporting) when anything is out of place.
bool probe_calls(const void* routine, const RxnsArgs& a, std::uint32_t misalignment,
                 std::uint32_t calls, const std::string& context) {
    StdcallProbe probe{};
    probe.routine = routine;
    const void* arguments[15] = {a.host_arg_1,    a.host_arg_2,    a.cell_index_1,
                                 a.cell_index_2,  a.cell_index_3,  a.amounts,
                                 a.rates,         a.host_arg_8,    a.host_arg_9,
                                 a.divisors,      a.host_constants, a.grid_extent_3,
                                 a.grid_extent_2, a.grid_extent_1, a.cell_values};
    for (int n = 0; n < 15; ++n) probe.arguments[n] = arguments[n];
    probe.misalignment = misalignment;
    probe.calls = calls;
    chain_stdcall_probe(&probe);

    const bool ok = probe.calls_made == calls && probe.esp_after_return == probe.esp_at_call + 60 &&
                    probe.ebx == kProbeEbx && probe.esi == kProbeEsi && probe.edi == kProbeEdi &&
                    probe.ebp == kProbeEbp && probe.result == 0;
    EXPECT_EQ((probe.esp_at_call + misalignment) % 16, 0u) << context << ": the shim misaligned wrongly";
    if (!ok) {
        ADD_FAILURE() << context << ", stack misaligned by " << misalignment << ": after call "
                      << probe.calls_made << " of " << calls << " esp moved by "
                      << std::int64_t(probe.esp_after_return) - std::int64_t(probe.esp_at_call)
                      << " bytes (60 expected), result " << probe.result << std::hex
                      << ", ebx 0x" << probe.ebx << ", esi 0x" << probe.esi << ", edi 0x"
                      << probe.edi << ", ebp 0x" << probe.ebp;
    }
    return ok;
}

bool rates_match(const GuardedArray<double>& rates, const RateBits& expected,
                 const std::string& context) {
    bool all_same = true;
    for (int n = 0; n < 4; ++n) {
        if (!testsupport::same_result(testsupport::from_bits(expected[n]), rates[n])) {
            ADD_FAILURE() << context << ", rate " << n + 1 << ": expected "
                          << hex(testsupport::from_bits(expected[n])) << ", got " << hex(rates[n]);
            all_same = false;
        }
    }
    return all_same;
}

class StdcallBinding : public testing::TestWithParam<const char*> {};

TEST_P(StdcallBinding, BothNamesAndBothOrdinalsAreOneAddressAndNothingElseResolves) {
    loader::PluginLibrary plugin(testsupport::built_plugin(GetParam()));
    const void* routine = bind(plugin, kBindings[0]);
    ASSERT_NE(routine, nullptr);
    for (const Binding& binding : kBindings) {
        EXPECT_EQ(bind(plugin, binding), routine) << binding.description;
    }
    for (const char* absent : {"RXNS@60", "_RXNS", "rxns", "DllMain", "DllMain@12"}) {
        EXPECT_EQ(GetProcAddress(module_of(plugin), absent), nullptr) << absent;
    }
    EXPECT_EQ(GetProcAddress(module_of(plugin), MAKEINTRESOURCEA(3)), nullptr) << "ordinal 3";
}

INSTANTIATE_TEST_SUITE_P(Plugins, StdcallBinding, testing::Values("fixedchain", "cellchain"),
                         [](const auto& info) { return std::string(info.param); });

// A cdecl routine leaves its arguments on the stack: the probe must see that, or its passing
// verdicts on the plug-ins would mean nothing.
extern "C" __attribute__((cdecl, noinline)) std::int32_t leaves_its_arguments(RXNS_PARAMETERS) {
    return 0;
}

TEST(StdcallProbeSelfCheck, SeesACallerCleanedRoutine) {
    StdcallProbe probe{};
    probe.routine = reinterpret_cast<const void*>(&leaves_its_arguments);
    probe.calls = 5;
    chain_stdcall_probe(&probe);
    EXPECT_EQ(probe.calls_made, 1u) << "the probe went on after a call that left 60 bytes behind";
    EXPECT_EQ(probe.esp_after_return, probe.esp_at_call);
}

TEST(StdcallCalls, FixedchainExamplesThroughEveryBindingFromMisalignedStacks) {
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    for (const auto& example : chainexamples::kFixedchainExamples) {
        for (const Binding& binding : kBindings) {
            for (const std::uint32_t misalignment : kMisalignments) {
                GuardedArray<double> amounts(4), divisors(4), rates(4);
                for (int n = 0; n < 4; ++n) {
                    amounts[n] = example.amounts[n];
                    divisors[n] = example.divisors[n];
                }
                amounts.read_only();
                divisors.read_only();
                RxnsArgs args;
                args.amounts = amounts.data();
                args.divisors = divisors.data();
                args.rates = rates.data();
                const std::string context = std::string("fixedchain through ") +
                                            binding.description + ", amounts " +
                                            std::to_string(example.amounts[0]) + "...";
                // One call, then a thousand in a row with nothing repaired in between.
                for (const std::uint32_t calls : {1u, 1000u}) {
                    ASSERT_TRUE(probe_calls(bind(plugin, binding), args, misalignment, calls, context));
                    ASSERT_TRUE(rates_match(rates, example.rates, context));
                }
            }
        }
    }
}

TEST(StdcallCalls, CellchainTwoCallExampleThroughEveryBindingFromMisalignedStacks) {
    for (const Binding& binding : kBindings) {
        loader::PluginLibrary plugin(testsupport::built_plugin("cellchain"));
        const std::string context = std::string("cellchain through ") + binding.description;
        CellchainHost first(chainexamples::kCellchainFirstCall);
        ASSERT_TRUE(probe_calls(bind(plugin, binding), first.args(), 4, 1, context + ", first call"));
        ASSERT_TRUE(rates_match(first.rates(), first.call().rates, context + ", first call"));
        for (const std::uint32_t misalignment : kMisalignments) {
            CellchainHost second(chainexamples::kCellchainSecondCall);
            ASSERT_TRUE(probe_calls(bind(plugin, binding), second.args(), misalignment, 500,
                                    context + ", second call"));
            ASSERT_TRUE(rates_match(second.rates(), second.call().rates, context + ", second call"));
        }
    }
}

// Every reference vector of the independent oracle, each through the next binding and the next
// misalignment in turn.
const std::filesystem::path kVectors = REFERENCE_VECTORS_DIR;

TEST(StdcallCalls, FixedchainReferenceVectorsThroughEveryBinding) {
    const auto lines = testsupport::read_vector_file(kVectors / "fixedchain.txt");
    ASSERT_GT(lines.size(), 1000u);
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    int failures = 0;
    for (std::size_t v = 0; v < lines.size() && failures < 20; ++v) {
        const auto& line = lines[v];
        ASSERT_EQ(line.values.size(), 12u) << "line " << line.line_number;
        GuardedArray<double> amounts(4), divisors(4), rates(4);
        for (int n = 0; n < 4; ++n) {
            amounts[n] = line.values[n];
            divisors[n] = line.values[4 + n];
        }
        amounts.read_only();
        divisors.read_only();
        RxnsArgs args;
        args.amounts = amounts.data();
        args.divisors = divisors.data();
        args.rates = rates.data();
        const Binding& binding = kBindings[v % 4];
        const std::string context = "fixedchain.txt line " + std::to_string(line.line_number) +
                                    " through " + binding.description;
        bool ok = probe_calls(bind(plugin, binding), args, kMisalignments[(v / 4) % 4], 1, context);
        for (int n = 0; n < 4; ++n) {
            if (!testsupport::same_result(line.values[8 + n], rates[n])) {
                ADD_FAILURE() << context << ", rate " << n + 1 << ": expected "
                              << hex(line.values[8 + n]) << ", got " << hex(rates[n]);
                ok = false;
            }
        }
        failures += !ok;
    }
    EXPECT_EQ(failures, 0);
}

// Each latch group is one fresh load; the host constants are passed on the group's first call
// only (null afterwards, which a plug-in that read them again would fault on). The cell is
// (2, 1, 2) of a 3 x 2 x 2 grid, whose two values are elements 8 and 20, counted from 1.
TEST(StdcallCalls, CellchainReferenceVectorsThroughEveryBindingOneLoadPerLatch) {
    const auto lines = testsupport::read_vector_file(kVectors / "cellchain.txt");
    ASSERT_GT(lines.size(), 1000u);
    const auto path = testsupport::built_plugin("cellchain");
    std::unique_ptr<loader::PluginLibrary> plugin;
    std::unique_ptr<GuardedArray<double>> host_constants;
    GuardedArray<std::int32_t> cell(3), extents(3);  // (i, j, k) and (n3, n2, n1)
    const std::int32_t cell_and_extents[6] = {2, 1, 2, 2, 2, 3};
    for (int n = 0; n < 3; ++n) {
        cell[n] = cell_and_extents[n];
        extents[n] = cell_and_extents[3 + n];
    }
    cell.read_only();
    extents.read_only();
    int failures = 0, groups = 0;
    std::size_t v = 0;
    for (const auto& line : lines) {
        if (failures >= 20) break;
        if (line.tag == "latch") {
            ASSERT_EQ(line.values.size(), 5u) << "line " << line.line_number;
            plugin.reset();
            ASSERT_FALSE(loader::is_loaded(path)) << "cellchain stayed loaded after FreeLibrary";
            plugin = std::make_unique<loader::PluginLibrary>(path);
            host_constants = std::make_unique<GuardedArray<double>>(5);
            for (int n = 0; n < 5; ++n) (*host_constants)[n] = line.values[n];
            host_constants->read_only();
            ++groups;
            continue;
        }
        ASSERT_TRUE(plugin) << "cellchain.txt: vectors before the first latch line";
        ASSERT_EQ(line.values.size(), 14u) << "line " << line.line_number;
        GuardedArray<double> cell_values(24), amounts(4), divisors(4), rates(4);
        for (int e = 0; e < 24; ++e) cell_values[e] = std::numeric_limits<double>::quiet_NaN();
        cell_values[7] = line.values[0];
        cell_values[19] = line.values[1];
        for (int n = 0; n < 4; ++n) {
            amounts[n] = line.values[2 + n];
            divisors[n] = line.values[6 + n];
        }
        cell_values.read_only();
        amounts.read_only();
        divisors.read_only();
        RxnsArgs args;
        args.cell_index_1 = &cell[0];
        args.cell_index_2 = &cell[1];
        args.cell_index_3 = &cell[2];
        args.grid_extent_3 = &extents[0];
        args.grid_extent_2 = &extents[1];
        args.grid_extent_1 = &extents[2];
        args.host_constants = host_constants ? host_constants->data() : nullptr;
        args.cell_values = cell_values.data();
        args.amounts = amounts.data();
        args.divisors = divisors.data();
        args.rates = rates.data();
        const Binding& binding = kBindings[v % 4];
        const std::string context = "cellchain.txt line " + std::to_string(line.line_number) +
                                    " through " + binding.description;
        bool ok = probe_calls(bind(*plugin, binding), args, kMisalignments[(v / 4) % 4], 1, context);
        host_constants.reset();  // later calls of this load get a null host_constants
        for (int n = 0; n < 4; ++n) {
            if (!testsupport::same_result(line.values[10 + n], rates[n])) {
                ADD_FAILURE() << context << ", rate " << n + 1 << ": expected "
                              << hex(line.values[10 + n]) << ", got " << hex(rates[n]);
                ok = false;
            }
        }
        failures += !ok;
        ++v;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(groups, 1);
}

}  // namespace
