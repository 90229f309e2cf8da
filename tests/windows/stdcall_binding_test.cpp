// The 32-bit DLLs as a host built by another compiler binds and calls them: through both
// export names and both ordinals, from a caller whose stack is aligned to 4 bytes only, with
// the callee expected to remove its 60 bytes of arguments and preserve ebx, esi, edi and ebp.
// (Every call of every other suite also goes through the probe, one call at a time.)
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "../cellchain/cellchain_examples.hpp"
#include "../fixedchain/fixedchain_examples.hpp"
#include "loader/plugin_library.hpp"
#include "contract/bits.hpp"
#include "support/cell_call.hpp"
#include "support/has_bits.hpp"
#include "contract/guarded_array.hpp"
#include "support/plugin_paths.hpp"
#include "support/rxns_call.hpp"
#include "support/guarded_call.hpp"
#include "contract/stdcall_call.hpp"

namespace {

using contract::GuardedArray;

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
    return reinterpret_cast<const void*>(
        GetProcAddress(module_of(plugin), binding.name_or_ordinal));
}

// Runs `calls` calls in a row through the probe; the rates must have the expected bits.
void expect_clean_calls(const void* routine, const decaychain::RxnsCall& args,
                        std::uint32_t misalignment, std::uint32_t calls,
                        const contract::SpeciesBits& expected, const std::string& context) {
    const auto outcome = contract::probe_stdcall(routine, args, misalignment, calls);
    EXPECT_EQ(outcome.error, "") << context;
    EXPECT_TRUE(testsupport::has_bits(expected, args.rates)) << context;
}

class StdcallBinding : public testing::TestWithParam<const char*> {};

TEST_P(StdcallBinding, BothNamesAndBothOrdinalsAreOneAddressAndNothingElseResolves) {
    loader::PluginLibrary plugin(testsupport::built_plugin(GetParam()));
    const void* routine = bind(plugin, kBindings[0]);
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(routine, reinterpret_cast<const void*>(plugin.rxns()));
    for (const Binding& binding : kBindings) {
        EXPECT_EQ(bind(plugin, binding), routine) << binding.description;
    }
    for (const char* absent : {"RXNS@60", "_RXNS", "rxns", "DllMain", "DllMain@12"}) {
        EXPECT_EQ(GetProcAddress(module_of(plugin), absent), nullptr) << absent;
    }
    EXPECT_EQ(GetProcAddress(module_of(plugin), MAKEINTRESOURCEA(3)), nullptr) << "ordinal 3";
}

INSTANTIATE_TEST_SUITE_P(Plugins, StdcallBinding, testing::Values("fixedchain", "cellchain"),
                         [](const auto& test) { return std::string(test.param); });

// A cdecl routine leaves its arguments on the stack: the probe must see that, or its passing
// verdicts on the plug-ins would mean nothing.
extern "C" __attribute__((cdecl, noinline)) std::int32_t leaves_its_arguments(RXNS_PARAMETERS) {
    (void)host_arg_1, (void)host_arg_2, (void)cell_index_1, (void)cell_index_2, (void)cell_index_3;
    (void)amounts, (void)rates, (void)host_arg_8, (void)host_arg_9, (void)divisors;
    (void)host_constants, (void)grid_extent_3, (void)grid_extent_2, (void)grid_extent_1,
        (void)cell_values;
    return 0;
}

TEST(StdcallProbeSelfCheck, SeesACallerCleanedRoutine) {
    const auto outcome = contract::probe_stdcall(
        reinterpret_cast<const void*>(&leaves_its_arguments), decaychain::RxnsCall{}, 4, 5);
    EXPECT_NE(outcome.error.find("after call 1 of 5 esp moved by 0 bytes"), std::string::npos)
        << outcome.error;
}

TEST(StdcallCalls, FixedchainExamplesThroughEveryBindingFromMisalignedStacks) {
    loader::PluginLibrary plugin(testsupport::built_plugin("fixedchain"));
    for (const auto& example : fixedchain_examples::kExamples) {
        const testsupport::GuardedSpeciesCall species(example.amounts, example.divisors);
        const decaychain::RxnsCall args = species.args();
        for (const Binding& binding : kBindings) {
            for (const std::uint32_t misalignment : kMisalignments) {
                const std::string context = std::string("fixedchain through ") +
                                            binding.description + ", amounts " +
                                            std::to_string(example.amounts[0]) + "...";
                // One call, then a thousand in a row with nothing repaired in between.
                for (const std::uint32_t calls : {1u, 1000u}) {
                    expect_clean_calls(bind(plugin, binding), args, misalignment, calls,
                                       example.expected, context);
                }
            }
        }
    }
}

TEST(StdcallCalls, CellchainTwoCallExampleThroughEveryBindingFromMisalignedStacks) {
    using namespace cellchain_examples;
    for (const Binding& binding : kBindings) {
        loader::PluginLibrary plugin(testsupport::built_plugin("cellchain"));
        const std::string context = std::string("cellchain through ") + binding.description;
        const GuardedArray<double> first_constants =
            contract::read_only_copy<double>(kFirstConstants);
        GuardedArray<double> rates(4);
        const testsupport::GuardedCellCall first(kFirstCall);
        expect_clean_calls(bind(plugin, binding), first.args(first_constants.data(), rates.data()),
                           4, 1, kFirstRates, context + ", first call");
        const GuardedArray<double> second_constants =
            contract::read_only_copy<double>(kSecondConstants);
        const testsupport::GuardedCellCall second(kSecondCall);
        for (const std::uint32_t misalignment : kMisalignments) {
            expect_clean_calls(bind(plugin, binding),
                               second.args(second_constants.data(), rates.data()), misalignment,
                               500, kSecondRates, context + ", second call");
        }
    }
}

}  // namespace
