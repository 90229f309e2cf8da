/*
 * Writes a set of output files under hidden temporary names and moves them into place together,
 * undoing the moves if one fails. StagedFile buffers the writes to one temporary; StagedFiles owns
 * them along with the folder lock, the folders it had to create and the list of old names to
 * remove. The expected order is hold_folder, then stage and write, then commit; destroying the set
 * without a commit removes what it made. Temporaries and new folders are also registered for
 * removal on an interrupt, and that registration is withdrawn once they are dealt with. The two
 * checks at the end can refuse an output folder before a run starts.
 */
#include "chainhost/app/staged_files.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "chainhost/app/platform/file_identity.hpp"
#include "chainhost/app/platform/folder_names.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/utf8.hpp"
#include "chainhost/engine/input_error.hpp"
#include "decaychain/terminal_text.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace chainhost {
namespace fs = std::filesystem;
using ::platform::utf8_of;

namespace {

// Small writes gather up to 1,048,576 bytes before they reach the file; a single piece of 65,536
// bytes or more skips the buffer.
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::size_t kDirectBytes = 1 << 16;

// Looks at the name itself without following a link, so a dangling symbolic link counts as there.
// A path that cannot be examined counts as absent.
bool is_there(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A folder as a message shows it: in the system's own separators, printable.
std::string shown(const fs::path& folder) {
    fs::path preferred = folder;
    preferred.make_preferred();
    return decaychain::printable(utf8_of(preferred));
}

// Decimal units without decimals: 2,400,000 bytes give "2 MB", and 400 bytes give "0 kB".
std::string size_text(std::uintmax_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.0f kB", double(bytes) / 1000);
    } else {
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
    }
    return text;
}

// Removes each file. Those that would not go, with the first reason, as a clause:
// ".a.tmp-..., .b.tmp-... (Permission denied)"; empty when all went.
struct Removal {
    std::size_t left = 0;
    std::string clause;
};
Removal remove_all_of(const std::vector<fs::path>& files) {
    Removal removal;
    std::string reason;
    for (const fs::path& file : files) {
        std::error_code error;
        // remove() returns false without an error when the file is already gone. That counts as
        // success, so only real failures reach the clause.
        if (fs::remove(file, error) || !error) continue;
        ++removal.left;
        removal.clause +=
            (removal.clause.empty() ? "" : ", ") + decaychain::printable(utf8_of(file.filename()));
        // Only the first reason is kept, and it is printed once after all the names, even if later
        // files failed for another cause.
        if (reason.empty()) reason = error.message();
    }
    if (removal.left) removal.clause += " (" + reason + ")";
    return removal;
}

}  // namespace

// Finds files named as a dot, a stem, an optional ".old", ".tmp-" and 32 lowercase hex digits, and
// keeps those whose stem is in the list. For ".totals.csv.tmp-" plus 32 digits the name has 48
// characters, so tail is 16, the marker starts at 11 and the stem is the 10 characters from 1,
// "totals.csv". The strict match matters because callers delete what is returned. A folder that
// cannot be read gives an empty list.
std::vector<fs::path> own_temporaries(const fs::path& folder,
                                      const std::vector<std::string>& stems) {
    constexpr std::size_t kHexDigits = 32;
    const std::string marker = ".tmp-";
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = utf8_of(entry->path().filename());
        // The shortest length let through is 38 (1 + 5 + 32), which keeps the unsigned
        // subtractions below from wrapping round.
        if (name.size() < 1 + marker.size() + kHexDigits || name[0] != '.') continue;
        const std::size_t tail = name.size() - kHexDigits;
        if (name.compare(tail - marker.size(), marker.size(), marker) != 0) continue;
        if (name.find_first_not_of("0123456789abcdef", tail) != std::string::npos) continue;
        std::string stem = name.substr(1, tail - marker.size() - 1);
        // A backup made by commit() carries ".old" after the output's name. Stripping it lets the
        // one stem "totals.csv" cover both kinds of temporary.
        if (stem.size() > 4 && stem.ends_with(".old")) stem.resize(stem.size() - 4);
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) continue;
        // is_regular_file() follows links, so a link to a regular file would pass it; the second
        // test leaves links alone.
        if (!entry->is_regular_file(error) || entry->is_symlink(error)) continue;
        found.push_back(entry->path());
    }
    // Directory order is unspecified; sorting keeps the messages built from this list the same
    // from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

