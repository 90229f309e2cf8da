// chainhost's exact mode as a user meets it, through fixture plug-ins loaded as plug-ins are:
// one that is not linear from cell (20, 1, 1) on ("auto" integrates it and says why, "exact"
// refuses it naming the probe and the cell), one whose operator is not triangular (propagated
// by the general exponential, against a 50-digit reference), `chainhost probe` recovering
// cellchain's constants, and verify judging the integrator against the exact propagation.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "chainhost_process.hpp"
#include "fifty_digit_reference.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using chainhost_tests::read_file;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using nlohmann::json;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

json scenario_with(const std::string& plugin, const json& patch = json::object()) {
    return chainhost_tests::patched(
        chainhost_tests::cellchain_scenario({{"plugin", plugin}, {"grid", {3, 2, 1}}}), patch);
}

// 80 cells in five chunks, the last four not linear: the cell named is the first in cell order
// on any number of threads.
json squares_scenario(const json& patch = json::object()) {
    return chainhost_tests::patched(scenario_with(SQUARES_PATH, {{"grid", {40, 2, 1}}}), patch);
}

TEST(ExactMode, APlugInThatIsNotLinearIsIntegratedByAutoAndRefusedByExact) {
    TemporaryFolder folder;
    for (const char* threads : {"1", "4"}) {
        chainhost_tests::write_scenario(folder / "auto.json", squares_scenario());
        const auto integrated = run_chainhost({"run", (folder / "auto.json").string(), "--out",
                                               (folder / "out").string(), "--threads", threads});
        EXPECT_EQ(integrated.status, 0) << integrated.err;
        EXPECT_TRUE(contains(integrated.err,
                             "is not linear (probe \"initial amounts\" failed at "
                             "cell (20, 1, 1): at amounts 100, 0, 0, 0 rate 1 is"))
            << integrated.err;
        EXPECT_TRUE(contains(integrated.err, "its cells were integrated step by step"))
            << integrated.err;
        EXPECT_TRUE(contains(integrated.out, ", integrated in ")) << integrated.out;
        EXPECT_TRUE(fs::exists(folder / "out" / "concentrations.csv"));
        fs::remove_all(folder / "out");

        chainhost_tests::write_scenario(folder / "exact.json",
                                        squares_scenario({{"method", "exact"}}));
        const auto refused = run_chainhost({"run", (folder / "exact.json").string(), "--out",
                                            (folder / "out").string(), "--threads", threads});
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_TRUE(contains(refused.err,
                             "exact.json: field \"method\": \"exact\" needs a plug-in "
                             "whose rates are linear in the amounts"))
            << refused.err;
        EXPECT_TRUE(contains(refused.err, "probe \"initial amounts\" failed at cell (20, 1, 1)"))
            << refused.err;
        EXPECT_FALSE(fs::exists(folder / "out")) << threads;
    }
    const auto probed = run_chainhost({"probe", (folder / "auto.json").string()});
    EXPECT_EQ(probed.status, 1) << probed.err;
    EXPECT_TRUE(
        contains(probed.out, "is not linear: probe \"initial amounts\" failed at cell (20, 1, 1)"))
        << probed.out;
}

std::vector<std::vector<double>> concentration_rows(const fs::path& csv) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(read_file(csv));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<double> values;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) values.push_back(std::stod(field));
        rows.push_back(values);
    }
    return rows;
}

// A ring 1 -> 2 -> 3 -> 4 -> 1 (k3 and k4 varying by cell): every cell propagated by the
// general exponential, each row within 1e-13 of the 50-digit Taylor series relative to its
// largest amount (Eigen's exponential is accurate normwise), and the same bytes on 1 and 3
// threads.
TEST(ExactMode, AnOperatorThatIsNotTriangularIsPropagatedByTheGeneralExponential) {
    TemporaryFolder folder;
    const json scenario =
        scenario_with(RING_PATH, {{"cell_values",
                                   {{"k3", {0.002, 0.0025, 0.004, 0.001, 0.0035, 0.006}},
                                    {"k4", {0.001, 0.0015, 0.0005, 0.002, 0.003, 0.0001}}}},
                                  {"divisors", {1, 2, 0.5, 1}},
                                  {"amounts", {100, 0, 1, 0}},
                                  {"end_time", 4000},
                                  {"output_interval", 400},
                                  {"output_cells", "all"}});
    chainhost_tests::write_scenario(folder / "ring.json", scenario);
    std::string first;
    for (const char* threads : {"1", "3"}) {
        const fs::path out = folder / (std::string("out") + threads);
        const auto result = run_chainhost(
            {"run", (folder / "ring.json").string(), "--out", out.string(), "--threads", threads});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, "propagated exactly (9 RXNS calls per cell)"))
            << result.out;
        const std::string bytes = read_file(out / "concentrations.csv");
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads << " threads";
    }
    const auto rows = concentration_rows(folder / "out1" / "concentrations.csv");
    ASSERT_EQ(rows.size(), 11u * 6u);
    const chainhost_tests::Vector4 d{1, 2, 0.5, 1}, c0{100, 0, 1, 0};
    for (const auto& row : rows) {
        const int cell = int(row[1]) - 1 + 3 * (int(row[2]) - 1);
        const double k[4] = {0.005, 0.003, scenario["cell_values"]["k3"][cell].get<double>(),
                             scenario["cell_values"]["k4"][cell].get<double>()};
        chainhost_tests::Matrix4 a{};
        for (int n = 0; n < 4; ++n) {
            a[n][n] = -k[n] / d[n];
            a[n][(n + 3) % 4] = k[(n + 3) % 4] / d[n];
        }
        const auto reference = chainhost_tests::taylor_reference(a, c0, row[0]);
        double largest = 0;
        for (int n = 0; n < 4; ++n) largest = std::max(largest, std::abs(double(reference[n])));
        for (int n = 0; n < 4; ++n) {
            EXPECT_LE(std::abs(row[4 + n] - double(reference[n])), 1e-13 * largest)
                << "time " << row[0] << ", cell " << cell << ", species " << n + 1;
        }
    }
    const auto probed = run_chainhost({"probe", (folder / "ring.json").string()});
    EXPECT_EQ(probed.status, 0) << probed.err;
    EXPECT_TRUE(contains(probed.out, "6 distinct operators")) << probed.out;
    EXPECT_TRUE(contains(probed.out, "; not triangular")) << probed.out;
}

