// chainhost with plug-ins that misbehave or are not plug-ins at all, loaded as a user would
// name them: one that returns 7, one that leaves a rate unwritten, one whose rate turns
// infinite, one whose rates are all zero, the C library's maths library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "chainhost_process.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using chainhost_tests::folder_listing;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using nlohmann::json;

json scenario_with(const std::string& plugin) {
    return chainhost_tests::cellchain_scenario({{"plugin", plugin}});
}

// A plug-in that reports failure, or returns 0 with a rate left unwritten (which would be
// whatever the host's memory held there, different from run to run), stops the run at its
// first call, naming the cell, the time and what was wrong, and writes nothing.
TEST(UntrustedPlugin, ANonZeroResultOrAnUnwrittenRateStopsTheRunNamingCellAndTime) {
    const struct {
        const char* plugin;
        const char* message;
    } cases[] = {
        {RETURNS_SEVEN_PATH, "cell (1, 1, 1): RXNS returned 7 at time 0 (it must return 0)"},
        {LEAVES_RATE_UNWRITTEN_PATH,
         "cell (1, 1, 1): RXNS returned without writing rate 4 at time 0 (it must write all four)"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        chainhost_tests::write_scenario(folder / "s.json", scenario_with(c.plugin));
        for (const char* command : {"run", "verify"}) {
            std::vector<std::string> arguments{command, (folder / "s.json").string()};
            if (std::string(command) == "run") {
                arguments.insert(arguments.end(), {"--out", (folder / "out").string()});
            }
            const auto result = run_chainhost(arguments);
            EXPECT_EQ(result.status, 3) << c.plugin << " " << command << "\n" << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << c.plugin << " " << command << "\n"
                << result.err;
        }
        EXPECT_FALSE(fs::exists(folder / "out")) << c.plugin << ": a failed run left its folder";
    }
}

// A rate that is not a finite number stops every method, the stiff one (whose Jacobian comes
// from further RXNS calls) and the automatic choice included, naming RXNS, the cell, the time
// and the value: on a chain that is stiff and on one that is not.
TEST(UntrustedPlugin, AnInfiniteRateStopsEveryMethodNamingCellTimeAndValue) {
    TemporaryFolder folder;
    for (const json& constants :
         {json{1e6, 1e-3, 0.8, 0.75, 0.65}, json{0.005, 0.003, 0.8, 0.75, 0.65}}) {
        for (const char* method : {"explicit", "stiff", "auto"}) {
            SCOPED_TRACE(std::string(method) + ", k1 " + constants[0].dump());
            chainhost_tests::write_scenario(folder / "s.json", chainhost_tests::cellchain_scenario(
                                                                   {{"plugin", INFINITE_RATE_PATH},
                                                                    {"grid", {1, 1, 1}},
                                                                    {"host_constants", constants},
                                                                    {"method", method},
                                                                    {"end_time", 100},
                                                                    {"output_interval", 10}}));
            const auto result = run_chainhost(
                {"run", (folder / "s.json").string(), "--out", (folder / "out").string()});
            EXPECT_EQ(result.status, 3) << result.out << result.err;
            EXPECT_NE(result.err.find("cell (1, 1, 1): RXNS returned rate 2 = inf at time "),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("(a rate must be a finite number)"), std::string::npos)
                << result.err;
            EXPECT_FALSE(fs::exists(folder / "out"));
        }
    }
}

// Whatever atol and rtol a scenario gives, verify never passes a plug-in that does nothing:
// it refuses (status 2) a scenario that could not tell, and fails it (status 1) otherwise.
// The same scenarios with the real plug-in show the rule refuses only what it must.
TEST(UntrustedPlugin, VerifyNeverPassesZeroRates) {
    TemporaryFolder folder;
    const struct {
        const char* name;
        json patch;
        int zero_rates_status, cellchain_status;
        const char* message;  // for status 2
    } cases[] = {
        {"floor_far_above_every_amount",
         {{"atol", 1e10}, {"rtol", 1e-10}},
         2,
         2,
         "a plug-in returning zero rates would be off by at most 9.93e-19"},
        {"floor_overflows",
         {{"atol", 1e300}, {"rtol", 1e-300}},
         2,
         2,
         "atol / rtol (1e+300 / 1e-300), the floor errors are measured against, is not a finite"},
        {"too_short_for_the_chain_to_move",
         {{"end_time", 1e-9}, {"output_interval", 1e-10}},
         2,
         2,
         "verify cannot judge tolerance 1e-06 with this scenario"},
        {"floor_just_too_high", {{"atol", 1.0}, {"rtol", 1e-8}}, 2, 2, "lower atol / rtol"},
        {"tight_enough", json::object(), 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        for (const std::string plugin : {ZERO_RATES_PATH, "cellchain"}) {
            const json scenario = chainhost_tests::patched(scenario_with(plugin), c.patch);
            chainhost_tests::write_scenario(folder / "s.json", scenario);
            const auto result = run_chainhost({"verify", (folder / "s.json").string()});
            const int expected = plugin == "cellchain" ? c.cellchain_status : c.zero_rates_status;
            EXPECT_EQ(result.status, expected) << c.name << " " << plugin << "\n"
                                               << result.out << result.err;
            if (expected == 2) {
                EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n"
                                                                         << result.err;
            }
        }
    }
}

// A library that is loaded in every host already (the maths library) is no plug-in.
TEST(UntrustedPlugin, ALibraryWithoutRxnsIsNotAPlugin) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::erfc)), &info), 0);
    TemporaryFolder folder;
    chainhost_tests::write_scenario(folder / "s.json", scenario_with(info.dli_fname));
    const auto result = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(std::string(info.dli_fname) + ": not a plug-in (no RXNS)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"s.json"});
}

}  // namespace
