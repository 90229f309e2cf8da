#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace loader {

// Why the platform loader refused `file`, when the file itself shows it: built for another
// bitness or machine than this program ("a 32-bit DLL; this chainhost.exe is 64-bit: use the
// win32 package's chainhost.exe, or a 64-bit build of the plug-in"), or for another system.
// Empty when the file shows nothing of the kind or cannot be read.
std::string machine_mismatch(const std::filesystem::path& file);

// A system message with its inserts filled: the system's texts are got with their inserts
// left as written ("Bad EXE format for %1."), since filling them from arguments we do not
// have could read past them; %1 becomes `first` (the file the message is about), any other
// insert "...".
std::string with_inserts_filled(std::string_view message, std::string_view first);

}  // namespace loader
