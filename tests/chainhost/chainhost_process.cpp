/*
 * Runs the built chainhost program as a child process and hands back its status and output, with
 * the file and environment helpers the tests need around it. A run captures both streams in a
 * temporary folder, reads them into strings, and then lets destructors delete the folder and
 * restore PATH. Environment changes apply to the whole test process, and the child picks them up
 * by inheritance.
 */
#include "chainhost_process.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "chainhost/app/platform/interrupt_cleanup.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/utf8.hpp"
#include "loader/plugin_library.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace chainhost_tests {
namespace fs = std::filesystem;

std::string text(const fs::path& path) { return ::platform::utf8_of(path); }
fs::path path_of(const std::string& utf8) { return ::platform::path_from_utf8(utf8); }

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    const std::wstring wide = ::platform::wide_from_utf8(name);
    // A null value deletes the variable. The temporary wide string behind c_str() lives until the
    // end of the full expression, so the pointer holds for the call.
    SetEnvironmentVariableW(wide.c_str(),
                            value ? ::platform::wide_from_utf8(*value).c_str() : nullptr);
    // The C runtime's copy, which _wgetenv reads, follows _wputenv.
    _wputenv((wide + L"=" + (value ? ::platform::wide_from_utf8(*value) : L"")).c_str());
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

}  // namespace

// name_ is declared before previous_, so it is already filled when the old value is looked up; the
// parameter has been moved from by then.
ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(::platform::environment_variable(name_)) {
    set_variable(name_, value);
}

ScopedVariable::~ScopedVariable() { set_variable(name_, previous_); }

ProcessResult run_chainhost(const std::vector<std::string>& arguments,
                            const std::string* path_variable) {
    // Declared before the PATH override, so it is destroyed after it, once both captures have been
    // copied into the result.
    const TemporaryFolder capture;
    const fs::path program = loader::executable_directory() / ::platform::path_from_utf8(
#ifdef _WIN32
                                                                  "chainhost.exe"
#else
                                                                  "chainhost"
#endif
                                                              );
    std::optional<ScopedVariable> path;
    // Built in place because ScopedVariable cannot be copied; a null path_variable leaves PATH as
    // it is.
    if (path_variable) path.emplace("PATH", *path_variable);
    ProcessResult result;
    result.status = chainhost::platform::run_program(program, arguments,
                                                     {capture / "stdout", capture / "stderr"});
    result.out = read_file(capture / "stdout");
    result.err = read_file(capture / "stderr");
#ifdef _WIN32
    // The C runtime writes a console program's text with \r\n line ends.
    for (std::string* text : {&result.out, &result.err}) {
        // Drops every carriage return, not only those before a newline.
        std::erase(*text, '\r');
    }
#endif
    return result;
}

TemporaryFolder::TemporaryFolder() {
    path_ = fs::temp_directory_path() / ("chainhost-test-" + ::platform::random_token());
    fs::create_directory(path_);
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TemporaryFolder::operator/(const std::string& name) const { return path_ / path_of(name); }

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends untranslated, so byte-for-byte comparisons hold on Windows too.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + text(path));
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + text(path));
}

std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder, or a path naming a plain file, gives an empty list.
    if (!fs::is_directory(folder, error)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(text(entry.path().filename()));
    }
    // Directory iteration order is unspecified, so sorting lets callers compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace chainhost_tests
