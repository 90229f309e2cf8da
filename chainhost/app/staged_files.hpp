#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chainhost/app/platform/exclusive_file.hpp"
#include "chainhost/csv/byte_sink.hpp"

namespace chainhost {

// One output file being written: a new file under an unpredictable hidden name in the output
// folder, created exclusively, that becomes DIRECTORY/name only when its StagedFiles commit.
class StagedFile final : public ByteSink {
   public:
    StagedFile(platform::ExclusiveFile file, std::filesystem::path final_path);
    // Appends bytes (buffered). Throws std::runtime_error naming the file (its final name)
    // when it fails.
    void write(std::string_view bytes) override;
    // Where the bytes go until the commit (for a program that writes the file itself).
    const std::filesystem::path& path() const { return file_.path(); }
    const std::filesystem::path& final_path() const { return final_; }
    // Flushes, syncs and closes; the commit does it for every file still open.
    void close();

   private:
    platform::ExclusiveFile file_;
    std::filesystem::path final_;
    std::string buffer_;
};

// Output files that appear all together or not at all. commit() moves every staged file into
// place; if any move fails, the files that were there before are all put back (and new names
// removed), so the folder holds all of the previous outputs or all of the new ones, never a
// mix. Until the commit, and if it fails, the folder keeps exactly what it had: temporaries
// and folders this run created are removed, on an interrupt too (platform/interrupt_cleanup).
class StagedFiles {
   public:
    // How a file is moved over another; the tests pass one that fails on purpose.
    using Mover = std::function<void(const std::filesystem::path& from,
                                     const std::filesystem::path& to)>;
    explicit StagedFiles(std::filesystem::path directory, Mover move = platform::move_replacing);
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // A new staged file that will be DIRECTORY/name (creates the folder if need be).
    StagedFile& stage(const std::string& name);
    // Drops a staged file: it will not be committed.
    void discard(const std::string& name);
    // Makes the commit remove DIRECTORY/name (an output this run does not produce, which
    // would no longer match the others); put back like the rest if the commit fails.
    void remove_on_commit(const std::string& name);
    // Moves every staged file to its final name, all or nothing. Throws std::runtime_error
    // saying what failed and that the previous outputs are back.
    void commit();
    const std::filesystem::path& directory() const { return directory_; }

   private:
    void create_directory();
    std::filesystem::path directory_;
    Mover move_;
    std::vector<std::unique_ptr<StagedFile>> files_;
    std::vector<std::string> removals_;
    std::vector<std::filesystem::path> created_directories_;  // outermost first
    bool directory_ready_ = false;
    bool committed_ = false;
};

// Checks, before any work starts, that DIRECTORY can take the named files: it is a folder or
// can be created as one (a symbolic link that leads nowhere cannot), it can be written to, and
// no name is taken by a folder. Problems are InputErrors naming the path.
void check_output_directory(const std::filesystem::path& directory,
                            const std::vector<std::string>& names);

}  // namespace chainhost
