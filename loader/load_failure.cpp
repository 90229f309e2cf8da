/*
 * Explains a failed load in words a user can act on. One part reads the plug-in's binary headers
 * and compares their machine and bitness with those this program was compiled for, giving an empty
 * string when they match or cannot be read, so that the caller can fall back on the loader's
 * message. The other part is plain text work on system messages and touches no file.
 */
#include "loader/load_failure.hpp"

#include <cctype>
#include <cstdint>
#include <exception>

#include "contract/binary_image.hpp"
#include "loader/plugin_library.hpp"

namespace loader {
namespace {

struct Machine {
    std::uint16_t pe, elf;
    const char* name;
    const char* family;  // the machines one source builds for at 32 and at 64 bits
};
// One row per machine, found by its PE code or its ELF code. Rows of one family differ only in
// bitness, which lets a 32-bit x86 file be told apart from one for a foreign processor.
constexpr Machine kMachines[] = {
    {0x014C, 3, "x86", "x86"},
    {0x8664, 62, "x86-64", "x86"},
    {0x01C4, 40, "ARM", "ARM"},
    {0xAA64, 183, "ARM64", "ARM"},
};

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::uint16_t kThisPe = 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::uint16_t kThisPe = 0x014C;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::uint16_t kThisPe = 0xAA64;
#else
// Matches no row of kMachines, so kThisMachine is null and messages say "this machine".
constexpr std::uint16_t kThisPe = 0;
#endif
constexpr int kThisBits = int(sizeof(void*) * 8);

const Machine* pe_machine(std::uint16_t code) {
    for (const Machine& m : kMachines)
        if (m.pe == code) return &m;
    return nullptr;
}
#ifndef _WIN32
const Machine* elf_machine(std::uint16_t code) {
    for (const Machine& m : kMachines)
        if (m.elf == code) return &m;
    return nullptr;
}
#endif
const Machine* const kThisMachine = pe_machine(kThisPe);

std::string program_name() {
    try {
        // The name only decorates an error message, so failing to find it must not replace that
        // error.
        const std::u8string name = executable_file().filename().u8string();
        return std::string(name.begin(), name.end());
    } catch (const std::exception&) {
        return "this program";
    }
}

// `machine` (null when unknown) and `file_bits` are the file's; `kind` "DLL" or "shared
// object". Called only when the file is not for this program's machine and bitness.
std::string mismatch_text(const Machine* machine, int file_bits, const char* kind, bool windows) {
    const std::string program = program_name();
    // An x86 file in an x86-64 program shares its family and differs in bits, so the message
    // speaks of 32-bit and 64-bit. An ARM64 file there has another family, and an unknown machine
    // has none; both get the text that names machines instead.
    const bool other_bitness_only = machine && kThisMachine &&
                                    std::string_view(machine->family) == kThisMachine->family &&
                                    file_bits != kThisBits;
    if (!other_bitness_only) {
        const char* mine = kThisMachine ? kThisMachine->name : "this machine";
        return std::string("a ") + kind + " for " + (machine ? machine->name : "another machine") +
               "; this " + program + " is for " + mine + ": use a build of the plug-in for " + mine;
    }
    std::string text = "a " + std::to_string(file_bits) + "-bit " + kind + "; this " + program +
                       " is " + std::to_string(kThisBits) + "-bit: use ";
    // There are two ways out: the host that fits the file's bitness, or a plug-in that fits this
    // program's.
    if (windows) {
        text += std::string("the ") + (file_bits == 32 ? "win32" : "win64") + " package's " +
                program + ", or a ";
    } else {
        text += "a ";
    }
    return text + std::to_string(kThisBits) + "-bit build of the plug-in";
}

}  // namespace

std::string machine_mismatch(const std::filesystem::path& file) {
    // Plug-ins are small; whatever is far larger is not one, and is not read whole to say so.
    constexpr std::uintmax_t kLargestRead = std::uintmax_t(256) << 20;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kLargestRead) return "";
    contract::BinaryFacts facts;
    try {
        facts = contract::read_binary_facts(file);
    } catch (const std::exception&) {
        return "";  // the loader's own words say what there is to say
    }
#ifdef _WIN32
    if (facts.elf) return "an ELF shared object (for Linux), not a Windows DLL";
    // Relies on read_binary_facts having either thrown or set one of elf and pe.
    const contract::PeFacts& pe = *facts.pe;
    // Machine and bitness must both agree; the file is then not at fault in this respect, and the
    // loader's own message stands.
    if (pe.machine == kThisPe && pe.pe32_plus == (kThisBits == 64)) return "";
    return mismatch_text(pe_machine(pe.machine), pe.pe32_plus ? 64 : 32, "DLL", true);
#else
    if (facts.pe) return "a Windows DLL, not a shared object for this system";
    const contract::ElfFacts& elf = *facts.elf;
    if (kThisMachine && elf.machine == kThisMachine->elf && elf.is64 == (kThisBits == 64))
        return "";
    return mismatch_text(elf_machine(elf.machine), elf.is64 ? 64 : 32, "shared object", false);
#endif
}

std::string with_inserts_filled(std::string_view message, std::string_view first) {
    std::string out;
    for (std::size_t n = 0; n < message.size(); ++n) {
        const char c = message[n];
        // A % that no digit follows is ordinary text. The length test comes before the look at the
        // next character, and the cast keeps bytes above 127 from reaching isdigit as negative
        // values.
        if (c != '%' || n + 1 == message.size() ||
            !std::isdigit(static_cast<unsigned char>(message[n + 1]))) {
            out += c;
            continue;
        }
        // Takes the whole run of digits, so that %12 is insert 12 and not insert 1 followed by a
        // 2.
        std::size_t end = n + 1;
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])))
            ++end;
        const std::string_view number = message.substr(n + 1, end - n - 1);
        // An insert may carry a format, "%1!s!".
        if (end < message.size() && message[end] == '!') {
            const std::size_t close = message.find('!', end + 1);
            // Without a closing mark the "!" is left in place and copied as text.
            if (close != std::string_view::npos) end = close + 1;
        }
        if (number == "0") {
            // %0 ends the message without a line end.
        } else {
            out += number == "1" ? std::string(first) : std::string("...");
        }
        // The loop's own ++n steps onto end. In "%1!s! failed" the insert covers positions 0 to 4,
        // end is 5, n becomes 4, and copying resumes at the space.
        n = end - 1;
    }
    return out;
}

}  // namespace loader
