// A program that stages and commits a set of outputs as chainhost does (StagedFiles) and meets
// trouble at a point chosen exactly, for the tests of what chainhost says and leaves then:
//
//   commit_probe interrupt FOLDER MOVES    commits a new set into FOLDER, which holds an
//                                          earlier one, and is interrupted just after its
//                                          MOVES-th move;
//   commit_probe interrupt-after COMMITTED FOLDER
//                                          commits a set into COMMITTED, then stages one in
//                                          FOLDER and is interrupted before committing it (as
//                                          the demo is during its second scenario);
//   commit_probe interrupt-child FOLDER GNUPLOT
//                                          stages a set in FOLDER, which holds an earlier one,
//                                          starts GNUPLOT (the fake one, hanging) as chainhost
//                                          does, and is interrupted once it runs;
//   commit_probe read-only PARENT          (POSIX) makes PARENT/out, stages a set there, makes
//                                          the folder read-only and commits; run by root, it
//                                          first becomes nobody, whom permissions bind.
//
// The interrupt is a real SIGINT on POSIX; on Windows, where a console event needs a console,
// it is what chainhost's console handler does with Ctrl-C. Prints "not interrupted" and exits 0
// when an interrupt never took effect, and a failed commit's message with exit status 3.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exclusive_file.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"
#include "chainhost/app/staged_files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = chainhost::platform;

void interrupt_this_process() {
#ifdef _WIN32
    std::thread([] { platform::interrupted(2); }).detach();
#else
    kill(getpid(), SIGINT);
#endif
    // Delivered to the handling thread, which now waits for the commit's hold.
    while (platform::interrupt_pending() == 0) std::this_thread::yield();
}

const std::vector<std::string> kStems{"concentrations.csv", "totals.csv", "scenario.json",
                                      "chain.png"};

// The new set: two outputs again, one that had no earlier version, and chain.png to go.
void stage_new_set(chainhost::StagedFiles& staged) {
    staged.hold_folder(platform::FolderLock::IfHeld::fail, kStems, std::cerr);
    staged.stage("concentrations.csv").write("new concentrations");
    staged.stage("totals.csv").write("new totals");
    staged.stage("scenario.json").write("new scenario");
    staged.remove_on_commit("chain.png");
}

int probe(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) return 2;
    const std::string& mode = arguments[0];
    const fs::path folder = ::platform::path_from_utf8(arguments[1]);
    platform::install_interrupt_cleanup();
    if (mode == "interrupt") {
        const int after = std::atoi(arguments[2].c_str());
        int moves = 0;
        chainhost::StagedFiles staged(folder, [&](const fs::path& from, const fs::path& to) {
            ::platform::move_replacing(from, to);
            if (++moves == after) interrupt_this_process();
        });
        stage_new_set(staged);
        staged.commit();
    } else if (mode == "interrupt-after") {
        {
            chainhost::StagedFiles committed(folder);
            stage_new_set(committed);
            committed.commit();
        }
        chainhost::StagedFiles staged(::platform::path_from_utf8(arguments[2]));
        stage_new_set(staged);
        interrupt_this_process();
        staged.commit();
    } else if (mode == "interrupt-child") {
        chainhost::StagedFiles staged(folder);
        stage_new_set(staged);
        // The fake gnuplot writes its process id there once it runs.
        const fs::path started = ::platform::path_from_utf8(
            ::platform::environment_variable("FAKE_GNUPLOT_RECORD").value_or("") + ".started");
        std::thread([started] {
            for (std::error_code error; fs::file_size(started, error) == 0 || error;) {
                error.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            interrupt_this_process();
        }).detach();
        platform::run_program(
            ::platform::path_from_utf8(arguments[2]),
            {"-c", "script", "png", "data", "title", "", "linear", "linear", "amount"});
#ifndef _WIN32
    } else if (mode == "read-only") {
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 2;
        try {
            chainhost::StagedFiles staged(folder / "out");
            stage_new_set(staged);
            chmod((folder / "out").c_str(), 0555);
            staged.commit();
        } catch (const std::exception& error) {
            std::cout << error.what() << "\n";
            return 3;
        }
#endif
    } else {
        return 2;
    }
    std::cout << "not interrupted\n";
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments = ::platform::utf8_arguments(argc, argv);
    arguments.erase(arguments.begin());
    return probe(arguments);
}
#else
int main(int argc, char** argv) { return probe(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