// What a modeller reads from `chainhost probe --json`: the operators grouped (k3 varies along
// axis 1 only, so three operators of two cells each), and the chain constants recovered to a
// few units in the last place, divisors far from 1 and rates over twelve decades included.
TEST(ExactMode, ProbeRecoversTheChainConstantsPerDistinctOperator) {
    TemporaryFolder folder;
    const std::vector<double> k3{1e-9, 0.07, 2.5e3, 1e-9, 0.07, 2.5e3};
    chainhost_tests::write_scenario(
        folder / "s.json", scenario_with("cellchain", {{"cell_values", {{"k3", k3}, {"k4", 3e-4}}},
                                                       {"divisors", {0.3, 7, 1e-3, 2.5}}}));
    const auto result = run_chainhost({"probe", (folder / "s.json").string(), "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["linear"], true);
    EXPECT_EQ(report["rxns_calls_per_cell"], 9);
    ASSERT_EQ(report["operators"].size(), 3u);
    for (int o = 0; o < 3; ++o) {
        const json& op = report["operators"][o];
        EXPECT_EQ(op["cells"], 2);
        EXPECT_EQ(op["first_cell"], json::array({o + 1, 1, 1}));
        EXPECT_EQ(op["form"], "chain");
        const json& constants = op["chain_constants"];
        const struct {
            const char* name;
            double value;
        } wanted[] = {{"k1", 0.005}, {"k2", 0.003}, {"k3", k3[o]}, {"k4", 3e-4},
                      {"y2", 0.8},   {"y3", 0.75},  {"y4", 0.65}};
        for (const auto& w : wanted) {
            EXPECT_NEAR(constants[w.name].get<double>(), w.value, 4e-16 * w.value)
                << "operator " << o + 1 << ", " << w.name;
        }
    }
}

TEST(ExactMode, VerifyJudgesTheIntegratorAgainstTheExactPropagationToo) {
    TemporaryFolder folder;
    chainhost_tests::write_scenario(folder / "s.json", scenario_with("cellchain"));
    for (const char* method : {"explicit", "stiff"}) {
        const auto result =
            run_chainhost({"verify", (folder / "s.json").string(), "--method", method});
        EXPECT_EQ(result.status, 0) << method << "\n" << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "largest relative error ")) << result.out;
        EXPECT_TRUE(contains(result.out,
                             "against the exact propagation of the operator read "
                             "through RXNS, largest relative error "))
            << result.out;
        EXPECT_TRUE(contains(result.out, ", exact ")) << result.out;
    }
    // Loose tolerances: the integration is off by more than 1e-6 from both.
    chainhost_tests::write_scenario(folder / "loose.json",
                                    scenario_with("cellchain", {{"rtol", 1e-3}, {"atol", 1e-5}}));
    const auto loose = run_chainhost({"verify", (folder / "loose.json").string(), "--method",
                                      "explicit", "--tolerance", "1e-8"});
    EXPECT_EQ(loose.status, 1) << loose.out << loose.err;
    EXPECT_TRUE(contains(loose.out, "FAILED")) << loose.out;

    chainhost_tests::write_scenario(folder / "squares.json", squares_scenario());
    const auto not_linear =
        run_chainhost({"verify", (folder / "squares.json").string(), "--method", "explicit"});
    EXPECT_TRUE(contains(not_linear.out,
                         "not compared with an exact propagation: the plug-in is "
                         "not linear"))
        << not_linear.out << not_linear.err;
}

}  // namespace
