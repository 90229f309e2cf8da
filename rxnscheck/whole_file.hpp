#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The files rxnscheck leaves for a user (the JSON report, a rates file, a replay file) are
// whole or absent, even when two runs write the same one at once: each run writes a new file
// of its own beside the target, under a name nobody can predict, and moves it over the target.
namespace rxnscheck {

// Why a file could not be put in place: while it was being written (the temporary could not
// be made or filled) or while it was moved over the target; reason() is the system's words.
class WholeFileError : public std::runtime_error {
   public:
    enum class Step { write, move };
    WholeFileError(Step step, const std::string& message, std::string reason)
        : std::runtime_error(message), step_(step), reason_(std::move(reason)) {}
    Step step() const { return step_; }
    const std::string& reason() const { return reason_; }

   private:
    Step step_;
    std::string reason_;
};

// Puts `text` at `target`, replacing what is there, or leaves the target as it was and throws
// WholeFileError. Nothing of any other name is opened or removed, whatever lies beside the
// target; the temporary is removed on every failure.
void write_whole_file(const std::filesystem::path& target, std::string_view text);

// The bytes of `file`, or nothing when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& file);

// Whether write_whole_file can make its temporary beside `target` (tried, and removed).
bool can_create_beside(const std::filesystem::path& target);

}  // namespace rxnscheck
