#include "rxnscheck/check_processes.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "rxnscheck/call_watch.hpp"
#include "platform/child_process.hpp"
#include "platform/program_path.hpp"
#include "rxnscheck/crash_report.hpp"
#include "rxnscheck/plugin_output.hpp"
#include "rxnscheck/self_child.hpp"
#include "rxnscheck/utf8_text.hpp"
#include "rxnscheck/whole_file.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace rxnscheck {
namespace {

// Seconds as a stream writes them: 60, 0.5.
std::string seconds_text(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

std::string read_and_remove(const std::filesystem::path& file) {
    std::string text = read_file(file).value_or("");
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text;
}

// What the child found or what killed it, from its result file and how it ended.
Outcome judged(double timeout, const platform::ChildEnd& end, const std::string& text) {
    if (end.timed_out) {
        return fail("no result within " + seconds_text(timeout) +
                    " s: the plug-in hangs (the check was killed)");
    }
    if (text.rfind("RESULT ", 0) == 0 && end.exited && end.code == 0) {
        const std::size_t eol = text.find('\n');
        const std::string word = text.substr(7, eol - 7);
        const std::string detail = eol == std::string::npos ? "" : text.substr(eol + 1);
        if (word == "UNLOADABLE") throw Unloadable(detail);
        const Status status = word == "PASS"   ? Status::pass
                              : word == "WARN" ? Status::warn
                              : word == "SKIP" ? Status::skip
                                               : Status::fail;
        return {status, detail};
    }
    std::string what = end.exited
                           ? "the check's process exited with status " + std::to_string(end.code)
                           : "the check's process was killed by " + end.killed_by;
    const std::size_t crash = text.find("crash: ");
    if (crash != std::string::npos) {
        std::string line = text.substr(crash + 7);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        what = "crashed: " + line;
    }
    return fail(what);
}

// What a check's process left in its working folder, "name (N bytes)" each, and the folder
// removed (links are removed, never followed).
std::string left_in(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = utf8_of(it->path().lexically_relative(folder).generic_u8string());
        std::error_code ignored;
        if (it->is_symlink(ignored))
            entries.push_back(name + " (a link)");
        else if (it->is_directory(ignored))
            entries.push_back(name + "/");
        else
            entries.push_back(name + " (" + std::to_string(it->file_size(ignored)) + " bytes)");
    }
    std::sort(entries.begin(), entries.end());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::string text;
    for (std::size_t n = 0; n < entries.size() && n < 5; ++n) text += (n ? ", " : "") + entries[n];
    if (entries.size() > 5) text += " and " + std::to_string(entries.size() - 5) + " more";
    return text;
}

}  // namespace

Outcome run_here(const Check& check, const Target& target) {
    Outcome outcome = [&] {
        try {
            return check.run(target);
        } catch (const Unloadable&) {
            throw;
        } catch (const std::exception& error) {
            return fail(std::string("the check could not run: ") + error.what());
        }
    }();
    const auto add = [&](const std::string& note) {
        if (!note.empty()) outcome.detail += (outcome.detail.empty() ? "" : "\n  ") + note;
    };
    if (const std::string changed = take_fp_change(); !changed.empty()) {
        if (outcome.status != Status::fail) outcome = fail("");
        add("the floating-point control words changed: " + changed);
    }
    add(take_skipped_note());
    return outcome;
}

