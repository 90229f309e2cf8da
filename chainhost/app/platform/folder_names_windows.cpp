/*
 * Finds folder names that Windows would turn into something else, a device or a shortened name,
 * and names longer than the volume holds. Both checks go through the path part by part without its
 * root and return a message for the first bad part, or an empty string when they find none.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "chainhost/app/platform/folder_names.hpp"
#include "platform/utf8.hpp"

namespace chainhost::platform {
using ::platform::utf8_of;

namespace {

// What Windows reads as a device in any folder: the name up to its first dot, without the
// spaces (or a colon) before that dot, in any case. The superscript digits are UTF-8.
bool is_device_name(std::string_view name) {
    // "nul.tar.gz" becomes "nul" here; without a dot, find gives npos and substr keeps the whole
    // name.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.remove_suffix(1);
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
    // "COM" alone is too short to be a device, and "COMPUTER" gets past this test but fails the
    // number test below.
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    // A superscript digit takes two bytes in UTF-8, so it is compared as a whole string, while
    // "COM10" fails because its number has two characters.
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string folder_name_problem(const std::filesystem::path& folder) {
    // A \\?\ path is taken as written: no devices, nothing dropped.
    if (utf8_of(folder).rfind("\\\\?\\", 0) == 0) return {};
    for (const std::filesystem::path& part : folder.relative_path()) {
        const std::string name = utf8_of(part);
        // A trailing separator gives an empty part, and "." and ".." would otherwise be refused
        // below for ending in a dot.
        if (name.empty() || name == "." || name == "..") continue;
        if (is_device_name(name)) {
            return "\"" + name +
                   "\" is a Windows device name, not a folder (as are CON, PRN, AUX, "
                   "NUL, COM0 to COM9 and LPT0 to LPT9, in any case and with any extension)";
        }
        if (name.back() == '.' || name.back() == ' ') {
            // "run. ." keeps "run"; a name of dots and spaces alone, such as "...", has nothing to
            // keep and is shown as "".
            const std::size_t kept = name.find_last_not_of(". ");
            return "\"" + name + "\" ends in a " + (name.back() == '.' ? "dot" : "space") +
                   ", which Windows drops (it would be \"" +
                   (kept == std::string::npos ? std::string() : name.substr(0, kept + 1)) + "\")";
        }
    }
    return {};
}

std::string name_length_problem(const std::filesystem::path& folder, std::size_t) {
    const std::filesystem::path existing = nearest_existing_folder(folder);
    if (existing.empty()) return {};
    // The volume's own limit: 255 UTF-16 units on NTFS, FAT32 and exFAT.
    DWORD longest_name = 255;
    wchar_t volume[MAX_PATH + 1];
    DWORD volume_longest = 0;
    // Asks the volume that holds the existing ancestor; if either call fails or reports zero, 255
    // stands.
    if (GetVolumePathNameW(existing.wstring().c_str(), volume, MAX_PATH + 1) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, &volume_longest, nullptr, nullptr, 0) &&
        volume_longest > 0) {
        longest_name = volume_longest;
    }
    for (const std::filesystem::path& part : folder.relative_path()) {
        if (part.native().size() > longest_name) {
            const std::string name = utf8_of(part);
            return "the name \"" + beginning_of_name(name) + "...\" is " +
                   std::to_string(part.native().size()) + " characters long, and the file " +
                   "system takes names of at most " + std::to_string(longest_name);
        }
    }
    return {};
}

}  // namespace chainhost::platform
