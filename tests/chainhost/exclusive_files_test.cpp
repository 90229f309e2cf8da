// Temporaries are exclusive and unpredictable: an existing name (or, on POSIX, a planted
// symbolic link) is never opened, and each staged name carries 128 random bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exclusive_file.hpp"
#include "chainhost/app/staged_files.hpp"
#include "run_fixtures.hpp"
#include "test_scenarios.hpp"

namespace {

namespace fs = std::filesystem;
using namespace chainhost_tests;
using nlohmann::json;

TEST(ExclusiveFiles, NeverOpenAnExistingName) {
    TemporaryFolder folder;
    write_file(folder / "taken", "someone else's");
    EXPECT_THROW(::platform::ExclusiveFile::create(folder / "taken"), std::runtime_error);
    EXPECT_EQ(read_file(folder / "taken"), "someone else's");
#ifndef _WIN32
    // A symbolic link planted at the name, to a file or to nowhere, is refused too.
    fs::create_symlink(folder / "taken", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    EXPECT_THROW(::platform::ExclusiveFile::create(folder / "link"), std::runtime_error);
    EXPECT_THROW(::platform::ExclusiveFile::create(folder / "dangling"), std::runtime_error);
    EXPECT_EQ(read_file(folder / "taken"), "someone else's");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
#endif
}

// Two runs in one folder (even with one process id, in two containers) each get files of
// their own: the name carries 128 random bits, so neither can write into the other's.
TEST(ExclusiveFiles, StagedNamesAreUnpredictable) {
    TemporaryFolder folder;
    chainhost::StagedFiles one(folder.path()), two(folder.path());
    const fs::path a = one.stage("concentrations.csv").path();
    const fs::path b = two.stage("concentrations.csv").path();
    EXPECT_NE(a, b);
    const std::string name = text(a.filename());
    const std::string prefix = ".concentrations.csv.tmp-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 32) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos);
}

}  // namespace
