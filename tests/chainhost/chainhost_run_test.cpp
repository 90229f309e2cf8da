// chainhost run, verify and demo, run as a user runs them: the numbers it writes against an
// oracle of the test's own, verify on both plug-ins (coincident decay rates included), the
// same bytes for any number of threads, and no half-written outputs when a run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chainhost_process.hpp"
#include "fixedchain/builtin_constants.hpp"
#include "rxns_call/rxns_call.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using chainhost_tests::cellchain_scenario;
using chainhost_tests::fixedchain_scenario;
using chainhost_tests::folder_listing;
using chainhost_tests::patched;
using chainhost_tests::read_file;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using chainhost_tests::write_file;
using chainhost_tests::write_scenario;
using decaychain::PerSpecies;
using nlohmann::json;

std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        std::string field;
        while (std::getline(words, field, ',')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// The textbook Bateman solution for distinct rates, in 50 digits: good enough for rates that
// are far apart, and nothing like what chainhost computes.
using Big = boost::multiprecision::cpp_bin_float_50;
PerSpecies bateman(const PerSpecies& k, const std::array<double, 3>& y, const PerSpecies& d,
                   const PerSpecies& c0, double t) {
    std::array<Big, 4> a, gain;
    for (int n = 0; n < 4; ++n) {
        a[n] = Big(k[n]) / Big(d[n]);
        gain[n] = n == 0 ? Big(0) : Big(y[n - 1]) * Big(k[n - 1]) / Big(d[n]);
    }
    PerSpecies c{};
    for (int n = 0; n < 4; ++n) {
        Big sum = 0;
        for (int m = 0; m <= n; ++m) {
            Big path = Big(c0[m]);
            for (int l = m + 1; l <= n; ++l) path *= gain[l];
            Big terms = 0;
            for (int i = m; i <= n; ++i) {
                Big denominator = 1;
                for (int j = m; j <= n; ++j) {
                    if (j != i) denominator *= a[j] - a[i];
                }
                terms += exp(-a[i] * Big(t)) / denominator;
            }
            sum += path * terms;
        }
        c[n] = static_cast<double>(sum);
    }
    return c;
}

// A 3 x 2 x 2 cellchain grid whose rates are all distinct, every cell written out.
const std::vector<double> kDistinctK3{0.0010, 0.0013, 0.0016, 0.0019, 0.0022, 0.0025,
                                      0.0050, 0.0047, 0.0044, 0.0041, 0.0008, 0.0090};
const std::vector<double> kDistinctK4{0.0002, 0.0003, 0.0004, 0.0005, 0.0006, 0.0007,
                                      0.0030, 0.0012, 0.0024, 0.0020, 0.0015, 0.0018};
json distinct_rates() {
    return cellchain_scenario({{"grid", {3, 2, 2}},
                               {"host_constants", {0.006, 0.0035, 0.8, 0.75, 0.65}},
                               {"cell_values", {{"k3", kDistinctK3}, {"k4", kDistinctK4}}},
                               {"amounts", {100, 10, 1, 0}},
                               {"divisors", {1.1, 0.9, 1.3, 2}},
                               {"end_time", 2000},
                               {"output_interval", 125},
                               {"rtol", 1e-10},
                               {"atol", 1e-12},
                               {"output_cells", "all"}});
}

TEST(Run, ConcentrationsMatchBatemanInFiftyDigitsRowByRow) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", distinct_rates());
    const auto result = run_chainhost({"run", (folder / "s.json").string(), "--out",
                                       (folder / "out").string(), "--threads", "3"});
    ASSERT_EQ(result.status, 0) << result.err;

    const auto rows = read_csv(folder / "out" / "concentrations.csv");
    ASSERT_EQ(rows.size(), 1 + 17 * 12u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "i", "j", "k", "c1", "c2", "c3", "c4"}));
    std::vector<PerSpecies> sums(17);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        ASSERT_EQ(row.size(), 8u) << "row " << r;
        const std::size_t m = (r - 1) / 12, cell = (r - 1) % 12;
        // Time-major, then cells with axis 1 fastest.
        EXPECT_EQ(std::stod(row[0]), 125.0 * double(m)) << "row " << r;
        EXPECT_EQ(std::stoi(row[1]), int(cell % 3) + 1) << "row " << r;
        EXPECT_EQ(std::stoi(row[2]), int(cell / 3 % 2) + 1) << "row " << r;
        EXPECT_EQ(std::stoi(row[3]), int(cell / 6) + 1) << "row " << r;
        const auto exact =
            bateman({0.006, 0.0035, kDistinctK3[cell], kDistinctK4[cell]}, {0.8, 0.75, 0.65},
                    {1.1, 0.9, 1.3, 2}, {100, 10, 1, 0}, 125.0 * double(m));
        for (int n = 0; n < 4; ++n) {
            const double value = std::stod(row[4 + n]);
            EXPECT_NEAR(value, exact[n], 1e-8 * std::max(std::abs(exact[n]), 1e-2))
                << "row " << r << ", species " << n + 1;
            sums[m][n] += value;
            // Written with 17 significant digits, so the text reads back as the very double.
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", value);
            EXPECT_EQ(row[4 + n], text);
        }
    }
    const auto totals = read_csv(folder / "out" / "totals.csv");
    ASSERT_EQ(totals.size(), 18u);
    EXPECT_EQ(totals[0], (std::vector<std::string>{"time", "m1", "m2", "m3", "m4"}));
    for (std::size_t m = 0; m < 17; ++m) {
        EXPECT_EQ(std::stod(totals[m + 1][0]), 125.0 * double(m));
        for (int n = 0; n < 4; ++n) {
            EXPECT_NEAR(std::stod(totals[m + 1][1 + n]), sums[m][n], 1e-13 * (1 + sums[m][n]))
                << "time index " << m << ", species " << n + 1;
        }
    }
}

