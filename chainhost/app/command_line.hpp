#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

// What chainhost's command line refuses, in words a user can act on.
namespace chainhost {

// --threads: a whole number from 1 to 4096; anything else is named as not a number or as out
// of range ("--threads abc" is not a number, whatever CLI11 would say).
extern const CLI::Validator kThreadCount;

// The first word that is not an option must be one of `commands`: when it is not, the message
// names it and lists them (and the command it means when only its case is wrong, "Run").
// `arguments` are the program's, its name first.
std::optional<std::string> unknown_command(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& commands);

}  // namespace chainhost
