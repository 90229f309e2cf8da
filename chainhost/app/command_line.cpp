/*
 * Checks words from the command line and returns any complaint as text. The thread-count validator
 * hands back an empty string to accept a value, while the command check returns nullopt when it
 * has no objection. User text goes through printable before it enters a message.
 */
#include "chainhost/app/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "decaychain/terminal_text.hpp"

namespace chainhost {
namespace {

// The messages and the "1..4096" label spell this limit out, so they must change with it.
constexpr long long kMostThreads = 4096;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

const CLI::Validator kThreadCount(
    [](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        const std::string shown = decaychain::printable(text);
        if (text.empty() || stop != end || error == std::errc::invalid_argument) {
            // This second parse only picks the wording: 2.5 is consumed whole, so it "is not a
            // whole number", while 12abc leaves abc over and "is not a number".
            double number = 0;
            const bool is_number =
                !text.empty() && std::from_chars(text.data(), end, number).ptr == end;
            return "must be a whole number of threads from 1 to 4096; " + shown +
                   (is_number ? " is not a whole number" : " is not a number");
        }
        // On overflow from_chars still consumes every digit, so a 30-digit count gets past the
        // test above and is refused here.
        if (error == std::errc::result_out_of_range || value < 1 || value > kMostThreads) {
            return "must be a whole number of threads from 1 to 4096, not " + shown;
        }
        return "";
    },
    "1..4096");

std::optional<std::string> unknown_command(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& commands) {
    // An empty argument counts as a word, not an option.
    const auto word = std::find_if(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                   [](const std::string& a) { return a.empty() || a[0] != '-'; });
    if (word == arguments.end()) return std::nullopt;
    if (std::find(commands.begin(), commands.end(), *word) != commands.end()) return std::nullopt;
    std::string list;
    for (std::size_t n = 0; n < commands.size(); ++n) {
        list += (n == 0 ? "" : n + 1 == commands.size() ? " and " : ", ") + commands[n];
    }
    std::string message = "\"" + decaychain::printable(*word) + "\" is not a command";
    for (const std::string& command : commands) {
        if (lower(*word) == command) message += " (commands are lower case: " + command + ")";
    }
    return message + "; the commands are " + list;
}

}  // namespace chainhost
