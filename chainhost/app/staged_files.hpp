#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exclusive_file.hpp"
#include "chainhost/app/platform/folder_lock.hpp"
#include "chainhost/csv/byte_sink.hpp"

namespace chainhost {

// One output file being written: a new file under an unpredictable hidden name in the output
// folder, created exclusively, that becomes DIRECTORY/name only when its StagedFiles commit.
class StagedFile final : public ByteSink {
   public:
    StagedFile(::platform::ExclusiveFile file, std::filesystem::path final_path);
    // Appends bytes (buffered). Throws std::runtime_error naming the file (its final name)
    // when it fails.
    void write(std::string_view bytes) override;
    // Where the bytes go until the commit (for a program that writes the file itself).
    const std::filesystem::path& path() const { return file_.path(); }
    const std::filesystem::path& final_path() const { return final_; }
    // Flushes, syncs and closes; the commit does it for every file still open.
    void close();

   private:
    ::platform::ExclusiveFile file_;
    std::filesystem::path final_;
    std::string buffer_;
};

// Output files that appear all together or not at all. commit() moves every staged file into
// place; if any move fails, the files that were there before are all put back (and new names
// removed), so the folder holds all of the previous outputs or all of the new ones, never a
// mix. Until the commit, and if it fails, the folder keeps exactly what it had: temporaries
// and folders this run created are removed, on an interrupt too (platform/interrupt_cleanup).
// A run holds its folder (hold_folder) from before its first temporary until the end, so no
// other run's commit can come between.
class StagedFiles {
   public:
    // How a file is moved over another; the tests pass one that fails on purpose.
    using Mover =
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
    explicit StagedFiles(std::filesystem::path directory, Mover move = ::platform::move_replacing);
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Creates the folder if need be and holds it (platform::FolderLock) until this object
    // goes. Another run holding it: waits, saying so once on `notes`, or throws FolderInUse.
    // Then removes the temporaries chainhost leaves there (".STEM.tmp-<hex>" and
    // ".STEM.old.tmp-<hex>" for the given stems), which can only be a run's that is gone,
    // saying so on `notes` in one line. Temporaries of those stems still in the folder when
    // this object goes are named there too, with the reason they could not be removed.
    void hold_folder(platform::FolderLock::IfHeld if_held, std::vector<std::string> stems,
                     std::ostream& notes);
    // A new staged file that will be DIRECTORY/name (creates the folder if need be).
    StagedFile& stage(const std::string& name);
    // Drops a staged file: it will not be committed.
    void discard(const std::string& name);
    // Makes the commit remove DIRECTORY/name (an output this run does not produce, which
    // would no longer match the others); put back like the rest if the commit fails.
    void remove_on_commit(const std::string& name);
    // Moves every staged file to its final name, all or nothing. Throws std::runtime_error
    // saying what failed and that the previous outputs are back. An interrupt that comes
    // meanwhile waits for it; one seen between two moves undoes them and ends the process
    // (platform/interrupt_cleanup), one seen after the last finds the new set in place.
    void commit();
    const std::filesystem::path& directory() const { return directory_; }

   private:
    void create_directory();
    void release_folder() noexcept;
    std::filesystem::path directory_;
    Mover move_;
    std::vector<std::unique_ptr<StagedFile>> files_;
    std::vector<std::string> removals_;
    std::vector<std::filesystem::path> created_directories_;  // outermost first
    bool directory_ready_ = false;
    bool committed_ = false;
    std::optional<platform::FolderLock> lock_;
    std::vector<std::string> own_stems_;
    std::ostream* notes_ = nullptr;
};

// The temporaries of chainhost's kind in FOLDER: ".STEM.tmp-<32 hex digits>" or
// ".STEM.old.tmp-<32 hex digits>" for one of `stems`.
std::vector<std::filesystem::path> own_temporaries(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& stems);

// Checks, before any work starts, that DIRECTORY can take the named files: it is a folder or
// can be created as one (a symbolic link that leads nowhere cannot, nor a name longer than the
// file system takes), it can be written to, and no name is taken by a folder. Problems are
// InputErrors naming the path.
void check_output_directory(const std::filesystem::path& directory,
                            const std::vector<std::string>& names);

// An input a run must not overwrite: what it is ("the scenario", "the plug-in") and its path.
struct RunInput {
    std::string what;
    std::filesystem::path path;
};
// Refuses (InputError) to let any of the named files in DIRECTORY, or its lock file, be the
// same file as one of `inputs`, whatever names reach them (compared by file identity).
void check_outputs_spare_inputs(const std::filesystem::path& directory,
                                const std::vector<std::string>& names,
                                const std::vector<RunInput>& inputs);

}  // namespace chainhost
