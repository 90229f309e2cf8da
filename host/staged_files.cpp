/*
 * Hands out temporary paths beside the final ones and later renames them into place in one pass. A
 * caller runs stage() for each file, writes it, then calls commit(); the destructor deletes the
 * temporaries when commit() did not complete. A separate check can run first, so that an unusable
 * folder is reported before any work is spent.
 */
#include "host/staged_files.hpp"

#include <atomic>
#include <system_error>

#include "host/json_document.hpp"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define access _access
#define W_OK 2
#else
#include <unistd.h>
#endif

namespace host {
namespace fs = std::filesystem;

namespace {

// The process id separates programs sharing a folder, and the atomic counter separates calls and
// threads within one: process 4711 gets 4711-0, then 4711-1.
std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = int(getpid());
#endif
    return std::to_string(pid) + "-" + std::to_string(counter++);
}

}  // namespace

StagedFiles::StagedFiles(fs::path directory) : directory_(std::move(directory)) {}

StagedFiles::~StagedFiles() {
    if (committed_) return;
    for (const File& file : files_) {
        std::error_code ignored;
        fs::remove(file.temporary, ignored);
    }
}

fs::path StagedFiles::stage(const std::string& name) {
    fs::create_directories(directory_);
    // The temporary sits in the output folder itself, so that the rename need not cross file
    // systems.
    File file{directory_ / ("." + name + ".tmp-" + unique_suffix()), directory_ / name};
    files_.push_back(file);
    return file.temporary;
}

void StagedFiles::discard(const std::string& name) {
    std::erase_if(files_, [&](const File& file) {
        if (file.final.filename() != name) return false;
        std::error_code ignored;
        fs::remove(file.temporary, ignored);
        return true;
    });
}

void StagedFiles::commit() {
    for (const File& file : files_) fs::rename(file.temporary, file.final);
    // Set only after the last rename: if one throws, the destructor still removes the temporaries
    // left over.
    committed_ = true;
}

void check_output_directory(const fs::path& directory, const std::vector<std::string>& names) {
    std::error_code error;
    const fs::path shown = directory.empty() ? fs::path(".") : directory;
    const fs::path absolute = fs::absolute(shown, error);
    if (error) throw InputError("output folder " + shown.string() + ": " + error.message());
    // The folder itself, or the nearest folder above it that exists, must be writable.
    fs::path existing = absolute;
    // Climbs from a folder yet to be created: for /data/out/run1 with only /data present, it stops
    // at /data. A root that is its own parent ends the climb.
    while (!fs::exists(existing, error)) {
        if (error || !existing.has_parent_path() || existing.parent_path() == existing) {
            throw InputError("output folder " + shown.string() + " cannot be created");
        }
        existing = existing.parent_path();
    }
    if (!fs::is_directory(existing, error)) {
        throw InputError("output folder " + shown.string() + ": " + existing.string() +
                         " is not a folder");
    }
    if (access(existing.string().c_str(), W_OK) != 0) {
        throw InputError("output folder " + shown.string() + ": " + existing.string() +
                         " is not writable");
    }
    // Only a folder that already exists can hold a clashing name.
    if (existing == absolute) {
        for (const std::string& name : names) {
            if (fs::is_directory(absolute / name, error)) {
                throw InputError("output folder " + shown.string() + ": " +
                                 (absolute / name).string() +
                                 " is a folder, so the output file of that name cannot be written");
            }
        }
    }
}

}  // namespace host
