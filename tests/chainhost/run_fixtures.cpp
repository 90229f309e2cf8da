/*
 * Points chainhost at a fake gnuplot through scoped variables, so a FakeGnuplot has to exist
 * before the run starts, and its facts can be read only once the run has written the record. The
 * leftovers of an earlier run are written and checked from one shared list of names. Outside
 * Windows a run can also be started without waiting for it, then watched through the files it
 * writes.
 */
#include "run_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "loader/plugin_library.hpp"
#include "test_scenarios.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#endif

namespace chainhost_tests {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

#ifdef _WIN32
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

}  // namespace

fs::path fake_gnuplot() { return path_of(FAKE_GNUPLOT_DIR) / ("gnuplot" + std::string(kExe)); }

// record_ is declared first in the class, so it is already set when record_variable_ is built from
// it.
FakeGnuplot::FakeGnuplot(const TemporaryFolder& folder, const std::string& mode)
    : record_(folder / "record.json"),
      program_("CHAINHOST_GNUPLOT", text(fake_gnuplot())),
      mode_("FAKE_GNUPLOT_MODE", mode),
      record_variable_("FAKE_GNUPLOT_RECORD", text(record_)) {}

json FakeGnuplot::facts() const { return json::parse(read_file(record_)); }

json small_scenario() {
    return cellchain_scenario(
        {{"cell_values", {{"k3", {0.002, 0.004}}}}, {"output_interval", 250}});
}

// Sorted, because expect_previous_outputs() compares it element by element with a folder listing.
const std::vector<std::string> kOutputs{"chain.png", "concentrations.csv", "totals.csv"};

void write_previous_outputs(const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : kOutputs) write_file(folder / name, "previous " + name);
}

void expect_previous_outputs(const fs::path& folder) {
    EXPECT_EQ(folder_listing(folder), kOutputs) << "in " << text(folder);
    for (const std::string& name : kOutputs) {
        // A missing file has already failed the listing check, which does not stop the test.
        if (fs::exists(folder / name)) {
            EXPECT_EQ(read_file(folder / name), "previous " + name);
        }
    }
}

fs::path program_beside(const std::string& name) {
    return loader::executable_directory() / path_of(name + kExe);
}

std::string shown(fs::path folder) { return text(folder.make_preferred()); }

#ifndef _WIN32
pid_t start_chainhost(const std::vector<std::string>& arguments, const fs::path& err) {
    const fs::path program = loader::executable_directory() / "chainhost";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into words, which must not change until the spawn call returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Destroyed before the result is checked, so the throw leaks nothing.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start chainhost");
    return pid;
}

bool wait_for_file(const fs::path& path) {
    // 600 polls 100 ms apart give up after about a minute.
    for (int n = 0; n < 600; ++n) {
        if (fs::exists(path) && fs::file_size(path) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
#endif

}  // namespace chainhost_tests
