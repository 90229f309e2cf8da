// The checks that read the plug-in's file or only load it: binding, exports, and code of its
// own that runs at load or unload.
#include <algorithm>

#include "contract/binary_image.hpp"
#include "contract/load_code.hpp"
#include "loader/plugin_library.hpp"
#include "rxnscheck/checks.hpp"
#include "rxnscheck/missing_dependencies.hpp"
#include "rxnscheck/utf8_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace rxnscheck {
namespace {

// Comma-separated list for a message: {"a", "b"} gives "a, b", and an empty list gives an empty
// string. The separator depends on whether text is still empty, so none leads or trails.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The library is held outside the try block so that it stays loaded while the 32-bit bindings
// below are looked up in it. A load error leaves as an Unloadable exception, not as a failed
// Outcome; any other exception passes through unchanged.
Outcome check_load(const Target& t) {
    std::unique_ptr<loader::PluginLibrary> plugin;
    try {
        plugin = std::make_unique<loader::PluginLibrary>(t.plugin);
    } catch (const loader::PluginLoadError& error) {
        // Looked up only once the load has failed, to name a cause the loader's own message may
        // not give. With nothing missing, that message goes on alone.
        const std::vector<std::string> missing = missing_dependencies(t.plugin);
        if (missing.empty()) throw Unloadable(error.what());
        throw Unloadable(
            std::string(error.what()) + "; it imports " + joined(missing) + ", which the loader " +
            "finds nowhere it looks (the program's folder, the system folders, the folder "
            "rxnscheck was started in, PATH): ship " +
            (missing.size() == 1 ? "it" : "them") + " beside the host program");
    }
#if defined(_WIN32) && defined(__i386__)
    // A 32-bit host binds the routine by its plain name, its decorated name or an ordinal.
    const HMODULE module = static_cast<HMODULE>(plugin->native_handle());
    // The address the loader bound is the reference: each other binding has to reach this same
    // routine.
    const void* rxns = reinterpret_cast<const void*>(plugin->rxns());
    std::string wrong;
    // MAKEINTRESOURCEA puts the ordinal in the pointer's own value, so the second member of those
    // pairs must never be read as text. Messages use the first member.
    const std::pair<const char*, const char*> bindings[] = {{"_RXNS@60", "_RXNS@60"},
                                                            {"ordinal 1", MAKEINTRESOURCEA(1)},
                                                            {"ordinal 2", MAKEINTRESOURCEA(2)}};
    // Goes through all three bindings even after one is wrong, so a single run reports every one.
    for (const auto& [description, name] : bindings) {
        const void* bound = reinterpret_cast<const void*>(GetProcAddress(module, name));
        if (!bound)
            wrong += std::string(wrong.empty() ? "" : "; ") + "nothing bound by " + description;
        else if (bound != rxns)
            wrong += std::string(wrong.empty() ? "" : "; ") + description +
                     " is another address than RXNS";
    }
    if (!wrong.empty())
        return fail(wrong + " (a 32-bit host may bind any of RXNS, _RXNS@60, ordinals 1 and 2)");
#endif
    return pass();
}

// A missing RXNS fails before the other exports are looked at; extra names alone only warn.
Outcome check_elf_exports(const contract::ElfFacts& elf) {
    std::vector<std::string> others;
    bool has_rxns = false;
    for (const std::string& name : elf.exports) {
        if (name == "RXNS")
            has_rxns = true;
        else
            others.push_back(name);
    }
    if (!has_rxns) return fail("the dynamic symbol table defines no RXNS");
    if (!others.empty()) {
        return warn("exports " + std::to_string(others.size()) +
                    " symbol(s) besides RXNS, which a host "
                    "may bind by mistake or clash with: " +
                    joined(others));
    }
    return pass();
}

Outcome check_pe_exports(const contract::PeFacts& pe, const std::filesystem::path& file) {
    if (!pe.has_exports) return fail("the DLL has no export directory");
    if (pe.dll_name.empty()) return fail("the export directory names no DLL");
    const bool is32 = !pe.pe32_plus;
    std::vector<std::string> wrong, others;
    // Both point into pe.exports, and null means that the name was not found.
    const contract::PeExport* plain = nullptr;
    const contract::PeExport* decorated = nullptr;
    for (const contract::PeExport& e : pe.exports) {
        // In a 64-bit DLL the decorated name counts as just another export and ends in the
        // warning. An export without a name is listed by number, such as "ordinal 3".
        if (e.name == "RXNS")
            plain = &e;
        else if (is32 && e.name == "_RXNS@60")
            decorated = &e;
        else
            others.push_back(e.name.empty() ? "ordinal " + std::to_string(e.ordinal) : e.name);
    }
    if (!plain) wrong.push_back("no export named RXNS");
    if (pe.ordinal_base != 1)
        wrong.push_back("ordinal base " + std::to_string(pe.ordinal_base) + ", not 1");
    // A missing RXNS is already in the list, and the null test keeps its ordinal from being read.
    if (plain && plain->ordinal != 1)
        wrong.push_back("RXNS is ordinal " + std::to_string(plain->ordinal) + ", not 1");
    if (is32) {
        if (!decorated)
            wrong.push_back("no decorated name _RXNS@60 (hosts that bind the stdcall name fail)");
        else if (decorated->ordinal != 2)
            wrong.push_back("_RXNS@60 is ordinal " + std::to_string(decorated->ordinal) +
                            ", not 2");
        // Equal RVAs mean two names for one routine. This comes from the file's facts, so it needs
        // no load, unlike the address comparison in check_load.
        if (plain && decorated && plain->rva != decorated->rva)
            wrong.push_back("RXNS and _RXNS@60 are two routines");
    }
    // Failures are reported together and come before the notes below, which are then left out.
    if (!wrong.empty()) return fail(joined(wrong));
    std::string note;
    if (!others.empty()) note = "exports besides the routine's names: " + joined(others);
    // Compared in lower case, so "Rxns.DLL" matches "rxns.dll". The lambda takes unsigned char
    // because std::tolower is undefined for negative values, which UTF-8 bytes would be as signed
    // char.
    std::string lower_name = pe.dll_name, lower_file = utf8_of(file.filename());
    for (std::string* s : {&lower_name, &lower_file})
        std::transform(s->begin(), s->end(), s->begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    if (lower_name != lower_file) {
        note += std::string(note.empty() ? "" : "; ") + "the export directory names the DLL " +
                pe.dll_name + ", the file is " + utf8_of(file.filename());
    }
    return note.empty() ? pass() : warn(note);
}

// The PE facts are dereferenced whenever the ELF facts are absent, so this relies on one of the
// two being set.
Outcome check_exports(const Target& t) {
    const contract::BinaryFacts facts = contract::read_binary_facts(t.plugin);
    return facts.elf ? check_elf_exports(*facts.elf) : check_pe_exports(*facts.pe, t.plugin);
}

// Against an empty module built by the same toolchains (contract/load_code.hpp).
Outcome check_load_code(const Target& t) {
    // Findings here only warn, however many there are.
    const std::vector<std::string> findings =
        contract::load_code_findings(contract::read_binary_facts(t.plugin));
    return findings.empty() ? pass() : warn(joined(findings));
}

}  // namespace

// These checks use only the target's plug-in path, never its model, so each is listed for every
// model.
std::vector<Check> file_checks() {
    return {
        {"load",
         "a file the platform loader refuses, no RXNS, and on 32-bit Windows no _RXNS@60 "
         "or ordinals 1 and 2 at RXNS's address",
         kEveryModel, check_load},
        {"exports",
         "exports other than the routine's names (WARN), a missing decorated name, "
         "wrong ordinals or ordinal base, an export directory that names no DLL",
         kEveryModel, check_exports},
        {"load-code",
         "start-up or shutdown code of its own, TLS callbacks, run-time dependencies, "
         "NODELETE (WARN)",
         kEveryModel, check_load_code},
    };
}

}  // namespace rxnscheck
