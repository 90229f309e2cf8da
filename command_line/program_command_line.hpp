#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line as chainhost and rxnscheck both take it (CLI11): how the app is set up,
// how a number an option cannot take is refused, how a refusal ends the run.
namespace command_line {

// The exit status of a command line the program cannot take.
constexpr int kBadCommandLine = 2;

// Sets up `app` as every program of ours is: its name (given to the app) in --help and in
// --version's line, which says the build; a path such as /data/s.json taken as a path, never
// a Windows-style /option; and an error that names what it could not take (an argument, a
// value) as it was given, shown printable, before CLI11's line that points to --help.
void set_up(CLI::App& app);

// Parses `arguments` (UTF-8, the program's name first). Nothing when the run goes on; else
// the status to exit with once CLI11 has printed its text: 0 after --help or --version,
// kBadCommandLine for anything it cannot take.
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& arguments);

// A check for an option that takes a number: the value must read as one and satisfy
// `accepts`, or it is refused as "must be WHAT, not TEXT" (the value as given). `name` is
// the kind shown in --help ("SECONDS").
CLI::Validator number_check(std::string what, std::function<bool(double)> accepts,
                            std::string name);

// Refuses the command line in the program's words: "PROGRAM: WHAT" and CLI11's line that points
// to --help, on stderr; gives kBadCommandLine. `what` is printed as it is: text from outside
// in it is made printable first.
int refuse(const CLI::App& app, std::string_view what);

}  // namespace command_line
