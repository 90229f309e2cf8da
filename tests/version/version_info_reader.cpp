// Reads a file's VERSIONINFO resource through the Windows API, as Explorer's Properties do
// (GetFileVersionInfoW, VerQueryValueW), prints it, and checks it names the product, the
// version, the file and the copyright the build gave it.
//   version_info_reader FILE VERSION ORIGINAL_FILENAME COPYRIGHT
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each byte becomes one wide character of the same value. The cast through unsigned char stops
// sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
std::wstring widen(const char* text) {
    std::wstring wide;
    for (; *text; ++text) wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

// Exits with 2 on wrong usage, 1 on any failure and 0 when all checks pass. A missing structure
// ends the run at once, while wrong values are only counted, so one run reports them all.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: version_info_reader FILE VERSION ORIGINAL_FILENAME COPYRIGHT\n");
        return 2;
    }
    const std::wstring file = widen(argv[1]);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        std::printf("FAIL: %s has no version resource (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // VerQueryValueW returns pointers into this buffer, so it must stay alive and unresized while
    // fixed, translation and the string values are read.
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        std::printf("FAIL: GetFileVersionInfoW(%s) failed (error %lu)\n", argv[1], GetLastError());
        return 1;
    }

    int failures = 0;
    auto expect = [&](const char* what, const std::string& got, const std::string& wanted) {
        const bool ok = got == wanted;
        std::printf("%s %s: \"%s\"%s%s%s\n", ok ? "ok  " : "FAIL", what, got.c_str(),
                    ok ? "" : ", expected \"", ok ? "" : wanted.c_str(), ok ? "" : "\"");
        failures += !ok;
    };

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order matters: the signature is read only once the query has succeeded and the block is
    // long enough to hold the structure.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        std::printf("FAIL: no fixed file information\n");
        return 1;
    }
    auto dotted = [](DWORD ms, DWORD ls) {
        return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
               std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
    };
    const std::string version = argv[2];
    // The fixed fields always give four numbers, so VERSION must have three parts to match: 1.2.3
    // is compared as 1.2.3.0.
    expect("fixed file version", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
           version + ".0");
    expect("fixed product version", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
           version + ".0");

    // The string table of the first translation the resource lists.
    struct Translation {
        // Laid over the resource's bytes, so the two 16-bit fields must keep this order and size.
        WORD language, code_page;
    }* translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        std::printf("FAIL: no translation table\n");
        return 1;
    }
    wchar_t prefix[64];
    // String tables are keyed by language and code page as four hex digits each: 0x0409 and 0x04B0
    // give \StringFileInfo\040904b0\, 25 characters, well within the 64.
    swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->code_page);
    // A missing string comes back as "(absent)", which then fails its comparison like any wrong
    // value instead of ending the run.
    auto string_value = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring path = std::wstring(prefix) + name;
        if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) ||
            value == nullptr)
            return std::string("(absent)");
        return narrow(value);
    };
    expect("ProductName", string_value(L"ProductName"), "decaychain");
    // The string versions must equal VERSION as given, without the ".0" the fixed fields need.
    expect("ProductVersion", string_value(L"ProductVersion"), version);
    expect("FileVersion", string_value(L"FileVersion"), version);
    expect("OriginalFilename", string_value(L"OriginalFilename"), argv[3]);
    expect("LegalCopyright", string_value(L"LegalCopyright"), argv[4]);
    // No argument gives a wanted description, so any non-empty text passes.
    const std::string description = string_value(L"FileDescription");
    const bool described = description != "(absent)" && !description.empty();
    std::printf("%s FileDescription: \"%s\"\n", described ? "ok  " : "FAIL", description.c_str());
    failures += !described;
    return failures == 0 ? 0 : 1;
}
