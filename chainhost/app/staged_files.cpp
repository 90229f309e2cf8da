#include "chainhost/app/staged_files.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "chainhost/app/platform/folder_names.hpp"
#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "chainhost/app/platform/utf8.hpp"
#include "chainhost/engine/input_error.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace chainhost {
namespace fs = std::filesystem;
using platform::utf8_of;

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::size_t kDirectBytes = 1 << 16;

bool is_there(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

StagedFile::StagedFile(platform::ExclusiveFile file, fs::path final_path)
    : file_(std::move(file)), final_(std::move(final_path)) {}

void StagedFile::write(std::string_view bytes) {
    try {
        // Large pieces (the CSV writer's buffers) go straight through.
        if (buffer_.size() + bytes.size() > kBufferBytes || bytes.size() >= kDirectBytes) {
            file_.write(buffer_);
            buffer_.clear();
            if (bytes.size() >= kDirectBytes) {
                file_.write(bytes);
                return;
            }
        }
        buffer_.append(bytes);
    } catch (const platform::FileError& error) {
        throw std::runtime_error("cannot write " + utf8_of(final_) + ": " + error.reason());
    }
}

void StagedFile::close() {
    if (!file_.is_open()) return;
    try {
        file_.write(buffer_);
        buffer_.clear();
        buffer_.shrink_to_fit();
        file_.close();
    } catch (const platform::FileError& error) {
        throw std::runtime_error("cannot write " + utf8_of(final_) + ": " + error.reason());
    }
}

StagedFiles::StagedFiles(fs::path directory, Mover move)
    : directory_(std::move(directory)), move_(std::move(move)) {}

StagedFiles::~StagedFiles() {
    if (committed_) return;
    for (const auto& file : files_) {
        platform::remove_quietly(file->path());
        platform::keep_on_interrupt(file->path());
    }
    files_.clear();
    for (auto folder = created_directories_.rbegin(); folder != created_directories_.rend();
         ++folder) {
        platform::remove_quietly(*folder);
        platform::keep_on_interrupt(*folder);
    }
}

void StagedFiles::create_directory() {
    if (directory_ready_) return;
    auto hold = platform::hold_off_interrupts();
    std::vector<fs::path> missing;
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

StagedFile& StagedFiles::stage(const std::string& name) {
    create_directory();
    // Registered before it exists, so an interrupt between the two cannot leave it behind.
    auto hold = platform::hold_off_interrupts();
    platform::ExclusiveFile file = platform::ExclusiveFile::create_hidden_in(directory_, name);
    platform::remove_on_interrupt(file.path());
    files_.push_back(
        std::make_unique<StagedFile>(std::move(file), directory_ / platform::path_from_utf8(name)));
    return *files_.back();
}

void StagedFiles::discard(const std::string& name) {
    std::erase_if(files_, [&](const std::unique_ptr<StagedFile>& file) {
        if (file->final_path().filename() != platform::path_from_utf8(name)) return false;
        const fs::path temporary = file->path();
        file->close();
        platform::remove_quietly(temporary);
        platform::keep_on_interrupt(temporary);
        return true;
    });
}

void StagedFiles::remove_on_commit(const std::string& name) { removals_.push_back(name); }

void StagedFiles::commit() {
    // An interrupt waits until the folder holds one whole set again.
    auto hold = platform::hold_off_interrupts();
    for (const auto& file : files_) file->close();

    struct Step {
        fs::path final, backup;
        bool placed = false;
    };
    std::vector<Step> steps;
    for (const auto& file : files_) steps.push_back({file->final_path(), {}});
    for (const std::string& name : removals_) {
        steps.push_back({directory_ / platform::path_from_utf8(name), {}});
    }
    std::string failure;
    try {
        // The previous outputs step aside first, under names of their own...
        for (Step& step : steps) {
            if (!is_there(step.final)) continue;
            platform::ExclusiveFile reserved = platform::ExclusiveFile::create_hidden_in(
                directory_, utf8_of(step.final.filename()) + ".old");
            reserved.close();
            step.backup = reserved.path();
            try {
                move_(step.final, step.backup);
            } catch (...) {
                platform::remove_quietly(step.backup);
                step.backup.clear();
                throw;
            }
        }
        // ...then the new ones take their places.
        for (std::size_t n = 0; n < files_.size(); ++n) {
            move_(files_[n]->path(), steps[n].final);
            steps[n].placed = true;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }

    if (failure.empty()) {
        for (const Step& step : steps) {
            if (!step.backup.empty()) platform::remove_quietly(step.backup);
        }
        for (const auto& file : files_) platform::keep_on_interrupt(file->path());
        for (const fs::path& folder : created_directories_) platform::keep_on_interrupt(folder);
        committed_ = true;
        return;
    }
    // Put every previous output back, and take away the new names that had none.
    std::string stranded;
    for (const Step& step : steps) {
        try {
            if (!step.backup.empty()) {
                move_(step.backup, step.final);
            } else if (step.placed) {
                platform::remove_quietly(step.final);
            }
        } catch (const std::exception&) {
            stranded += "; " + utf8_of(step.final) + " is left at " + utf8_of(step.backup);
        }
    }
    for (const auto& file : files_) platform::remove_quietly(file->path());
    throw std::runtime_error(failure + (stranded.empty()
                                            ? "; the previous outputs are back in place"
                                            : stranded));
}

void check_output_directory(const fs::path& directory, const std::vector<std::string>& names) {
    std::error_code error;
    const fs::path shown = directory.empty() ? fs::path(".") : directory;
    const std::string shown_text = utf8_of(shown);
    if (const std::string problem = platform::folder_name_problem(shown); !problem.empty()) {
        throw InputError("output folder " + shown_text + ": " + problem);
    }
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
    if (existing == absolute) {
        for (const std::string& name : names) {
            const fs::path file = absolute / platform::path_from_utf8(name);
            if (fs::is_directory(file, error)) {
                throw InputError("output folder " + shown_text + ": " + utf8_of(file) +
                                 " is a folder, so the output file of that name cannot be written");
            }
        }
    }
}

}  // namespace chainhost
