// Bad scenarios, as a user would write them, given to the chainhost program: each must give
// exit status 2, a message that names the file and the field (or line and column), and
// write nothing at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "chainhost_process.hpp"
#include "test_scenarios.hpp"

#ifdef _WIN32
// A macro, not a constant, so that it joins the string literals beside it in the tables, as in
// SEPARATOR ".: not a file".
#define SEPARATOR "\\"
#else
#define SEPARATOR "/"
#endif

namespace {

using chainhost_tests::folder_listing;
using chainhost_tests::patched;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using chainhost_tests::write_scenario;
using nlohmann::json;

// Four cells whose k3 differ, eleven output times.
json good_scenario() {
    // The 2 x 2 x 1 grid has 4 cells, so k3 holds 4 values, and 100 / 10 gives 10 intervals, which
    // makes 11 output times with the start. Rows of the table count on these numbers: a k3 of 3
    // values is wrong only because of the grid, and cell [3, 1, 1] lies outside only because axis
    // 1 ends at 2.
    return chainhost_tests::cellchain_scenario(
        {{"grid", {2, 2, 1}},
         {"cell_values", {{"k3", {0.002, 0.0021, 0.0022, 0.0023}}}},
         {"end_time", 100},
         {"output_interval", 10},
         {"output_cells", "all"}});
}

// One row of the table and one test: name becomes the end of the test's name, patch its input.
// Rows of three values leave raw false and so are patches.
struct BadScenario {
    const char* name;
    // A JSON merge patch on the good scenario (null removes a field) or, when `raw` is set,
    // the whole file.
    const char* patch;
    // A part of what stderr must hold, not all of it: the rows leave out the temporary folder's
    // path, and some stop before the end of a long list or a hint.
    const char* expected;
    // Needed where a patch cannot carry the fault: json::parse would itself throw on a syntax
    // error or on 1e999, and would keep just one of two equal keys.
    bool raw = false;
};

// Columns count characters from 1: in column_counts_characters the x is character 19 but byte 21.
// In a patch, null removes a member of an object but stays a value inside an array, so divisors
// [1, 1, null, 1] tests a null element. The two memory rows set k3 to one number, so that its
// length cannot be the complaint. Some rows hold two faults and fix which is reported: a k3 of [1,
// "x", 3] is judged by its length first, and [0.002, -1, "x", 0.002] by its earlier bad element.
const BadScenario kBadScenarios[] = {
    // Syntax, with line and column.
    {"missing_comma", "{\n  \"plugin\": \"cellchain\"\n  \"grid\": [1, 1, 1]\n}",
     "bad.json:3:3: not valid JSON: syntax error while parsing object", true},
    {"column_counts_characters", "{\"plugin\": \"k\xC3\xA9\xC3\xA9\", x}",
     "bad.json:1:19: not valid JSON", true},
    {"empty_file", "", "bad.json:1:1: not valid JSON", true},
    {"trailing_text", "{}\n{}", "bad.json:2:1: not valid JSON", true},
    {"not_an_object", "[1, 2]", "bad.json: a scenario must be a JSON object, not an array of 2",
     true},
    {"duplicate_field", "{\"rtol\": 1e-8, \"rtol\": 1e-9}",
     "bad.json: field \"rtol\" is given twice", true},
    // Missing, unknown and mistyped fields.
    {"missing_field", R"({"rtol": null})", "bad.json: field \"rtol\" is missing"},
    {"misspelt_field", R"({"end_time": null, "end_tme": 5})",
     "bad.json: field \"end_tme\" is not a field of a scenario (expected one of: plugin, grid,"},
    {"mistyped_number", R"({"atol": "1e-10"})",
     "bad.json: field \"atol\" must be a number, not a string"},
    {"mistyped_plugin", R"({"plugin": 3})", "bad.json: field \"plugin\" must be a plug-in name"},
    {"number_too_large", "{\n  \"end_time\": 1e999\n}",
     "bad.json:2:15: not valid JSON: number overflow parsing '1e999'", true},
    {"host_constants_without_chain_constants", R"({"host_constants": null})",
     "bad.json: field \"host_constants\" is missing (it is needed unless \"chain_constants\""},
    {"chain_constants_incomplete",
     R"({"chain_constants": {"k1": 1, "k2": 1, "k3": 1, "k4": 1, "y2": 1, "y4": 1}})",
     "bad.json: field \"chain_constants.y3\" is missing"},
    {"cell_values_unknown_field", R"({"cell_values": {"k5": 1}})",
     "bad.json: field \"cell_values.k5\" is not a field of \"cell_values\""},
    {"cell_values_missing_k4", R"({"cell_values": {"k4": null}})",
     "bad.json: field \"cell_values.k4\" is missing"},
    // Arrays of the wrong length.
    {"amounts_too_short", R"({"amounts": [1, 2, 3]})",
     "bad.json: field \"amounts\" must be an array of 4 numbers, not an array of 3"},
    {"host_constants_too_long", R"({"host_constants": [1, 2, 3, 4, 5, 6]})",
     "bad.json: field \"host_constants\" must be an array of 5 numbers, not an array of 6"},
    {"divisor_not_a_number", R"({"divisors": [1, 1, null, 1]})",
     "bad.json: field \"divisors[2]\" must be a number, not null"},
    {"cell_values_wrong_length", R"({"cell_values": {"k3": [1, 2, 3]}})",
     "bad.json: field \"cell_values.k3\" must be a number (for every cell) or an array of 4 "
     "numbers (one per cell of the 2 x 2 x 1 grid, axis 1 fastest), not an array of 3"},
    {"grid_too_large_for_memory", R"({"grid": [100000, 100000, 100000], "cell_values": {"k3": 1}})",
     "bad.json: field \"grid\": 1000000000000000 cells need more memory than there is"},
    {"grid_of_two", R"({"grid": [2, 2]})",
     "bad.json: field \"grid\" must be an array of 3 integers [n1, n2, n3], not an array of 2"},
    // Extents, times and tolerances out of range.
    {"extent_zero", R"({"grid": [2, 0, 1]})",
     "bad.json: field \"grid[1]\" must be at least 1, not 0"},
    {"extent_not_whole", R"({"grid": [2.5, 2, 1]})",
     "bad.json: field \"grid[0]\" must be an integer, not a number (2.5)"},
    {"extent_beyond_int32", R"({"grid": [4294967296, 1, 1]})",
     "bad.json: field \"grid[0]\" must fit in a 32-bit integer"},
    {"end_time_negative", R"({"end_time": -1})",
     "bad.json: field \"end_time\" must be positive, not -1"},
    {"output_interval_zero", R"({"output_interval": 0})",
     "bad.json: field \"output_interval\" must be positive, not 0"},
    {"output_interval_tiny", R"({"output_interval": 1e-9})",
     "bad.json: field \"output_interval\" gives more than 10000000 output times"},
    {"rtol_zero", R"({"rtol": 0})", "bad.json: field \"rtol\" must be positive, not 0"},
    {"atol_negative", R"({"atol": -1e-10})",
     "bad.json: field \"atol\" must be positive, not -1e-10"},
    {"divisor_zero", R"({"divisors": [1, 1, 0, 1]})",
     "bad.json: field \"divisors[2]\" must be positive, not 0"},
    {"output_cell_outside", R"({"output_cells": [[1, 1, 1], [3, 1, 1]]})",
     "bad.json: field \"output_cells[1]\" is [3,1,1], outside the 2 x 2 x 1 grid"},
    {"output_cells_word", R"({"output_cells": "every"})",
     "bad.json: field \"output_cells\" must be \"all\" or a non-empty list of [i, j, k], not "
     "\"every\""},
    // The plug-in, which is loaded before anything runs.
    {"plugin_missing", R"({"plugin": "nosuch.so"})", "plug-in nosuch.so: no nosuch.so in "},
    {"plugin_is_a_folder", R"({"plugin": "."})", SEPARATOR ".: not a file"},
    {"plugin_not_a_library", R"({"plugin": "notalib.so"})", "notalib.so will not load: "},
    {"plugin_without_rxns", "{\"plugin\": \"" EMPTY_MODULE_PATH "\"}",
     EMPTY_MODULE_NAME ": not a plug-in (no RXNS)"},
    // What the checks of the run itself refuse.
    {"plugin_path_with_nul", R"({"plugin": "cellchain\u0000.so"})",
     "bad.json: field \"plugin\" contains a NUL character"},
    {"method_unknown", R"({"method": "implicit"})",
     "bad.json: field \"method\" must be \"auto\", \"exact\", \"explicit\" or \"stiff\", not "
     "\"implicit\""},
    {"step_budget_zero", R"({"max_steps_per_cell": 0})",
     "bad.json: field \"max_steps_per_cell\" must be at least 1, not 0"},
    // Rate constants and yields below 0, in every field that holds them, unless the scenario
    // says it means them; the same from verify as from run.
    {"chain_constant_negative",
     R"({"chain_constants": {"k1": 1, "k2": -0.003, "k3": 1, "k4": 1, "y2": 1, "y3": 1, "y4": 1}})",
     "bad.json: field \"chain_constants.k2\" must not be negative, not -0.003 (a rate constant or "
     "a yield; \"allow_negative_constants\": true"},
    {"chain_yield_negative",
     R"({"chain_constants": {"k1": 1, "k2": 1, "k3": 1, "k4": 1, "y2": 1, "y3": 1, "y4": -1}})",
     "bad.json: field \"chain_constants.y4\" must not be negative, not -1 "},
    {"host_yield_negative", R"({"host_constants": [0.005, 0.003, 0.8, -0.75, 0.65]})",
     "bad.json: field \"host_constants[3]\" must not be negative, not -0.75 "},
    {"cell_value_negative_for_every_cell", R"({"cell_values": {"k4": -1e-3}})",
     "bad.json: field \"cell_values.k4\" must not be negative, not -0.001 "},
    {"cell_value_negative_in_one_cell", R"({"cell_values": {"k3": [0.002, 0.002, -0.002, 0.002]}})",
     "bad.json: field \"cell_values.k3[2]\" must not be negative, not -0.002 "},
    {"negative_before_a_non_number", R"({"cell_values": {"k3": [0.002, -1, "x", 0.002]}})",
     "bad.json: field \"cell_values.k3[1]\" must not be negative, not -1 "},
    {"negative_allowed_by_a_word", R"({"allow_negative_constants": "yes"})",
     "bad.json: field \"allow_negative_constants\" must be true or false, not a string"},
    // Elements of a cell-values array, which are read without a document of their own.
    {"cell_value_not_a_number", R"({"cell_values": {"k3": [0.002, 0.002, "0.002", 0.002]}})",
     "bad.json: field \"cell_values.k3[2]\" must be a number, not a string"},
    {"cell_value_an_array", R"({"cell_values": {"k4": [[0.001, 0.001], 1, 1, 1]}})",
     "bad.json: field \"cell_values.k4[0]\" must be a number, not an array of 2"},
    {"cell_value_null_after_numbers", R"({"cell_values": {"k3": [0.002, 0.002, 0.002, null]}})",
     "bad.json: field \"cell_values.k3[3]\" must be a number, not null"},
    {"cell_values_wrong_length_before_their_elements", R"({"cell_values": {"k3": [1, "x", 3]}})",
     "bad.json: field \"cell_values.k3\" must be a number (for every cell) or an array of 4 "
     "numbers (one per cell of the 2 x 2 x 1 grid, axis 1 fastest), not an array of 3"},
    {"cell_values_an_object", R"({"cell_values": {"k3": {"a": 1}}})",
     "bad.json: field \"cell_values.k3\" must be a number (for every cell) or an array of 4 "
     "numbers (one per cell of the 2 x 2 x 1 grid, axis 1 fastest), not an object"},
    {"cell_value_syntax", "{\"cell_values\": {\"k3\": [0.002, 0.002,\n 0.002, 0.0.2]}}",
     "bad.json:2:12: not valid JSON: syntax error while parsing array - invalid literal", true},
    {"cell_value_too_large", "{\"cell_values\": {\"k3\": [0.002, 1e999, 0.002, 0.002]}}",
     "bad.json:1:32: not valid JSON: number overflow parsing '1e999'", true},
    {"run_beyond_any_memory", R"({"grid": [100000, 100000, 100], "cell_values": {"k3": 1}})",
     "cells need more memory than there is: the run needs about 2.01e+05 GB and this machine"},
};

// googletest finds this by argument-dependent lookup and prints the row's name for a parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const BadScenario& bad, std::ostream* out) { *out << bad.name; }

class BadScenarioFile : public testing::TestWithParam<BadScenario> {
   protected:
    // googletest builds a new fixture for each test, so a row gets a folder of its own and the
    // listing at the end can be exact.
    TemporaryFolder folder;
};

TEST_P(BadScenarioFile, ExitsWithStatus2AndAMessageNamingTheFieldAndWritesNothing) {
    const BadScenario& bad = GetParam();
    if (bad.raw) {
        // Written as it stands. patch is a C string, so a raw row cannot hold a NUL byte; the
        // ScenarioText tests cover those.
        chainhost_tests::write_file(folder / "bad.json", bad.patch);
    } else {
        write_scenario(folder / "bad.json", patched(good_scenario(), json::parse(bad.patch)));
    }
    // The plug-in of the plugin_not_a_library row. It is written for every row, which keeps the
    // final listing the same for all.
    chainhost_tests::write_file(folder / "notalib.so", "this is not a shared library\n");
    // run and verify must refuse a scenario alike. Both work on the same folder, so the checks
    // after the loop answer for both.
    for (const char* command : {"run", "verify"}) {
        std::vector<std::string> arguments{command, (folder / "bad.json").string()};
        // Only run is given an output folder. It does not exist yet, so a refusal that comes too
        // late shows as a folder left behind.
        if (std::string(command) == "run") {
            arguments.insert(arguments.end(), {"--out", (folder / "out").string()});
        }
        const auto result = run_chainhost(arguments);
        EXPECT_EQ(result.status, 2) << command << "\n" << result.err;
        EXPECT_NE(result.err.find(bad.expected), std::string::npos)
            << command << ": expected a message with\n  " << bad.expected << "\ngot\n  "
            << result.err;
        EXPECT_EQ(result.out, "") << command;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "the output folder was created";
    // An exact list, so a stray file under any name fails too. The extra parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(folder_listing(folder.path()), (std::vector<std::string>{"bad.json", "notalib.so"}));
}

// The row's name becomes the suffix of the test's name, as in /missing_comma, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadScenarioFile, testing::ValuesIn(kBadScenarios),
                         [](const auto& test) { return std::string(test.param.name); });

// The table means something only if the scenario it breaks is a good one.
TEST(GoodScenarioFile, RunsAndWritesItsOutputs) {
    TemporaryFolder folder;
    write_scenario(folder / "good.json", good_scenario());
    const auto result =
        run_chainhost({"run", (folder / "good.json").string(), "--out", (folder / "out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* name : {"concentrations.csv", "totals.csv"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / "out" / name)) << name;
    }
}

// fixedchain ignores host_constants and cell_values, so it can be run without chain_constants
// but not verified: the analytic solution would be built from constants it never used.
TEST(FixedchainScenario, VerifyNeedsChainConstantsRunDoesNot) {
    TemporaryFolder folder;
    // The merge patch replaces the plug-in alone: host_constants and cell_values stay, and there
    // is still no chain_constants, which is the situation both commands then meet in the same
    // file.
    write_scenario(folder / "fixed.json", patched(good_scenario(), {{"plugin", "fixedchain"}}));
    const auto verify = run_chainhost({"verify", (folder / "fixed.json").string()});
    EXPECT_EQ(verify.status, 2) << verify.err;
    EXPECT_NE(verify.err.find("fixed.json: field \"chain_constants\" is needed to verify "
                              "fixedchain, whose constants are built in"),
              std::string::npos)
        << verify.err;
    EXPECT_EQ(verify.out, "");
    const auto run = run_chainhost(
        {"run", (folder / "fixed.json").string(), "--out", (folder / "out").string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Problems with the command line or the output folder are found before the run too.
TEST(BadInvocation, ExitsWithStatus2AndWritesNothing) {
    TemporaryFolder folder;
    write_scenario(folder / "good.json", good_scenario());
    chainhost_tests::write_file(folder / "a_file", "");
    // A folder where run wants to write a file. create_directories makes taken on the way, so
    // taken itself could serve as an output folder and only the name inside it is in the way.
    std::filesystem::create_directories(folder / "taken" / "totals.csv");
    const std::string scenario = (folder / "good.json").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Wherever a row uses `scenario` the file is a good one, so the complaint must come from the
    // options or paths. Fragments that are just an option's name leave the wording around it free,
    // while those ending in a newline also pin that nothing follows the value on its line.
    // /dev/zero never ends, so a program that read it to the end would hang or run out of memory
    // instead of reporting.
    const Case cases[] = {
        {{}, "A subcommand is required"},
        {{"walk"}, "\"walk\" is not a command; the commands are run, verify, probe and demo"},
        {{"run"}, "SCENARIO is required"},
        {{"run", scenario, "--threads", "0"}, "--threads"},
        {{"run", scenario, "--frobnicate"}, "--frobnicate"},
        {{"verify", scenario, "--tolerance", "-1"},
         "--tolerance: must be a finite positive number, not -1\n"},
        {{"verify", scenario, "--tolerance", "nan"},
         "--tolerance: must be a finite positive number, not nan\n"},
        {{"demo", "--tolerance", "inf"},
         "--tolerance: must be a finite positive number, not inf\n"},
#ifndef _WIN32
        {{"run", "/dev/zero"}, "cannot read /dev/zero: not a regular file"},
#endif
        {{"run", (folder / "absent.json").string()}, "absent.json: No such file or directory"},
        {{"run", folder.path().string()}, "it is a directory"},
        {{"run", scenario, "--out", (folder / "a_file").string()}, "a_file is not a folder"},
        {{"run", scenario, "--out", (folder / "a_file" / "below").string()}, "is not a folder"},
        {{"run", scenario, "--out", (folder / "taken").string()},
         "taken" SEPARATOR
         "totals.csv is a folder, so the output file of that name cannot be written"},
    };
    for (const Case& c : cases) {
        const auto result = run_chainhost(c.arguments);
        // The command line put together again for the failure messages, as these rows have no
        // names: {"walk"} shows as "chainhost walk".
        std::string shown;
        for (const std::string& word : c.arguments) shown += " " + word;
        EXPECT_EQ(result.status, 2) << "chainhost" << shown << "\n" << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos)
            << "chainhost" << shown << ": expected a message with " << c.expected << ", got\n"
            << result.err;
    }
    EXPECT_EQ(folder_listing(folder.path()),
              (std::vector<std::string>{"a_file", "good.json", "taken"}));
    // The folder named totals.csv must still be alone: an output whose own name was free, such as
    // concentrations.csv, must not have been written before the clash was noticed.
    EXPECT_EQ(folder_listing(folder / "taken"), (std::vector<std::string>{"totals.csv"}));
}

// Text no scenario has is refused while it is read: a NUL byte anywhere (the parser would take
// it for the end), anything after the value, values nested past eight levels (however deep:
// this used to cost memory growing with the square of the depth).
TEST(ScenarioText, NulBytesTrailingTextAndDeepNestingAreRefused) {
    TemporaryFolder folder;
    const std::string good = good_scenario().dump();
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // A good text of n characters followed by three NULs fails at column n + 1, the first NUL;
    // followed by " 0" it fails at n + 2, past the space. In nul_inside, cell ends at column 16
    // and the NUL is character 17; the length 24 is passed because a std::string made from the
    // bare literal would stop at that NUL. nine_levels is one object around eight arrays, 1 + 8 =
    // 9, one past the limit.
    const Case cases[] = {
        {"trailing_nul", good + std::string(3, '\0'),
         "s.json:1:" + std::to_string(good.size() + 1) + ": not valid JSON: a NUL byte"},
        {"nul_inside", std::string("{\"plugin\": \"cell\0chain\"}", 24),
         "s.json:1:17: not valid JSON: a NUL byte"},
        {"trailing_value", good + " 0",
         "s.json:1:" + std::to_string(good.size() + 2) + ": not valid JSON"},
        {"nine_levels", "{\"amounts\": " + std::string(8, '[') + std::string(8, ']') + "}",
         "s.json: values nested more than 8 levels deep"},
        {"ten_thousand_levels", deep, "s.json: values nested more than 8 levels deep"},
        {"ten_thousand_objects",
         [] {
             // Built in a lambda called on the spot, since std::string's constructor can repeat
             // one character but not the five of {"a":. The 0 in the middle keeps the text well
             // formed, leaving its depth as the fault.
             std::string text;
             for (int n = 0; n < 10000; ++n) text += "{\"a\":";
             return text + "0" + std::string(10000, '}');
         }(),
         "s.json: values nested more than 8 levels deep"},
    };
    for (const Case& c : cases) {
        chainhost_tests::write_file(folder / "s.json", c.text);
        const auto result = run_chainhost({"verify", (folder / "s.json").string()});
        EXPECT_EQ(result.status, 2) << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos)
            << c.name << ": expected " << c.expected << "\ngot " << result.err;
    }
    // Eight levels are a matter for the scenario's own checks, not the parser's.
    chainhost_tests::write_file(folder / "s.json",
                                "{\"amounts\": " + std::string(7, '[') + std::string(7, ']') + "}");
    // One object around seven arrays, 1 + 7 = 8, is the deepest nesting let through. The text
    // lacks the other fields, so neither success nor a particular error is asked for, just that
    // nesting is not the complaint.
    const auto eight = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(eight.err.find("nested"), std::string::npos) << eight.err;
}

// ASCII text in UTF-16 or UTF-32 (code units of `width` bytes), as Notepad's "Unicode" saves it.
std::string wide_text(const std::string& ascii, std::size_t width, bool little_endian, bool mark) {
    // Each character becomes exactly one code unit, which is right for ASCII; a character beyond
    // U+FFFF would need two units in UTF-16.
    std::string out;
    auto unit = [&](unsigned value) {
        for (std::size_t byte = 0; byte < width; ++byte) {
            // The byte written first is the lowest in little-endian order and the highest in
            // big-endian order. For 0xFEFF at width 2, shifts of 0 and 8 give FF FE, and 8 and 0
            // give FE FF; at width 4 big-endian, shifts of 24, 16, 8 and 0 give 00 00 FE FF.
            const std::size_t shift = 8 * (little_endian ? byte : width - 1 - byte);
            out += char((value >> shift) & 0xFF);
        }
    };
    // The byte-order mark is the character U+FEFF written like any other, so its bytes show the
    // width and order of what follows.
    if (mark) unit(0xFEFF);
    for (const char c : ascii) unit(static_cast<unsigned char>(c));
    return out;
}

// A scenario saved as UTF-16 or UTF-32 is told so, with or without its byte-order mark.
TEST(ScenarioText, UnicodeOtherThanUtf8IsToldToBeSavedAsUtf8) {
    TemporaryFolder folder;
    // The text starts with {, which is 7B 00 in little-endian UTF-16 and 00 00 00 7B in big-endian
    // UTF-32. In the rows without a mark, such zero bytes are what sets the text apart from UTF-8.
    const std::string good = good_scenario().dump(2);
    // The little-endian UTF-32 mark FF FE 00 00 begins with the whole UTF-16 mark FF FE, so the
    // third row fails if the shorter mark is tried first and accepted.
    const struct {
        std::size_t width;
        bool little_endian, mark;
        const char* expected;
    } cases[] = {
        {2, true, true,
         "s.json: saved as UTF-16: save it as UTF-8 (it starts with the "
         "little-endian byte-order mark FF FE)"},
        {2, false, true,
         "s.json: saved as UTF-16: save it as UTF-8 (it starts with the "
         "big-endian byte-order mark FE FF)"},
        {4, true, true,
         "s.json: saved as UTF-32: save it as UTF-8 (it starts with the "
         "little-endian byte-order mark FF FE 00 00)"},
        {4, false, true,
         "s.json: saved as UTF-32: save it as UTF-8 (it starts with the "
         "big-endian byte-order mark 00 00 FE FF)"},
        {2, true, false,
         "s.json: saved as UTF-16: save it as UTF-8 (it starts with a "
         "little-endian first character, without a byte-order mark)"},
        {4, false, false, "s.json: saved as UTF-32: save it as UTF-8"},
    };
    for (const auto& c : cases) {
        chainhost_tests::write_file(folder / "s.json",
                                    wide_text(good, c.width, c.little_endian, c.mark));
        const auto result = run_chainhost({"verify", (folder / "s.json").string()});
        EXPECT_EQ(result.status, 2) << c.expected << "\n" << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos)
            << "expected " << c.expected << "\ngot " << result.err;
    }
}

// A UTF-8 byte-order mark, which some editors write, is no part of the text: the scenario runs,
// and columns on its first line are counted as the editor shows them.
TEST(ScenarioText, AUtf8ByteOrderMarkIsSkipped) {
    TemporaryFolder folder;
    const std::string mark = "\xEF\xBB\xBF";
    chainhost_tests::write_file(folder / "s.json", mark + good_scenario().dump(2));
    const auto good = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(good.status, 0) << good.err;
    // The same text as the column_counts_characters row, with the same column 19 expected: the
    // three bytes of the mark add nothing, and each two-byte character counts as one.
    chainhost_tests::write_file(folder / "s.json", mark + "{\"plugin\": \"k\xC3\xA9\xC3\xA9\", x}");
    const auto bad = run_chainhost({"verify", (folder / "s.json").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("s.json:1:19: not valid JSON"), std::string::npos) << bad.err;
}

// --help works for the program and every command, and says what each option is for.
TEST(Help, EveryCommandHasIt) {
    // The empty string is for the program's own help: the test of *command leaves it out, so that
    // chainhost gets --help alone and not an empty first argument.
    for (const char* command : {"", "run", "verify", "demo"}) {
        std::vector<std::string> arguments;
        if (*command) arguments.push_back(command);
        arguments.push_back("--help");
        const auto result = run_chainhost(arguments);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_NE(result.out.find("Usage: chainhost"), std::string::npos) << command << result.out;
        if (std::string(command) == "run") {
            EXPECT_NE(result.out.find("--out"), std::string::npos);
            EXPECT_NE(result.out.find("--threads"), std::string::npos);
        }
        if (std::string(command) == "verify") {
            EXPECT_NE(result.out.find("--tolerance"), std::string::npos);
        }
    }
}

}  // namespace
