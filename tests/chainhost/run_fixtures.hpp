#pragma once

// What the tests that run chainhost whole share: the fake gnuplot (fake_gnuplot.cpp) put in
// the real one's place, a small scenario, a folder holding an earlier run's outputs, and the
// programs built beside the test.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chainhost_process.hpp"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace chainhost_tests {

// The fake gnuplot built in the test tree, named as the real one.
std::filesystem::path fake_gnuplot();

// chainhost runs the fake, in `mode` (fake_gnuplot.cpp lists them), recording into
// FOLDER/record.json, while this is in scope.
class FakeGnuplot {
   public:
    explicit FakeGnuplot(const TemporaryFolder& folder, const std::string& mode = "draw");
    nlohmann::json facts() const;
    const std::filesystem::path& record() const { return record_; }

   private:
    std::filesystem::path record_;
    ScopedVariable program_, mode_, record_variable_;
};

// Two cells, a handful of output times: quick everywhere.
nlohmann::json small_scenario();

// What a run of small_scenario() writes, sorted.
extern const std::vector<std::string> kOutputs;

// kOutputs as an earlier run left them: each file holds "previous <name>".
void write_previous_outputs(const std::filesystem::path& folder);
// The folder holds exactly what write_previous_outputs() put there.
void expect_previous_outputs(const std::filesystem::path& folder);

// A program built beside this test (chainhost, commit_probe), `name` without ".exe".
std::filesystem::path program_beside(const std::string& name);

// A folder as chainhost's messages show it.
std::string shown(std::filesystem::path folder);

#ifndef _WIN32
// chainhost started with `arguments` and not waited for, stdout discarded, stderr into `err`.
pid_t start_chainhost(const std::vector<std::string>& arguments, const std::filesystem::path& err);

// Polls until `path` holds something (a guard against a hang, never a measure of speed).
bool wait_for_file(const std::filesystem::path& path);
#endif

}  // namespace chainhost_tests
