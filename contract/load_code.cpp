/*
 * Turns the facts already read from a binary into one line per thing it does or needs beyond an
 * empty module. load_code_findings picks the ELF or the PE rules; both compare routine counts with
 * the header's figures for an empty module, and leave out of the dependency list the system
 * libraries they take as present. The ELF rules also report what keeps the module from unloading.
 */
#include "contract/load_code.hpp"

#include <algorithm>
#include <cctype>

namespace contract {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string lower(std::string text) {
    // tolower is undefined for a negative char other than EOF, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::vector<std::string> elf_findings(const ElfFacts& elf) {
    std::vector<std::string> notes;
    // A single .preinit_array entry is enough, as an empty module has none. With 2 and 1 entries
    // the note says 3 routines against 1.
    if (elf.init_array_entries > kEmptyModuleInitArrayEntries || elf.preinit_array_entries > 0) {
        notes.push_back(std::to_string(elf.init_array_entries + elf.preinit_array_entries) +
                        " start-up routines (an empty module has " +
                        std::to_string(kEmptyModuleInitArrayEntries) +
                        "): code of its own runs at load");
    }
    if (elf.fini_array_entries > kEmptyModuleFiniArrayEntries) {
        notes.push_back(
            std::to_string(elf.fini_array_entries) + " shutdown routines (an empty module has " +
            std::to_string(kEmptyModuleFiniArrayEntries) + "): code of its own runs at unload");
    }
    // The C library, and the dynamic loader itself (named by a module that uses thread-local
    // storage, for __tls_get_addr): every process has both.
    std::vector<std::string> needed;
    for (const std::string& library : elf.needed) {
        // rfind from position 0 tests the start only: libc.so.6 is dropped, while libcrypto.so.3
        // and libm.so.6 are kept.
        if (library.rfind("libc.so", 0) != 0 && library.rfind("ld-linux", 0) != 0)
            needed.push_back(library);
    }
    if (!needed.empty()) notes.push_back("needs " + joined(needed) + " at run time");
    if (elf.nodelete) notes.push_back("marked NODELETE: it can never be unloaded");
    if (!elf.unique_symbols.empty()) {
        notes.push_back("has STB_GNU_UNIQUE symbols (" + joined(elf.unique_symbols) +
                        "): glibc never unloads it");
    }
    return notes;
}

std::vector<std::string> pe_findings(const PeFacts& pe) {
    std::vector<std::string> notes;
    const bool thread_local_runtime =
        std::find(pe.imported_functions.begin(), pe.imported_functions.end(), "TlsAlloc") !=
        pe.imported_functions.end();
    // The allowance is 2, or 3 when TlsAlloc is imported: 3 callbacks are then no finding, but
    // without that import they are.
    const std::uint32_t runtime =
        kEmptyDllTlsCallbacks + (thread_local_runtime ? kThreadLocalRuntimeTlsCallbacks : 0);
    if (pe.tls_callbacks > runtime) {
        notes.push_back(std::to_string(pe.tls_callbacks) + " TLS callbacks (an empty DLL has " +
                        std::to_string(kEmptyDllTlsCallbacks) +
                        (thread_local_runtime
                             ? ", one with thread-local variables " + std::to_string(runtime)
                             : "") +
                        "): code of its own runs at load");
    }
    std::vector<std::string> imports;
    for (const std::string& dll : pe.imports) {
        // Import tables spell DLL names in varying case, so KERNEL32.dll has to match too; the
        // note keeps the file's spelling.
        if (lower(dll) != "kernel32.dll" && lower(dll) != "msvcrt.dll") imports.push_back(dll);
    }
    if (!imports.empty())
        notes.push_back("imports " + joined(imports) + ", which a user must ship beside it");
    return notes;
}

}  // namespace

std::vector<std::string> load_code_findings(const BinaryFacts& facts) {
    if (facts.elf) return elf_findings(*facts.elf);
    if (facts.pe) return pe_findings(*facts.pe);
    // Facts of neither format give the same empty list as a module with nothing to report.
    return {};
}

}  // namespace contract