struct VerifyCase {
    const char* name;
    json scenario;
};
void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

// The demo's fixedchain cell (the plug-in's own constants) over 8000 time units.
json fixedchain_cell(const json& divisors) {
    return fixedchain_scenario(
        {{"divisors", divisors}, {"end_time", 8000}, {"output_interval", 100}});
}

json cellchain_cells(const json& host_constants, const json& k3, const json& k4,
                     const json& divisors) {
    return cellchain_scenario({{"grid", {3, 2, 1}},
                               {"host_constants", host_constants},
                               {"cell_values", {{"k3", k3}, {"k4", k4}}},
                               {"amounts", {50, 5, 0, 0}},
                               {"divisors", divisors},
                               {"end_time", 6000},
                               {"output_interval", 200},
                               {"rtol", 1e-10},
                               {"atol", 1e-12}});
}

const VerifyCase kVerifyCases[] = {
    {"fixedchain", fixedchain_cell({1, 1, 1, 1})},
    // 0.001f is exactly half of 0.002f, so k3 / 2 and k4 / 1 are the same double.
    {"fixedchain_species_3_and_4_coincide", fixedchain_cell({1, 1, 2, 1})},
    // k1 / 2 and k2 / 1.2 differ only by the rounding of the single-precision constants.
    {"fixedchain_species_1_and_2_nearly_coincide", fixedchain_cell({2, 1.2, 1, 1})},
    {"cellchain_cells_differ",
     cellchain_cells({0.005, 0.003, 0.8, 0.75, 0.65}, {0.001, 0.002, 0.004, 0.0045, 0.0005, 0.006},
                     0.001, {1, 1, 1, 1})},
    // Cell 2 has k3 = k2, cell 3 k3 = k2 (1 + 1e-9), cell 4 every rate the same.
    {"cellchain_coincident_in_some_cells",
     cellchain_cells({0.002, 0.003, 0.8, 0.75, 0.65},
                     {0.001, 0.003, 0.003000000003, 0.002, 0.004, 0.005},
                     {0.001, 0.001, 0.001, 0.002, 0.003, 0.004}, {1, 1.5, 1.5, 1})},
    {"cellchain_all_four_coincide_everywhere",
     cellchain_cells({0.002, 0.002, 1, 1, 1}, 0.002, 0.002, {1, 1, 1, 1})},
};

class Verify : public testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, PassesAgainstTheAnalyticSolution) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", GetParam().scenario);
    const auto result = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("largest relative error "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("passed: tolerance 1e-06"), std::string::npos) << result.out;
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"s.json"})
        << "verify writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Verify, testing::ValuesIn(kVerifyCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Verify, TheDocumentedExamplesPass) {
    for (const char* name :
         {"cellchain_grid.json", "fixedchain_cell.json", "uranium_series.json"}) {
        const auto result =
            run_chainhost({"verify", (fs::path(EXAMPLE_SCENARIOS_DIR) / name).string()});
        EXPECT_EQ(result.status, 0) << name << "\n" << result.out << result.err;
    }
}

// The fixedchain cases hold the plug-in to its own chain (coincident rates included) only if
// the demo's scenario carries its constants bit for bit.
TEST(Verify, TheFixedchainCellCarriesThePluginsConstantsExactly) {
    const chain::ChainConstants& k = fixedchain::kBuiltinConstants;
    EXPECT_EQ(fixedchain_scenario()["chain_constants"], json({{"k1", k.k1},
                                                              {"k2", k.k2},
                                                              {"k3", k.k3},
                                                              {"k4", k.k4},
                                                              {"y2", k.y2},
                                                              {"y3", k.y3},
                                                              {"y4", k.y4}}));
}

