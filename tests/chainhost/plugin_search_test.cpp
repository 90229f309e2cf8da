// Where a bare plug-in name is looked for: the folders in order, the first that has the file
// wins, and when none has it the error names every place looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "chainhost/app/plugin_search.hpp"
#include "loader/plugin_library.hpp"

namespace {
namespace fs = std::filesystem;

// Folders a, b and c in a fresh temporary folder, removed afterwards.
class PluginSearch : public testing::Test {
   protected:
    void SetUp() override {
        // Distinct from every other run's, the other presets' included.
        root_ = fs::temp_directory_path() /
                ("plugin-search-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(root_);
        for (const char* name : {"a", "b", "c"}) {
            fs::create_directories(root_ / name);
            folders_.push_back(root_ / name);
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    void put_plugin(int folder) {
        std::ofstream(folders_[folder] / loader::plugin_file_name("cellchain")) << "x";
    }

    fs::path root_;
    std::vector<fs::path> folders_;
};

TEST_F(PluginSearch, TheFirstFolderThatHasTheFileWins) {
    struct Case {
        std::vector<int> holding;
        int expected;
    };
    const Case cases[] = {{{0, 1, 2}, 0}, {{1, 2}, 1}, {{2}, 2}, {{0, 2}, 0}};
    for (const Case& c : cases) {
        for (const fs::path& folder : folders_) {
            fs::remove(folder / loader::plugin_file_name("cellchain"));
        }
        for (int folder : c.holding) put_plugin(folder);
        EXPECT_EQ(chainhost::find_plugin_file("cellchain", folders_),
                  folders_[c.expected] / loader::plugin_file_name("cellchain"))
            << "file in " << c.holding.size() << " folders, first expected " << c.expected;
    }
}

TEST_F(PluginSearch, SomethingNotAFileIsStillTakenSoThatLoadingSaysWhatIsWrong) {
    fs::create_directories(folders_[0] / loader::plugin_file_name("cellchain"));
    put_plugin(1);
    const fs::path found = chainhost::find_plugin_file("cellchain", folders_);
    EXPECT_EQ(found, folders_[0] / loader::plugin_file_name("cellchain"));
    try {
        loader::PluginLibrary library(found);
        FAIL() << "a folder loaded as a plug-in";
    } catch (const loader::PluginLoadError& error) {
        EXPECT_NE(std::string(error.what()).find(": not a file (a folder)"), std::string::npos)
            << error.what();
    }
}

TEST_F(PluginSearch, NotFoundNamesEveryPlaceLookedAt) {
    const std::string file = loader::plugin_file_name("cellchain");
    const auto message = [](const std::vector<fs::path>& folders) {
        try {
            chainhost::find_plugin_file("cellchain", folders);
        } catch (const loader::PluginLoadError& error) {
            return std::string(error.what());
        }
        return std::string("found");
    };
    const auto text = [](const fs::path& path) {
        const std::u8string utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    };
    EXPECT_EQ(message(folders_), "plug-in cellchain: no " + file + " in " + text(folders_[0]) +
                                     ", in " + text(folders_[1]) + " nor in " + text(folders_[2]));
    EXPECT_EQ(message({folders_[1], folders_[2]}), "plug-in cellchain: no " + file + " in " +
                                                       text(folders_[1]) + " nor in " +
                                                       text(folders_[2]));
    EXPECT_EQ(message({folders_[0]}), "plug-in cellchain: no " + file + " in " + text(folders_[0]));
}

// The folders a program of this build looks in: beside itself first (where the build tree and
// the Windows package put the plug-ins), then, where the install puts programs and plug-ins in
// different folders, the plug-in folder of the prefix the program is installed under.
TEST(PluginSearchFolders, BesideTheExecutableFirstThenTheInstalledPluginFolder) {
    const std::vector<fs::path> folders = chainhost::plugin_search_folders();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders[0], loader::executable_directory());
    const fs::path program_dir = INSTALLED_PROGRAM_DIR, plugin_dir = INSTALLED_PLUGIN_DIR;
    if (program_dir.lexically_normal() == plugin_dir.lexically_normal()) {
        EXPECT_EQ(folders.size(), 1u);
        return;
    }
    ASSERT_EQ(folders.size(), 2u);
    fs::path prefix = loader::executable_directory();
    for (const auto& part : program_dir.lexically_normal()) {
        if (!part.empty()) prefix = prefix.parent_path();
    }
    EXPECT_EQ(folders[1],
              plugin_dir.is_absolute() ? plugin_dir : (prefix / plugin_dir).lexically_normal());
}

TEST(ResolvePluginPath, ARegisteredNameIsSearchedAFileNameTooAnyOtherIsAPath) {
    const fs::path base = fs::path("scenarios") / "here";
    // The build tree has the plug-ins beside the test programs.
    EXPECT_EQ(chainhost::resolve_plugin_path("cellchain", base),
              loader::executable_directory() / loader::plugin_file_name("cellchain"));
    // A file name alone: the scenario's folder has none here, the program's folder has it.
    const std::string file_name = loader::plugin_file_name("cellchain");
    EXPECT_EQ(chainhost::resolve_plugin_path(file_name, base),
              loader::executable_directory() / file_name);
    // With a folder, a path from the scenario's folder, looked for nowhere else.
    const std::string in_folder = "lib/" + file_name;
    EXPECT_EQ(chainhost::resolve_plugin_path(in_folder, base), base / "lib" / file_name);
    const fs::path absolute = fs::temp_directory_path() / "other.so";
    const std::u8string absolute_text = absolute.u8string();
    EXPECT_EQ(chainhost::resolve_plugin_path(
                  std::string(absolute_text.begin(), absolute_text.end()), base),
              absolute);
}

}  // namespace
