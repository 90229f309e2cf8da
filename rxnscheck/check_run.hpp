#pragma once

#include <functional>
#include <vector>

#include "rxnscheck/check.hpp"
#include "rxnscheck/options.hpp"

namespace rxnscheck {

// A check and what it found.
struct Reported {
    const Check* check;
    Outcome outcome;
};

struct ChecksRun {
    std::vector<Reported> results;  // in the order they ran
    bool replay_written = false;    // a first failing call was put at target.replay_out
};

// Runs `selected` on `target`, each in a child process of its own or, with --in-process, here
// (where the checks that judge the plug-in's output or files are skipped), and hands each
// outcome to `finished` as it ends. The load check runs first whether selected or not: a
// file that cannot be loaded ends the run (Unloadable). Each check writes its first failing
// call to a file of its own; the first check's that has one becomes target.replay_out.
ChecksRun run_checks(const Options& options, const Target& target,
                     const std::vector<const Check*>& selected,
                     const std::function<void(const Reported&)>& finished);

}  // namespace rxnscheck
