#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "decaychain/rxns.h"

namespace loader {

// A plug-in that could not be found, loaded or bound; the message names the path and gives
// the platform loader's own words.
class PluginLoadError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// One loaded plug-in library, unloaded when this object goes away. Loading goes through the
// platform loader exactly as a host's does (dlopen / LoadLibrary) and binds RXNS.
class PluginLibrary {
   public:
    explicit PluginLibrary(const std::filesystem::path& path);
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    rxns_fn rxns() const { return rxns_; }
    // Address of another export, or null when the library has none of that name.
    void* symbol(const char* name) const;
    void* native_handle() const { return handle_; }
    const std::filesystem::path& path() const { return path_; }

    // Unloads now; the object is empty afterwards.
    void unload();

   private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
    rxns_fn rxns_ = nullptr;
};

// "fixedchain" -> "fixedchain.so" or "fixedchain.dll".
std::string plugin_file_name(std::string_view plugin_name);

// The running executable's file, and the folder that holds it.
std::filesystem::path executable_file();
std::filesystem::path executable_directory();

// What keeps `path` from being a plug-in's file before anything opens it: "no such file",
// "not a file (a FIFO, a named pipe)" and the like; empty for a regular file (a link to one
// included). A FIFO, say, would block whatever opens it.
std::string not_a_plugin_file(const std::filesystem::path& path);

// Whether a library of that path is currently loaded in this process (it is not loaded
// by asking; what is not a regular file is never opened and is not loaded).
bool is_loaded(const std::filesystem::path& path);

// Whether the library of that path, already loaded in this process, exports `name`; false
// when it is not loaded (it is not loaded by asking).
bool loaded_library_exports(const std::filesystem::path& path, const char* name);

}  // namespace loader
