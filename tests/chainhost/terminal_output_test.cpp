// Names, folders, plug-in paths, fields and arguments from outside reach chainhost's stdout and
// stderr as visible text, never as terminal controls or lines of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

// The first byte of `printed` that would drive a terminal rather than show: a control
// character other than the line end, DEL, or a C1 control (U+0080 to U+009F) in UTF-8.
std::size_t first_control(const std::string& printed) {
    for (std::size_t n = 0; n < printed.size(); ++n) {
        const auto byte = static_cast<unsigned char>(printed[n]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return n;
        if (byte == 0xC2 && n + 1 < printed.size() &&
            (static_cast<unsigned char>(printed[n + 1]) & 0xE0) == 0x80) {
            return n;
        }
    }
    return std::string::npos;
}

// Names, folders, plug-in paths, fields and arguments from outside reach stdout and stderr as
// text: an ESC sequence or a newline in them shows as '?' and cannot clear the screen or start
// a line that looks like chainhost's own.
TEST(OutsideText, ReachesTheTerminalAsVisibleText) {
    TemporaryFolder folder;
    const FakeGnuplot gnuplot(folder, "draw");
    const std::string clear = "\x1b[2J\n";  // shown as "?[2J?"
    write_scenario(folder / "s.json", small_scenario());
    const std::string s = text(folder / "s.json");
    struct Case {
        const char* name;
        json patch;  // on s.json's scenario, when not null
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> shown;  // in stdout or stderr
        long err_lines;
    };
    std::vector<Case> cases{
        {"field_name",
         {{"x" + clear + "y", 1}},
         {"run", s},
         2,
         {"field \"x?[2J?y\" is not a field of a scenario"},
         1},
        {"nested_field_name",
         {{"cell_values", {{"k" + clear, 1}}}},
         {"verify", s},
         2,
         {"field \"cell_values.k?[2J?\" is not a field of \"cell_values\""},
         1},
        {"plugin_path", {{"plugin", "no" + clear + "such"}}, {"run", s}, 2, {"no?[2J?such"}, 1},
        {"missing_scenario",
         nullptr,
         {"run", text(folder / ("gone" + clear + ".json"))},
         2,
         {"cannot read " + text(folder / "gone?[2J?.json")},
         1},
        // The command line's errors, and the line that points to --help.
        {"argument", nullptr, {"run", s, "extra" + clear}, 2, {"extra?[2J?"}, 2},
        {"tolerance", nullptr, {"verify", s, "--tolerance", "x" + clear}, 2, {"not x?[2J?"}, 2},
    };
#ifndef _WIN32
    // Windows file names hold no control characters; POSIX ones hold any byte but '/' and NUL,
    // a C1 control and bytes that are not UTF-8 among them.
    const std::string hostile = "n" + clear +
                                "\xC2\x9B"
                                "2J\xFF\xE4\xB8";
    const std::string hostile_shown = "n?[2J??2J???";
    write_scenario(folder / (hostile + ".json"), small_scenario());
    cases.push_back({"scenario_and_output_folder",
                     nullptr,
                     {"run", text(folder / (hostile + ".json")), "--out", text(folder / hostile)},
                     0,
                     {"run " + text(folder / (hostile_shown + ".json")) + ": cellchain",
                      "wrote " + text(folder / hostile_shown) + "/: concentrations.csv"},
                     0});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.patch.is_null()) {
            write_scenario(folder / "s.json", patched(small_scenario(), c.patch));
        }
        const auto result = run_chainhost(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& shown_text : c.shown) {
            EXPECT_NE((result.out + result.err).find(shown_text), std::string::npos)
                << shown_text << "\nstdout:\n"
                << result.out << "stderr:\n"
                << result.err;
        }
        EXPECT_EQ(first_control(result.out), std::string::npos) << result.out;
        EXPECT_EQ(first_control(result.err), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.err_lines)
            << result.err;
    }
}

}  // namespace