StagedFile::StagedFile(::platform::ExclusiveFile file, fs::path final_path)
    : file_(std::move(file)), final_(std::move(final_path)) {}

void StagedFile::write(std::string_view bytes) {
    try {
        // Large pieces (the CSV writer's buffers) go straight through.
        if (buffer_.size() + bytes.size() > kBufferBytes || bytes.size() >= kDirectBytes) {
            // What is buffered goes out first, so bytes reach the file in the order they were
            // written. With 1,000,000 bytes held, a piece of 60,000 would pass the limit: the
            // buffer is flushed and then holds just the 60,000.
            file_.write(buffer_);
            buffer_.clear();
            if (bytes.size() >= kDirectBytes) {
                file_.write(bytes);
                return;
            }
        }
        buffer_.append(bytes);
    } catch (const ::platform::FileError& error) {
        // Names the final path, which the user knows, and not the hidden temporary that was really
        // being written.
        throw std::runtime_error("cannot write " + utf8_of(final_) + ": " + error.reason());
    }
}

// May be called again without effect, so commit() can close every file even though some were
// closed early for gnuplot. The buffered tail is written only here, and a full disk may therefore
// first show up in this call.
void StagedFile::close() {
    if (!file_.is_open()) return;
    try {
        file_.write(buffer_);
        buffer_.clear();
        buffer_.shrink_to_fit();
        file_.close();
    } catch (const ::platform::FileError& error) {
        throw std::runtime_error("cannot write " + utf8_of(final_) + ": " + error.reason());
    }
}

StagedFiles::StagedFiles(fs::path directory, Mover move)
    : directory_(std::move(directory)), move_(std::move(move)) {}

// Without a commit, the temporaries go first, then the lock, then the created folders from the
// deepest up, since a folder can be removed only when it is empty. After a commit the outputs and
// folders stay and just the lock is released.
StagedFiles::~StagedFiles() {
    if (!committed_) {
        for (const auto& file : files_) {
            ::platform::remove_quietly(file->path());
            platform::keep_on_interrupt(file->path());
        }
        files_.clear();
    }
    release_folder();
    if (committed_) return;
    for (auto folder = created_directories_.rbegin(); folder != created_directories_.rend();
         ++folder) {
        ::platform::remove_quietly(*folder);
        platform::keep_on_interrupt(*folder);
    }
}

void StagedFiles::hold_folder(platform::FolderLock::IfHeld if_held, std::vector<std::string> stems,
                              std::ostream& notes) {
    // The lock keeps a file in the folder, so the folder has to exist before it can be held.
    create_directory();
    lock_.emplace(directory_, if_held, [&] {
        notes << "chainhost: the output folder " << shown(directory_)
              << " is in use by another chainhost run; waiting for it to finish\n"
              << std::flush;
    });
    own_stems_ = std::move(stems);
    // Only the address is kept, for release_folder() to report with later, so the stream must
    // outlive this object.
    notes_ = &notes;
    // Held, the folder has no temporaries of a live run: these are a stopped run's.
    const std::vector<fs::path> stale = own_temporaries(directory_, own_stems_);
    if (stale.empty()) return;
    std::uintmax_t bytes = 0;
    for (const fs::path& file : stale) {
        std::error_code error;
        // Sizes are read before the files are removed. One that cannot be read is left out of the
        // sum, so the figure shown is a lower bound.
        const std::uintmax_t size = fs::file_size(file, error);
        if (!error) bytes += size;
    }
    const Removal stuck = remove_all_of(stale);
    const std::size_t removed = stale.size() - stuck.left;
    notes << "chainhost: removed " << removed
          << (removed == 1 ? " temporary file (" : " temporary files (") << size_text(bytes)
          << ") that a run which did not finish left in " << shown(directory_)
          << (stuck.left ? "; could not remove " + stuck.clause : "") << "\n"
          << std::flush;
}

