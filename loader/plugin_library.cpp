/*
 * Wraps the platform loader behind four small functions, one set for Windows and one for the dl
 * calls, and builds an owning library object on them. Construction checks the file type, opens the
 * library and binds RXNS, throwing with a reason at the first step that fails; a constructed
 * object holds the handle until it is unloaded, moved from or destroyed. The free queries at the
 * end ask about libraries in the process without leaving a reference behind.
 */
#include "loader/plugin_library.hpp"

#include "loader/load_failure.hpp"
#include "platform/program_path.hpp"
#include "platform/utf8.hpp"
#ifdef _WIN32
#include "platform/windows_error_text.hpp"
#endif

#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace loader {
namespace {

// Paths in messages: UTF-8, on Windows too.
constexpr auto utf8_text = platform::utf8_of;

// The path the platform loader is given: always absolute. A relative one names the file from
// the current folder, as every other file does; the loaders would instead look a name
// without a folder up on their search path, and Windows any relative name, and load another
// library of that name (the one beside the program, say).
std::filesystem::path loader_path(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

#ifdef _WIN32
std::string last_error_text(const std::filesystem::path& path) {
    // Read before anything else, since later system calls may overwrite it.
    const DWORD code = GetLastError();
    std::string message = platform::windows_error_words(code);
    if (message.empty()) message = "error " + std::to_string(code);
    // Windows messages may contain %1 where the file's name belongs, so the path is put in here.
    return with_inserts_filled(message, utf8_text(path)) + " (error " + std::to_string(code) + ")";
}

void* open_library(const std::filesystem::path& path) {
    return LoadLibraryW(loader_path(path).wstring().c_str());
}
void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string loader_message(const std::filesystem::path& path) { return last_error_text(path); }
#else
void* open_library(const std::filesystem::path& path) {
    // RTLD_NOW makes an unresolved function fail here, with a message, and not in the middle of a
    // run. RTLD_LOCAL keeps one plug-in's symbols from being used to resolve another's, which
    // matters when each exports RXNS.
    return dlopen(loader_path(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* find_symbol(void* handle, const char* name) {
    // Clears any earlier error, so that loader_message() after a failed lookup reports this one.
    dlerror();
    return dlsym(handle, name);
}
void close_library(void* handle) { dlclose(handle); }
std::string loader_message(const std::filesystem::path&) {
    // dlerror() hands out a message once and then returns null, so it is called a single time and
    // its result kept.
    const char* text = dlerror();
    return text ? text : "no message from the loader";
}
#endif

}  // namespace

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
    // Comes before the open because opening a FIFO could block.
    if (const std::string problem = not_a_plugin_file(path); !problem.empty()) {
        throw PluginLoadError("plug-in " + utf8_text(path) + ": " + problem);
    }
    handle_ = open_library(path);
    if (!handle_) {
        // Fetched before machine_mismatch() reads the file, which could replace the loader's
        // pending error.
        const std::string message = loader_message(path);
        // What the file is says more than the loader's words when it is for another machine.
        const std::string mismatch = machine_mismatch(path);
        throw PluginLoadError("plug-in " + utf8_text(path) +
                              " will not load: " + (mismatch.empty() ? message : mismatch));
    }
    rxns_ = reinterpret_cast<rxns_fn>(find_symbol(handle_, "RXNS"));
    if (!rxns_) {
        const std::string message = loader_message(path);
        // A constructor that throws gets no destructor call, so the handle must be released here.
        // The message is taken first, since unloading may change the pending error.
        unload();
        throw PluginLoadError("plug-in " + utf8_text(path) +
                              ": not a plug-in (no RXNS): " + message);
    }
}

PluginLibrary::~PluginLibrary() { unload(); }

// The source is left with null pointers, so its destructor closes nothing and the library has one
// owner.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      rxns_(std::exchange(other.rxns_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    // Without this test, moving an object onto itself would unload the library it is meant to
    // keep.
    if (this != &other) {
        unload();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        rxns_ = std::exchange(other.rxns_, nullptr);
    }
    return *this;
}

void* PluginLibrary::symbol(const char* name) const {
    // An emptied object must not reach the loader: with glibc, dlsym on a null handle searches the
    // whole process and could find another library's symbol.
    return handle_ ? find_symbol(handle_, name) : nullptr;
}

// Repeated calls are harmless because the handle is cleared. Copies of rxns() or symbol() results
// must not be used after it, since their code may no longer be mapped.
void PluginLibrary::unload() {
    if (handle_) close_library(handle_);
    handle_ = nullptr;
    rxns_ = nullptr;
}

std::string plugin_file_name(std::string_view plugin_name) {
#ifdef _WIN32
    return std::string(plugin_name) + ".dll";
#else
    return std::string(plugin_name) + ".so";
#endif
}

std::filesystem::path executable_directory() { return executable_file().parent_path(); }

std::filesystem::path executable_file() { return platform::program_path(); }

std::string not_a_plugin_file(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Follows links, so a link to a regular file passes and a dangling one counts as "no such
    // file". The error_code form reports a failure through the default case instead of throwing.
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
        case fs::file_type::regular:
            return "";
        case fs::file_type::not_found:
            return "no such file";
        case fs::file_type::directory:
            return "not a file (a folder)";
        case fs::file_type::fifo:
            return "not a file (a FIFO, a named pipe)";
        case fs::file_type::socket:
            return "not a file (a socket)";
        case fs::file_type::block:
        case fs::file_type::character:
            return "not a file (a device)";
        default:
            return error ? "cannot be examined: " + error.message() : "not a file";
    }
}

bool is_loaded(const std::filesystem::path& path) {
    // Only a file can be loaded; asking the loader about anything else opens it, and opening
    // a FIFO waits for a writer for ever.
    if (!not_a_plugin_file(path).empty()) return false;
#ifdef _WIN32
    // GetModuleHandleW adds no reference, so nothing has to be released.
    return GetModuleHandleW(loader_path(path).wstring().c_str()) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only for a library already present, but still adds a reference;
    // the dlclose below gives it back, or the library would outlive its owner's unload.
    void* handle = dlopen(loader_path(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
#endif
}

bool loaded_library_exports(const std::filesystem::path& path, const char* name) {
    if (!not_a_plugin_file(path).empty()) return false;
#ifdef _WIN32
    const HMODULE module = GetModuleHandleW(loader_path(path).wstring().c_str());
    return module && GetProcAddress(module, name) != nullptr;
#else
    void* handle = dlopen(loader_path(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    // Looked up while the borrowed reference is still held; only the answer is kept past dlclose.
    const bool found = dlsym(handle, name) != nullptr;
    dlclose(handle);
    return found;
#endif
}

}  // namespace loader
