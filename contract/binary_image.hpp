#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace contract {

// What a plug-in file says about itself before any of its code runs, read from the file alone
// (no loader, no external tools): what it exports and what runs at load and unload.

// An ELF shared object: its dynamic section and dynamic symbol table.
struct ElfFacts {
    bool is64 = false;                        // ELFCLASS64
    std::uint16_t machine = 0;                // e_machine: 3 x86, 62 x86-64, 183 AArch64
    std::vector<std::string> exports;         // defined global, weak or unique dynamic symbols
    std::vector<std::string> unique_symbols;  // STB_GNU_UNIQUE: glibc never unloads the file
    std::vector<std::string> needed;          // DT_NEEDED
    bool nodelete = false;                    // DF_1_NODELETE: the loader never unloads it
    bool has_init = false, has_fini = false;  // DT_INIT, DT_FINI
    std::uint64_t init_array_entries = 0, fini_array_entries = 0, preinit_array_entries = 0;
};

// One entry of a PE export directory.
struct PeExport {
    std::uint32_t ordinal;  // biased by the ordinal base, as a host asks for it
    std::uint32_t rva;
    std::string name;  // empty for an export by ordinal only
};

// A PE image (DLL): its export directory, imports and TLS callbacks.
struct PeFacts {
    bool pe32_plus = false;     // 64-bit image
    std::uint16_t machine = 0;  // 0x14c x86, 0x8664 x86-64, 0xaa64 ARM64
    bool has_exports = false;
    std::string dll_name;  // the name the export directory gives the library
    std::uint32_t ordinal_base = 0;
    std::uint32_t address_table_entries = 0;
    std::vector<PeExport> exports;
    std::vector<std::string> imports;
    std::vector<std::string> imported_functions;  // by name, from every DLL it imports
    std::uint32_t tls_callbacks = 0;
};

// Which kind of file, parsed. Throws std::runtime_error naming the file and what is wrong
// with it when it is neither a readable ELF shared object nor a PE image.
struct BinaryFacts {
    std::optional<ElfFacts> elf;
    std::optional<PeFacts> pe;
};
BinaryFacts read_binary_facts(const std::filesystem::path& file);

}  // namespace contract
