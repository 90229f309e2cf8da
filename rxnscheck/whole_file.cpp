/*
 * Writes go to a new temporary in the target's own folder, which is closed and then moved over the
 * target. A failure in either step removes the temporary and surfaces as a WholeFileError naming
 * that step. can_create_beside tries just the creation, through the same helper.
 */
#include "rxnscheck/whole_file.hpp"

#include <fstream>
#include <sstream>

#include "platform/exclusive_file.hpp"
#include "platform/utf8.hpp"

namespace rxnscheck {
namespace {

// A bare name such as rates.json has no parent path, so the current folder stands in.
std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

platform::ExclusiveFile temporary_beside(const std::filesystem::path& target) {
    return platform::ExclusiveFile::create_hidden_in(folder_of(target),
                                                     platform::utf8_of(target.filename()));
}

// Only a FileError carries a separate reason; for other exceptions the whole message serves.
std::string reason_of(const std::exception& error) {
    const auto* file_error = dynamic_cast<const platform::FileError*>(&error);
    return file_error ? file_error->reason() : error.what();
}

}  // namespace

void write_whole_file(const std::filesystem::path& target, std::string_view text) {
    using Step = WholeFileError::Step;
    // Stays empty until the temporary exists, which tells the handler below whether there is
    // anything to remove.
    std::filesystem::path temporary;
    try {
        platform::ExclusiveFile file = temporary_beside(target);
        temporary = file.path();
        file.write(text);
        file.close();
    } catch (const std::exception& error) {
        // Closed as the file went out of scope, so that Windows lets it be removed.
        if (!temporary.empty()) platform::remove_quietly(temporary);
        throw WholeFileError(Step::write, error.what(), reason_of(error));
    }
    try {
        platform::move_replacing(temporary, target);
    } catch (const std::exception& error) {
        platform::remove_quietly(temporary);
        throw WholeFileError(Step::move, error.what(), reason_of(error));
    }
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that opens but holds no bytes gives an empty string instead.
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool can_create_beside(const std::filesystem::path& target) {
    std::filesystem::path made;
    try {
        made = temporary_beside(target).path();  // closed as it goes out of scope
    } catch (const std::exception&) {
        return false;
    }
    platform::remove_quietly(made);
    return true;
}

}  // namespace rxnscheck