// Runs from the destructor and so must not throw. It sweeps the folder while the lock is still
// held, because after that a matching temporary could belong to another run. Without a lock it
// does nothing, as it cannot tell whose files they are.
void StagedFiles::release_folder() noexcept {
    if (!lock_) return;
    // Whatever of this run's kind is still there could not be removed: say which.
    try {
        const Removal stuck = remove_all_of(own_temporaries(directory_, own_stems_));
        if (stuck.left && notes_) {
            *notes_ << "chainhost: could not remove from " << shown(directory_) << ": "
                    << stuck.clause << "\n"
                    << std::flush;
        }
    } catch (...) {
        // Nothing to say it with.
    }
    lock_.reset();
}

void StagedFiles::create_directory() {
    if (directory_ready_) return;
    auto hold = platform::hold_off_interrupts();
    std::vector<fs::path> missing;
    // Walks up from the target to the first folder that exists. For "out/a/b" with only "out"
    // present, missing becomes out/a/b, out/a, and the loop below creates them in reverse, parents
    // first. An empty parent ends the walk for a relative path; a parent equal to its child ends
    // it at a root.
    for (fs::path folder = directory_; !folder.empty() && !is_there(folder);
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder.parent_path() == folder) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        std::error_code error;
        if (!fs::create_directory(*folder, error) && error) {
            throw std::runtime_error("cannot create the folder " + utf8_of(*folder) + ": " +
                                     error.message());
        }
        platform::remove_on_interrupt(*folder);
        created_directories_.push_back(*folder);
    }
    directory_ready_ = true;
}

// The returned reference stays valid while more files are staged, because files_ holds pointers
// and growing it does not move the StagedFile objects. discard() of the same name ends it.
StagedFile& StagedFiles::stage(const std::string& name) {
    create_directory();
    // Registered before it exists, so an interrupt between the two cannot leave it behind.
    auto hold = platform::hold_off_interrupts();
    ::platform::ExclusiveFile file = ::platform::ExclusiveFile::create_hidden_in(directory_, name);
    platform::remove_on_interrupt(file.path());
    files_.push_back(std::make_unique<StagedFile>(std::move(file),
                                                  directory_ / ::platform::path_from_utf8(name)));
    return *files_.back();
}

void StagedFiles::discard(const std::string& name) {
    std::erase_if(files_, [&](const std::unique_ptr<StagedFile>& file) {
        if (file->final_path().filename() != ::platform::path_from_utf8(name)) return false;
        // The path is copied and the file closed before removal, since Windows may refuse to
        // delete an open file. Returning true then destroys the StagedFile, and references to it
        // with it. A name that was not staged is ignored.
        const fs::path temporary = file->path();
        file->close();
        ::platform::remove_quietly(temporary);
        platform::keep_on_interrupt(temporary);
        return true;
    });
}

// Nothing is touched until commit(), where a file of this name steps aside like a replaced output
// but gets no successor. A name that does not exist then is skipped.
void StagedFiles::remove_on_commit(const std::string& name) { removals_.push_back(name); }

