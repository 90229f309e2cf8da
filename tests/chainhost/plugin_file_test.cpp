// What the scenario's "plugin" names, as chainhost finds and judges it before anything opens or
// loads it: a file name alone is looked for beside the scenario and then beside the program;
// a FIFO is refused without being opened; a DLL for another bitness or system is named as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chainhost/app/plugin_search.hpp"
#include "chainhost_process.hpp"
#include "loader/plugin_library.hpp"
#include "test_scenarios.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
namespace fs = std::filesystem;
using chainhost_tests::run_chainhost;
using chainhost_tests::TemporaryFolder;
using chainhost_tests::text;

// run and verify on a scenario whose plugin is `plugin`, in `folder`: both must refuse with
// status 2 and write nothing.
void expect_refused(const TemporaryFolder& folder, const std::string& plugin,
                    const std::string& expected) {
    chainhost_tests::write_scenario(folder / "s.json",
                                    chainhost_tests::cellchain_scenario({{"plugin", plugin}}));
    for (const char* command : {"run", "verify"}) {
        std::vector<std::string> arguments{command, text(folder / "s.json")};
        if (std::string(command) == "run")
            arguments.insert(arguments.end(), {"--out", text(folder / "out")});
        const auto result = run_chainhost(arguments);
        EXPECT_EQ(result.status, 2) << command << ": " << result.err;
        EXPECT_NE(result.err.find(expected), std::string::npos)
            << command << ": expected\n  " << expected << "\ngot\n  " << result.err;
        EXPECT_EQ(result.err.find('%'), std::string::npos)
            << "an insert left unfilled: " << result.err;
        EXPECT_EQ(result.out, "") << command;
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST(PluginFileName, IsFoundBesideTheProgramWhenTheScenariosFolderHasNone) {
    TemporaryFolder folder;
    chainhost_tests::write_scenario(
        folder / "s.json",
        chainhost_tests::cellchain_scenario({{"plugin", loader::plugin_file_name("cellchain")}}));
    const auto result =
        run_chainhost({"run", text(folder / "s.json"), "--out", text(folder / "out")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(folder / "out" / "totals.csv"));
}

TEST(PluginFileName, TheScenariosFolderComesFirst) {
    TemporaryFolder folder;
    const std::string name = loader::plugin_file_name("cellchain");
    chainhost_tests::write_file(folder / name, "not a library\n");
    expect_refused(folder, name, text(folder / name) + " will not load: ");
}

TEST(PluginFileName, FoundNowhereNamesEveryPlaceLookedAt) {
    TemporaryFolder folder;
    const std::string name = loader::plugin_file_name("nosuch");
    const std::string program_folder = text(loader::executable_directory());
    expect_refused(folder, name,
                   "s.json: field \"plugin\": plug-in " + name + ": no " + name + " in " +
                       text(folder.path()) +
                       (chainhost::plugin_search_folders().size() > 1 ? ", in " : " nor in ") +
                       program_folder);
}

TEST(PluginFile, ADllForAnotherBitnessOrSystemIsNamedAsSuch) {
    TemporaryFolder folder;
#if defined(_WIN32) && defined(_WIN64)
    const std::string expected =
        "will not load: a 32-bit DLL; this chainhost.exe is 64-bit: use the "
        "win32 package's chainhost.exe, or a 64-bit build of the plug-in";
#elif defined(_WIN32)
    const std::string expected =
        "will not load: a 64-bit DLL; this chainhost.exe is 32-bit: use the "
        "win64 package's chainhost.exe, or a 32-bit build of the plug-in";
#else
    const std::string expected =
        "will not load: a Windows DLL, not a shared object for this system";
#endif
    expect_refused(folder, OTHER_BITNESS_DLL, expected);
}

#ifndef _WIN32
// Opening a FIFO waits for a writer: nothing may open it, and the refusal comes at once.
TEST(PluginFile, AFifoIsRefusedBeforeAnythingOpensIt) {
    TemporaryFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe.so").c_str(), 0600), 0);
    expect_refused(folder, text(folder / "pipe.so"), "pipe.so: not a file (a FIFO, a named pipe)");
    // Found by file name too, and through a link.
    fs::create_symlink(folder / "pipe.so", folder / "link.so");
    expect_refused(folder, "link.so", "link.so: not a file (a FIFO, a named pipe)");
}
#endif

}  // namespace
