#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Output files that appear whole or not at all. Each is written under a temporary name in the
// output folder, and commit() renames them all into place; until then, and if anything
// fails, the folder keeps exactly what it had (the temporary files are removed).
class StagedFiles {
   public:
    explicit StagedFiles(std::filesystem::path directory);
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Where to write the file that will be DIRECTORY/name (creates the folder if need be).
    std::filesystem::path stage(const std::string& name);
    // Drops a staged file: it will not be committed.
    void discard(const std::string& name);
    // Renames every staged file to its final name.
    void commit();
    const std::filesystem::path& directory() const { return directory_; }

   private:
    struct File {
        std::filesystem::path temporary, final;
    };
    std::filesystem::path directory_;
    std::vector<File> files_;
    bool committed_ = false;
};

// Checks, before any work starts, that DIRECTORY can take the named files: it is a folder or
// can be created as one, it can be written to, and no name is taken by a folder. Problems are
// InputErrors naming the path.
void check_output_directory(const std::filesystem::path& directory,
                            const std::vector<std::string>& names);

}  // namespace host