// A plug-in whose constants are not the ones the scenario claims is caught: status 1.
TEST(Verify, FailsWithStatus1WhenTheConstantsAreNotThePluginsOwn) {
    TemporaryFolder folder;
    const double wrong_k2 = fixedchain::kBuiltinConstants.k2 * 1.01;
    write_scenario(folder / "s.json", patched(fixedchain_cell({1, 1, 1, 1}),
                                              {{"chain_constants", {{"k2", wrong_k2}}}}));
    const auto result = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("FAILED: tolerance 1e-06"), std::string::npos) << result.out;
}

// A 10 x 8 x 5 grid with rates varying in every cell: work is spread over many chunks.
json many_cells() {
    json k3 = json::array(), k4 = json::array();
    for (int cell = 0; cell < 400; ++cell) {
        // Whole millionths: 0.0005 + 1e-5 (cell % 97) and 0.0002 + 7e-6 (cell % 89).
        k3.push_back((500 + 10 * (cell % 97)) / 1e6);
        k4.push_back((200 + 7 * (cell % 89)) / 1e6);
    }
    return cellchain_scenario({{"grid", {10, 8, 5}},
                               {"cell_values", {{"k3", k3}, {"k4", k4}}},
                               {"divisors", {1, 1.2, 1.1, 1.4}},
                               {"end_time", 3000},
                               {"output_interval", 150},
                               {"rtol", 1e-9},
                               {"atol", 1e-11}});
}

TEST(Run, SameBytesWithOneThreadAndWithMany) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", many_cells());
    for (const char* threads : {"1", "3", "8"}) {
        const auto result = run_chainhost({"run", (folder / "s.json").string(), "--out",
                                           (folder / threads).string(), "--threads", threads});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const char* name : {"concentrations.csv", "totals.csv"}) {
        const std::string one = read_file(folder / "1" / name);
        EXPECT_EQ(read_file(folder / "3" / name), one) << name;
        EXPECT_EQ(read_file(folder / "8" / name), one) << name;
    }
    const std::string rows = read_file(folder / "1" / "concentrations.csv");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 21 * 400);
}

// Cells 21 and 61 of 64 grow without bound (a negative rate constant, which the scenario says
// it means) until they overflow.
json failing_cells() {
    json k3 = json::array();
    for (int cell = 0; cell < 64; ++cell) k3.push_back(cell == 20 || cell == 60 ? -0.5 : 0.002);
    return cellchain_scenario({{"grid", {64, 1, 1}},
                               {"cell_values", {{"k3", k3}}},
                               {"end_time", 3000},
                               {"allow_negative_constants", true}});
}

TEST(Run, AFailedRunLeavesThePreviousOutputsUntouchedAndNoOtherFile) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", failing_cells());
    fs::create_directories(folder / "out");
    write_file(folder / "out" / "concentrations.csv", "from an earlier run\n");
    write_file(folder / "out" / "totals.csv", "from an earlier run\n");
    for (const char* threads : {"1", "8"}) {
        const auto result = run_chainhost({"run", (folder / "s.json").string(), "--out",
                                           (folder / "out").string(), "--threads", threads});
        EXPECT_EQ(result.status, 3) << result.err;
        // The first failing cell in cell order, whatever the number of threads.
        EXPECT_NE(result.err.find("cell (21, 1, 1): "), std::string::npos) << result.err;
        EXPECT_EQ(folder_listing(folder / "out"),
                  (std::vector<std::string>{"concentrations.csv", "totals.csv"}));
        EXPECT_EQ(read_file(folder / "out" / "concentrations.csv"), "from an earlier run\n");
        EXPECT_EQ(read_file(folder / "out" / "totals.csv"), "from an earlier run\n");
    }
    // A fresh folder is not even created.
    const auto result =
        run_chainhost({"run", (folder / "s.json").string(), "--out", (folder / "fresh").string()});
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(fs::exists(folder / "fresh"));
}