// Works in two passes: previous outputs move to backup names, then the temporaries move to the
// final names. Any failure or interrupt on the way leads to the rollback below. Backups are
// deleted only after the last move has succeeded, so until then the old set can be restored.
void StagedFiles::commit() {
    // An interrupt waits until the folder holds one whole set again.
    auto hold = platform::hold_off_interrupts();
    if (platform::interrupt_pending()) platform::stop_for_interrupt({});  // nothing moved yet
    // Closing flushes the buffers, so a write error surfaces here, while the previous outputs are
    // still untouched.
    for (const auto& file : files_) file->close();

    // An empty backup means no earlier file was set aside; placed means the new file has reached
    // its final name. The rollback decides from these two alone.
    struct Step {
        fs::path final, backup;
        bool placed = false;
    };
    std::vector<Step> steps;
    // Staged files come first and removals after them, so steps[n] belongs to files_[n] in the
    // second pass. The removals at the end are never placed.
    for (const auto& file : files_) steps.push_back({file->final_path(), {}});
    for (const std::string& name : removals_) {
        steps.push_back({directory_ / ::platform::path_from_utf8(name), {}});
    }
    // An interrupt seen between two moves is answered by undoing them.
    struct Interrupted {};
    const auto look_for_interrupt = [] {
        if (platform::interrupt_pending()) throw Interrupted{};
    };
    std::string failure;
    bool interrupted = false;
    try {
        // The previous outputs step aside first, under names of their own...
        for (Step& step : steps) {
            if (!is_there(step.final)) continue;
            ::platform::ExclusiveFile reserved = ::platform::ExclusiveFile::create_hidden_in(
                directory_, utf8_of(step.final.filename()) + ".old");
            reserved.close();
            step.backup = reserved.path();
            try {
                move_(step.final, step.backup);
            } catch (...) {
                ::platform::remove_quietly(step.backup);
                // Clearing the backup is essential: the old output never left its place, and the
                // rollback would otherwise try to move a backup that is gone over it.
                step.backup.clear();
                throw;
            }
            look_for_interrupt();
        }
        // ...then the new ones take their places.
        for (std::size_t n = 0; n < files_.size(); ++n) {
            move_(files_[n]->path(), steps[n].final);
            steps[n].placed = true;
            look_for_interrupt();
        }
    } catch (const Interrupted&) {
        interrupted = true;
    } catch (const std::exception& error) {
        failure = error.what();
    }

    if (failure.empty() && !interrupted) {
        // Deleting the backups is also what carries out the removals: an old chain.svg marked for
        // removal now exists only under its backup name.
        for (const Step& step : steps) {
            if (!step.backup.empty()) ::platform::remove_quietly(step.backup);
        }
        // Takes the files and folders off the interrupt's removal list, so that a later interrupt
        // does not delete committed folders. Setting committed_ does the same for the destructor.
        for (const auto& file : files_) platform::keep_on_interrupt(file->path());
        for (const fs::path& folder : created_directories_) platform::keep_on_interrupt(folder);
        platform::note_committed(directory_);
        committed_ = true;
        return;
    }
    // Put every previous output back, and take away the new names that had none.
    std::string stranded;
    // A step with a backup gets its old file moved back over whatever is there. One that was
    // placed without a backup is a new name, such as a first chain.png, and is removed. A step
    // with neither was not reached and is left as it is.
    for (const Step& step : steps) {
        try {
            if (!step.backup.empty()) {
                move_(step.backup, step.final);
            } else if (step.placed) {
                ::platform::remove_quietly(step.final);
            }
        } catch (const std::exception&) {
            // A backup that cannot be moved back is named in the message, and the loop goes on so
            // that the other outputs still return. The file itself stays under its backup name.
            stranded += "; " + utf8_of(step.final) + " is left at " + utf8_of(step.backup);
        }
    }
    if (interrupted) {
        // The interrupt's cleanup removes the temporaries, as it would have before the commit.
        platform::stop_for_interrupt(
            "during the commit into " + shown(directory_) +
            (stranded.empty()
                 ? ", which is undone: the folder holds its earlier outputs again"
                 : ", which is undone as far as it could be" + decaychain::printable(stranded)));
    }
    for (const auto& file : files_) ::platform::remove_quietly(file->path());
    throw std::runtime_error(
        failure + (stranded.empty() ? "; the previous outputs are back in place" : stranded));
}