int run_check_child(const Options& o, const Target& target) {
    install_crash_reporter(o.result_file);
#ifndef _WIN32
    // A crash is reported by the line above; a core file would land in the working folder,
    // which the files check reads as the plug-in's.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#endif
#ifdef _WIN32
    // The child runs in an empty folder of its own; a plug-in's dependencies are still looked
    // up in the folder rxnscheck was started in, as they would be without it.
    if (!o.host_folder.empty()) SetDllDirectoryW(path_from_utf8(o.host_folder).wstring().c_str());
#endif
    const Check* check = find_check(o.run_check);
    if (!check) return 2;
    if (!o.breadcrumbs.empty()) open_breadcrumbs(path_from_utf8(o.breadcrumbs));
    for (const std::string& word : o.skip_inputs) {
        if (const std::optional<WatchedCall> hung = decode(word)) skip_inputs_like(*hung);
    }
    std::string text;
    try {
        const Outcome outcome = run_here(*check, target);
        text = std::string("RESULT ") + status_word(outcome.status) + "\n" + outcome.detail;
    } catch (const Unloadable& error) {
        text = std::string("RESULT UNLOADABLE\n") + error.what();
    }
    std::ofstream out(path_from_utf8(o.result_file), std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : 3;
}

std::vector<std::string> CheckProcesses::child_arguments(const Check& check,
                                                         const std::string& file,
                                                         const Target& target,
                                                         const std::filesystem::path& replay,
                                                         const std::string& breadcrumbs) const {
    const Options& o = options_;
    std::vector<std::string> args{utf8_of(std::filesystem::absolute(target.plugin)),
                                  "--model",
                                  o.model,
                                  "--seed",
                                  std::to_string(target.seed),
                                  "--host-folder",
                                  utf8_of(std::filesystem::current_path())};
    if (!replay.empty()) args.insert(args.end(), {"--replay-out", utf8_of(replay)});
    for (std::string& word : constants_arguments(o.constants)) args.push_back(std::move(word));
    args.insert(args.end(),
                {"--run-check", check.name, "--result-file", file, "--breadcrumbs", breadcrumbs});
    for (const std::string& hung : hung_inputs_) args.insert(args.end(), {"--skip-input", hung});
    return args;
}

// Runs one check in a child process, in an empty working folder of its own, and reads what it
// found or what killed it. The child's stdout and stderr are files of its own: what the
// plug-in prints never reaches the report, and is the finding of the check that judges output
// (and a note to any other that fails); what it leaves in the folder, likewise for files.
Outcome CheckProcesses::run(const Check& check, const Target& target,
                            const std::filesystem::path& replay) {
    const Options& o = options_;
    const std::string stem = child_stem("rxnscheck-");
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / (stem + ".txt");
    const std::filesystem::path working = folder / (stem + ".folder");
    const std::filesystem::path breadcrumbs = folder / (stem + ".calls");
    // New files only: a name planted in the temporary folder (a link elsewhere) is refused.
    const platform::ChildStreams streams{folder / (stem + ".stdout"), folder / (stem + ".stderr"),
                                         true};
    for (const auto* f : {&file, &breadcrumbs, &streams.out, &streams.err})
        std::filesystem::remove(*f);
    std::filesystem::remove_all(working);
    // Made here and now, or the check does not run: never a folder someone else put there.
    if (!std::filesystem::create_directory(working)) {
        throw std::runtime_error("cannot make an empty working folder " + utf8_of(working));
    }
    create_breadcrumbs(breadcrumbs);
    const auto limit = std::chrono::milliseconds(static_cast<long long>(o.timeout * 1000));
    const platform::ChildEnd end = [&] {
        try {
            platform::ChildRequest child;
            child.program = platform::program_to_start_again();
            child.arguments =
                child_arguments(check, utf8_of(file), target, replay, utf8_of(breadcrumbs));
            child.working_folder = working;
            child.output = streams;
            child.time_limit = limit;
            child.name = "a child process";
            return platform::run_child(child);
        } catch (...) {
            std::error_code ignored;
            for (const auto* f : {&streams.out, &streams.err, &breadcrumbs})
                std::filesystem::remove(*f, ignored);
            std::filesystem::remove_all(working, ignored);
            throw;
        }
    }();
    const std::optional<WatchedCall> hung =
        end.timed_out ? call_in_progress(breadcrumbs) : std::nullopt;
    {
        std::error_code ignored;
        std::filesystem::remove(breadcrumbs, ignored);
    }
    const std::string text = read_and_remove(file);
    const PluginOutput printed{read_and_remove(streams.out), read_and_remove(streams.err)};
    const std::string files = left_in(working);

    Outcome outcome = judged(o.timeout, end, text);
    if (hung) {
        outcome.detail = "no result within " + seconds_text(o.timeout) +
                         " s: the plug-in hangs in the call with " + describe(*hung) +
                         " (the check was killed; later checks leave out inputs like it)";
        hung_inputs_.push_back(encode(*hung));
    }
    // What other checks' processes left (a file written only after many calls, say) is the
    // files check's finding too.
    if (check.judges_files && outcome.status != Status::fail &&
        !(files.empty() && left_elsewhere_.empty())) {
        const std::string own = files.empty() ? "" : files + " in the working folder";
        return fail("the plug-in left " + own +
                    (own.empty() || left_elsewhere_.empty() ? "" : "; ") + left_elsewhere_ +
                    " (a host's working folder holds its model's own files)");
    }
    if (!files.empty() && !check.judges_files) {
        left_elsewhere_ +=
            (left_elsewhere_.empty() ? "" : "; ") + files + " while " + check.name + " ran";
        if (outcome.status == Status::fail)
            outcome.detail += "\n  the check's process also left " + files;
    }
    if (printed.empty()) return outcome;
    if (check.judges_output && outcome.status != Status::fail) {
        return fail("the plug-in wrote " + describe_output(printed) +
                    " (a host's console or log gets them)");
    }
    // Elsewhere it is a clue to a failure (a sanitizer's report, a message before a crash).
    if (outcome.status == Status::fail)
        outcome.detail += "\n  the check's process also wrote " + describe_output(printed);
    return outcome;
}

}  // namespace rxnscheck
