#include "rxnscheck/missing_dependencies.hpp"

#include "contract/binary_image.hpp"
#include "rxnscheck/utf8_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace rxnscheck {

std::vector<std::string> missing_dependencies(const std::filesystem::path& plugin) {
    std::vector<std::string> missing;
#ifdef _WIN32
    contract::BinaryFacts facts;
    try {
        facts = contract::read_binary_facts(plugin);
    } catch (const std::exception&) {
        return missing;  // the load check reports the file itself
    }
    if (!facts.pe) return missing;
    for (const std::string& dll : facts.pe->imports) {
        // The search the loader makes for a dependency (the program's folder, the system
        // folders, the DLL directory, PATH), without running any of the library's code.
        const std::wstring name = path_from_utf8(dll).wstring();
        const HMODULE found = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (found)
            FreeLibrary(found);
        else
            missing.push_back(dll);
    }
#else
    (void)plugin;
#endif
    return missing;
}

}  // namespace rxnscheck
