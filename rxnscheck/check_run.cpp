/*
 * Runs the load check and then the selected checks one after another, in child processes or in
 * this one, and collects and announces their outcomes. When a replay path was asked for, a check
 * gets a temporary file of its own to write to, as long as no replay has been adopted.
 * adopt_replay puts the first one found at the requested path and sets replay_written, after which
 * later checks get an empty path. Failing to put it there throws and so ends the run.
 */
#include "rxnscheck/check_run.hpp"

#include <filesystem>
#include <stdexcept>

#include "rxnscheck/check_processes.hpp"
#include "rxnscheck/self_child.hpp"
#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

namespace rxnscheck {
namespace {

// Puts a check's replay file in place as --replay-out if it wrote one and none is there yet,
// else removes it.
void adopt_replay(const std::filesystem::path& written, const std::filesystem::path& target,
                  bool& done) {
    std::error_code error;
    if (!std::filesystem::exists(written, error)) return;
    if (!done) {
        try {
            // Read and written anew instead of renamed: a rename can fail when the temporary
            // folder and the target are on different volumes.
            const std::optional<std::string> text = read_file(written);
            if (!text) throw std::runtime_error("cannot read " + utf8_of(written));
            write_whole_file(target, *text);
        } catch (const std::exception& failure) {
            // The throw below skips the removal at the end of the function, so the temporary file
            // has to go here.
            std::error_code ignored;
            std::filesystem::remove(written, ignored);
            const auto* whole = dynamic_cast<const WholeFileError*>(&failure);
            throw std::runtime_error("cannot write the replay file " + utf8_of(target) + ": " +
                                     (whole ? whole->reason() : failure.what()));
        }
        done = true;
    }
    std::filesystem::remove(written, error);
}

// Why --in-process cannot run `check`, or nothing when it can.
const char* not_here(const Check& check) {
    if (check.judges_output) {
        return "--in-process cannot capture the plug-in's output: it shares this process's stdout "
               "and stderr";
    }
    if (check.judges_files) {
        return "--in-process runs in this process's working folder, which is not empty";
    }
    return nullptr;
}

}  // namespace

ChecksRun run_checks(const Options& o, const Target& target,
                     const std::vector<const Check*>& selected,
                     const std::function<void(const Reported&)>& finished) {
    ChecksRun run;
    CheckProcesses processes(o);
    const std::filesystem::path& replay_target = target.replay_out;
    const auto replay_of = [&](const Check& c) -> std::filesystem::path {
        if (replay_target.empty() || run.replay_written) return {};
        return std::filesystem::temp_directory_path() /
               (child_stem("rxnscheck-") + "-" + c.name + ".replay");
    };
    const auto run_one = [&](const Check& c) {
        const std::filesystem::path replay = replay_of(c);
        Outcome outcome;
        if (o.in_process) {
            Target here = target;
            here.replay_out = replay;
            outcome = run_here(c, here);
        } else {
            outcome = processes.run(c, target, replay);
        }
        if (!replay.empty()) adopt_replay(replay, replay_target, run.replay_written);
        return outcome;
    };
    const Check& load = *find_check("load");
    const Outcome loaded = run_one(load);
    for (const Check* c : selected) {
        const char* skipped = o.in_process ? not_here(*c) : nullptr;
        // The load check is recognised by its address, so `selected` must point into all_checks().
        // Its outcome from above is reused instead of running it twice.
        Outcome outcome = c == &load ? loaded : skipped ? skip(skipped) : run_one(*c);
        run.results.push_back({c, std::move(outcome)});
        // The reference holds only during the callback, since a later push_back can move the
        // results.
        finished(run.results.back());
    }
    return run;
}

}  // namespace rxnscheck