// Examines the folder without creating or changing anything, so an unusable one is refused before
// any work is done. The folder need not exist, as long as the nearest existing one above it can be
// written to.
void check_output_directory(const fs::path& directory, const std::vector<std::string>& names) {
    std::error_code error;
    const fs::path shown = directory.empty() ? fs::path(".") : directory;
    const std::string shown_text = utf8_of(shown);
    if (const std::string problem = platform::folder_name_problem(shown); !problem.empty()) {
        throw InputError("output folder " + shown_text + ": " + problem);
    }
    // Room for the longest name a run gives a file in it: a previous output stepping aside.
    std::size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, name.size());
    // A dot, the name, ".old.tmp-" and 32 hex digits: for "concentrations.csv" that is 1 + 18 + 9
    // + 32 = 60 characters. This must keep step with the pattern own_temporaries() looks for.
    const std::size_t longest_temporary =
        std::string(".").size() + longest + std::string(".old.tmp-").size() + 32;
    if (const std::string problem = platform::name_length_problem(shown, longest_temporary);
        !problem.empty()) {
        throw InputError("output folder " + shown_text + ": " + problem);
    }
    // Made absolute so that the walk upwards does not run out of parents at a relative name such
    // as "out", but goes on through the current folder.
    const fs::path absolute = fs::absolute(shown, error);
    if (error) throw InputError("output folder " + shown_text + ": " + error.message());
    // The folder itself, or the nearest folder above it that exists, must be writable.
    fs::path existing = absolute;
    while (!is_there(existing)) {
        if (!existing.has_parent_path() || existing.parent_path() == existing) {
            throw InputError("output folder " + shown_text + " cannot be created");
        }
        existing = existing.parent_path();
    }
    // is_there() stops at a dangling link, because the name is taken even though nothing is behind
    // it. It is told apart here, as the next test would just call it "not a folder".
    if (fs::is_symlink(fs::symlink_status(existing, error)) && !fs::exists(existing, error)) {
        throw InputError("output folder " + shown_text + ": " + utf8_of(existing) +
                         " is a symbolic link to " + utf8_of(fs::read_symlink(existing, error)) +
                         ", which does not exist");
    }
    if (!fs::is_directory(existing, error)) {
        throw InputError("output folder " + shown_text + ": " + utf8_of(existing) +
                         " is not a folder");
    }
#ifdef _WIN32
    const bool writable = _waccess(existing.wstring().c_str(), 2) == 0;
#else
    const bool writable = access(existing.c_str(), W_OK) == 0;
#endif
    if (!writable) {
        throw InputError("output folder " + shown_text + ": " + utf8_of(existing) +
                         " is not writable");
    }
    // Only when the output folder itself exists can something in it already bear an output's name.
    // A folder of that name is refused here, before the run, and not at the commit.
    if (existing == absolute) {
        for (const std::string& name : names) {
            const fs::path file = absolute / ::platform::path_from_utf8(name);
            if (fs::is_directory(file, error)) {
                throw InputError("output folder " + shown_text + ": " + utf8_of(file) +
                                 " is a folder, so the output file of that name cannot be written");
            }
        }
    }
}

// Compares file identities, not path text, so an input reached through another spelling of its
// path is still recognised. For example, a scenario kept in the output folder under the name of an
// extra file is refused, with input.what saying which input it is.
void check_outputs_spare_inputs(const fs::path& directory, const std::vector<std::string>& names,
                                const std::vector<RunInput>& inputs) {
    const fs::path folder = directory.empty() ? fs::path(".") : directory;
    std::vector<std::string> written = names;
    written.push_back(platform::FolderLock::kFileName);  // opened, and removed at the end
    for (const std::string& name : written) {
        const fs::path output = folder / ::platform::path_from_utf8(name);
        const auto output_identity = platform::file_identity(output);
        if (!output_identity) continue;  // nothing there yet: it cannot be an input
        for (const RunInput& input : inputs) {
            if (platform::file_identity(input.path) == output_identity) {
                throw InputError("output folder " + utf8_of(folder) + ": " + utf8_of(output) +
                                 " is " + input.what + " (" + utf8_of(input.path) +
                                 "), which the run would overwrite; write the outputs into "
                                 "another folder");
            }
        }
    }
}

}  // namespace chainhost