TEST(Run, DrawsChainPngWithGnuplotAndWithoutItSaysSoAndWritesTheCsvFiles) {
    TemporaryFolder folder;
    write_scenario(folder / "s.json", distinct_rates());
    const auto drawn =
        run_chainhost({"run", (folder / "s.json").string(), "--out", (folder / "out").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    if (fs::exists(folder / "out" / "chain.png")) {
        EXPECT_EQ(read_file(folder / "out" / "chain.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    } else {
        EXPECT_NE(drawn.err.find("note: gnuplot"), std::string::npos) << drawn.err;
    }

    // The same folder again, with no gnuplot to be found: the old picture would not match
    // the new numbers, so it goes.
    write_file(folder / "out" / "chain.png", "an old picture");
    const std::string no_gnuplot = (folder / "empty").string();
    fs::create_directories(no_gnuplot);
    const chainhost_tests::ScopedVariable no_choice("CHAINHOST_GNUPLOT", std::nullopt);
#ifdef _WIN32
    // Nor in Program Files.
    const chainhost_tests::ScopedVariable programs("ProgramFiles", no_gnuplot),
        programs_64("ProgramW6432", no_gnuplot), programs_32("ProgramFiles(x86)", no_gnuplot);
#endif
    const auto plain = run_chainhost(
        {"run", (folder / "s.json").string(), "--out", (folder / "out").string()}, &no_gnuplot);
    ASSERT_EQ(plain.status, 0) << plain.err;
#ifdef _WIN32
    EXPECT_EQ(plain.err,
              "note: gnuplot.exe is not on the PATH or in Program Files (gnuplot\\bin), nor named "
              "by CHAINHOST_GNUPLOT, so chain.png was not drawn\n");
#else
    EXPECT_EQ(plain.err,
              "note: gnuplot is not installed (Debian: gnuplot-nox), so chain.png was not drawn\n");
#endif
    EXPECT_EQ(folder_listing(folder / "out"),
              (std::vector<std::string>{"concentrations.csv", "totals.csv"}));
}

TEST(Demo, RunsBothBuiltInScenariosPrintsTheirTablesAndWritesTheirOutputs) {
    TemporaryFolder folder;
    const auto result = run_chainhost({"demo", "--out", (folder / "demo").string()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (const char* text :
         {"fixedchain, one cell from 100 units of species 1", "cellchain, 20 x 20 x 5 cells",
          "time             m1             m2             m3             m4",
          "against the analytic solution: passed (tolerance 1e-06)"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    for (const char* scenario : {"fixedchain", "cellchain"}) {
        for (const char* name : {"scenario.json", "concentrations.csv", "totals.csv"}) {
            EXPECT_TRUE(fs::exists(folder / "demo" / scenario / name)) << scenario << "/" << name;
        }
        // What the demo wrote is a scenario a user can run again.
        const auto again =
            run_chainhost({"verify", (folder / "demo" / scenario / "scenario.json").string()});
        EXPECT_EQ(again.status, 0) << scenario << "\n" << again.out << again.err;
    }

    // Every build agrees with Linux's totals over the 2000-cell grid. The plug-in's bits are
    // the same everywhere (the reference vectors); the demo propagates its linear chains
    // exactly, with the exponentials of each C runtime, so a build may differ in the last
    // bits. Each value is within e of the analytic solution, relative to max(|value|,
    // atol/rtol = 0.01); the demo shows e (5.8e-15 on Linux), asserted here to be at most
    // 1e-9, the bound an integration meets. Two builds then differ by at most 2e (|c| + 0.01)
    // in a value and, the amounts being non-negative, by 2e-9 (T + 2000 x 0.01) in a total T.
    // The reference is Linux's totals.csv of this demo; after a change to the demo, write it
    // again with `chainhost demo` on Linux.
    const std::size_t second =
        result.out.find("largest relative error ", result.out.find("cellchain, 20 x 20 x 5"));
    ASSERT_NE(second, std::string::npos) << result.out;
    const double reported = std::stod(result.out.substr(second + 23));
    EXPECT_LE(reported, 1e-9);
    const auto ours = read_csv(folder / "demo" / "cellchain" / "totals.csv");
    const auto linux_totals = read_csv(LINUX_DEMO_TOTALS);
    ASSERT_EQ(ours.size(), linux_totals.size());
    double largest = 0;
    for (std::size_t row = 1; row < ours.size(); ++row) {
        EXPECT_EQ(ours[row][0], linux_totals[row][0]) << "row " << row;
        for (int n = 1; n <= 4; ++n) {
            const double here = std::stod(ours[row][n]), there = std::stod(linux_totals[row][n]);
            EXPECT_LE(std::abs(here - there), 2e-9 * (std::abs(there) + 2000 * 0.01))
                << "row " << row << ", m" << n << ": " << ours[row][n] << " here, "
                << linux_totals[row][n] << " on Linux";
            largest = std::max(largest, std::abs(here - there) / std::abs(there));
        }
    }
    std::printf("largest relative difference from Linux's totals: %.3g\n", largest);
}

}  // namespace
