/*
 * Wraps CLI11 so that programs share one option style, version line, error text and exit status.
 * set_up comes before parse, because parse reports failures through the message function installed
 * there. parse gives nullopt when the program should carry on, otherwise the status to exit with.
 */
#include "command_line/program_command_line.hpp"

#include <cstring>
#include <iostream>

#include "decaychain/build_info.hpp"
#include "decaychain/terminal_text.hpp"

namespace command_line {

void set_up(CLI::App& app) {
    app.allow_windows_style_options(false);
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        // simple() is what() and then CLI11's own text.
        const std::string message = CLI::FailureMessage::simple(failed, error);
        // The cut uses the raw length of what(), since its printable form may be longer or
        // shorter.
        return decaychain::printable(error.what()) + message.substr(std::strlen(error.what()));
    });
    // The name is read here, so the app must have it before set_up.
    app.set_version_flag("--version", decaychain::version_line(app.get_name()));
}

// arguments must hold at least the program name, or rend() - 1 would lie before rbegin().
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& arguments) {
    try {
        // CLI11 takes the arguments last first, without the program name.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // exit prints the text and gives 0 for help and version requests; every other CLI11 code
        // becomes kBadCommandLine.
        return app.exit(error) == 0 ? 0 : kBadCommandLine;
    }
    return std::nullopt;
}

CLI::Validator number_check(std::string what, std::function<bool(double)> accepts,
                            std::string name) {
    return CLI::Validator(
        [what = std::move(what), accepts = std::move(accepts)](std::string& text) -> std::string {
            double value = 0;
            // accepts sees only text that converted to a number. An empty string tells CLI11 that
            // the value passed.
            if (CLI::detail::lexical_cast(text, value) && accepts(value)) return "";
            return "must be " + what + ", not " + text;
        },
        std::move(name));
}

int refuse(const CLI::App& app, std::string_view what) {
    std::cerr << app.get_name() << ": " << what << "\nRun with --help for more information.\n";
    return kBadCommandLine;
}

}  // namespace command_line
