#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "rxnscheck/check.hpp"
#include "rxnscheck/options.hpp"

// Where a check runs: in a child process of its own with a time limit, so that a crash or a
// hang is that check's failure and the others still run, or here (--in-process).
namespace rxnscheck {

// Runs one check here and now; a plug-in that cannot be loaded surfaces as Unloadable.
// Whatever the check found, a call that changed the floating-point control words fails it
// (naming the first such call), and inputs it left out because an earlier check hung on
// them are said.
Outcome run_here(const Check& check, const Target& target);

// The child side (--run-check): runs the check here and writes what it found to
// --result-file, first line the status word.
int run_check_child(const Options& options, const Target& target);

// The parent side: each check in a child process of its own, in an empty working folder of
// its own, and what one check's process showed carried to the later ones (inputs it hung on,
// which they leave out; files it left, which are the files check's finding).
class CheckProcesses {
   public:
    explicit CheckProcesses(const Options& options) : options_(options) {}

    // What the check found or what killed it; a first failing call goes to `replay` if set.
    Outcome run(const Check& check, const Target& target, const std::filesystem::path& replay = {});

   private:
    // The child runs elsewhere: the plug-in is named by its absolute path.
    std::vector<std::string> child_arguments(const Check& check, const std::string& file,
                                             const Target& target,
                                             const std::filesystem::path& replay,
                                             const std::string& breadcrumbs) const;

    const Options& options_;
    std::vector<std::string> hung_inputs_;  // encoded, passed to every later check's process
    std::string left_elsewhere_;            // what other checks' processes left, and when
};

}  // namespace rxnscheck
