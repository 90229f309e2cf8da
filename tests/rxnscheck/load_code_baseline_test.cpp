// The load-code check's baseline is this toolchain's empty module, measured: the empty module
// (tests/binary/empty_module.cpp, built as the plug-ins are) has exactly the start-up routines
// or TLS callbacks the baseline allows and passes the check, and a fixture with one routine
// of its own at load is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/binary_image.hpp"
#include "contract/load_code.hpp"
#include "support/plugin_paths.hpp"

namespace {

std::string listed(const std::vector<std::string>& findings) {
    std::string text;
    for (const std::string& line : findings) text += "\n  " + line;
    return text;
}

TEST(LoadCodeBaseline, TheEmptyModuleHasExactlyTheBaselineAndPasses) {
    const contract::BinaryFacts facts =
        contract::read_binary_facts(testsupport::built_plugin(EMPTY_MODULE));
    if (facts.elf) {
        EXPECT_EQ(facts.elf->init_array_entries, contract::kEmptyModuleInitArrayEntries);
        EXPECT_EQ(facts.elf->fini_array_entries, contract::kEmptyModuleFiniArrayEntries);
        EXPECT_EQ(facts.elf->preinit_array_entries, 0u);
    } else {
        ASSERT_TRUE(facts.pe);
        EXPECT_EQ(facts.pe->tls_callbacks, contract::kEmptyDllTlsCallbacks);
    }
    const auto findings = contract::load_code_findings(facts);
    EXPECT_TRUE(findings.empty()) << listed(findings);
}

TEST(LoadCodeBaseline, OneRoutineOfItsOwnMoreIsCaught) {
    const contract::BinaryFacts facts =
        contract::read_binary_facts(testsupport::built_plugin(EXTRA_LOAD_CODE));
    const auto findings = contract::load_code_findings(facts);
    ASSERT_EQ(findings.size(), 1u) << listed(findings);
    const std::string expected =
        facts.elf
            ? std::to_string(contract::kEmptyModuleInitArrayEntries + 1) + " start-up routines"
            : std::to_string(contract::kEmptyDllTlsCallbacks + 1) + " TLS callbacks";
    EXPECT_EQ(findings[0].rfind(expected, 0), 0u) << findings[0];
}

}  // namespace
