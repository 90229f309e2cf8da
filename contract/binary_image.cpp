/*
 * Gathers what a plug-in exports, needs and runs at load and unload by parsing its ELF or PE
 * headers from the raw bytes. read_binary_facts loads the file into a FileBytes, picks the format
 * from the leading magic and hands over to read_elf or read_pe. Each of those builds a layout
 * object first, which the table readers then use to find their data, all adding to one facts
 * struct passed by reference. A read outside the buffer, or a table that fails its checks, ends in
 * FileBytes::fail, which throws, so no partly filled facts reach the caller.
 */
#include "contract/binary_image.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace contract {
namespace {

// The whole file, with bounds-checked little-endian reads: a truncated or hostile file is an
// error, never a read past the buffer.
class FileBytes {
   public:
    // The path is kept beyond the load so that fail() can name the file in later parse errors.
    FileBytes(const std::filesystem::path& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) fail("cannot be opened");
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::uint64_t size() const { return bytes_.size(); }
    std::uint64_t read(std::uint64_t at, int width) const {
        // Written as a subtraction because at + width could wrap for a huge offset; the first test
        // keeps the subtraction from going below zero. In a 100-byte file, at 98 and width 4 fail
        // because 4 > 2.
        if (at > bytes_.size() || std::uint64_t(width) > bytes_.size() - at) {
            fail("is truncated (a header points past its end)");
        }
        std::uint64_t value = 0;
        // Starts from the highest address, which holds the most significant byte: bytes 34 12 give
        // 0x12, then 0x1234. The cast to uint8_t keeps a char of 0x80 or more from sign-extending
        // over the bytes already gathered.
        for (int n = width - 1; n >= 0; --n)
            value = value << 8 | std::uint8_t(byte(at + unsigned(n)));
        return value;
    }
    std::uint8_t u8(std::uint64_t at) const { return std::uint8_t(read(at, 1)); }
    std::uint16_t u16(std::uint64_t at) const { return std::uint16_t(read(at, 2)); }
    std::uint32_t u32(std::uint64_t at) const { return std::uint32_t(read(at, 4)); }
    std::uint64_t u64(std::uint64_t at) const { return read(at, 8); }
    std::string text(std::uint64_t at) const {
        std::string out;
        for (; at < bytes_.size() && byte(at) != '\0'; ++at) {
            // Bounds the work on a file with a long stretch of non-zero bytes.
            if (out.size() > 4096) fail("has a name that does not end");
            out += byte(at);
        }
        // The loop also stops at the end of the buffer; only a stop at a NUL gives a complete
        // name.
        if (at >= bytes_.size()) fail("has a name that runs past its end");
        return out;
    }
    // Only below size(): a 32-bit size_t then holds it.
    char byte(std::uint64_t at) const { return bytes_[static_cast<std::size_t>(at)]; }
    // Being noreturn lets a function that returns a value, such as PeLayout::offset_of, end in a
    // call to it.
    [[noreturn]] void fail(const std::string& what) const {
        const std::u8string name =
            path_.u8string();  // a plain string() loses non-ANSI names on Windows
        throw std::runtime_error(std::string(name.begin(), name.end()) + " " + what);
    }

   private:
    std::filesystem::path path_;
    std::vector<char> bytes_;
};

// --- ELF -------------------------------------------------------------------------------
constexpr std::uint32_t kShtDynsym = 11, kShtDynamic = 6;
constexpr std::int64_t kDtNull = 0, kDtNeeded = 1, kDtInit = 12, kDtFini = 13, kDtInitArraySz = 27,
                       kDtFiniArraySz = 28, kDtPreinitArraySz = 33, kDtFlags1 = 0x6ffffffb;
constexpr std::uint64_t kDf1Nodelete = 0x8;

// The section headers every part of an ELF file is read through.
struct ElfSection {
    // `link` is an index into the section table; for the two section types read here it names
    // their string table.
    std::uint32_t type, link;
    std::uint64_t offset, size, entsize;
};

// Keeps a reference to the FileBytes, which must outlive it. word() is already used inside the
// constructor, so f_ and is64_ have to stay initialised before the body runs.
class ElfLayout {
   public:
    // Byte 4 is the file class: 2 means 64-bit, and any other value is read as 32-bit.
    explicit ElfLayout(const FileBytes& f) : f_(f), is64_(f.u8(4) == 2) {
        if (f.u8(5) != 1) f.fail("is a big-endian ELF file; plug-ins here are little-endian");
        // The header fields after the entry point sit at different offsets in the two classes,
        // because addresses and file offsets grow from 4 to 8 bytes.
        const std::uint64_t shoff = word(is64_ ? 0x28 : 0x20);
        const std::uint16_t shentsize = f.u16(is64_ ? 0x3A : 0x2E);
        const std::uint16_t shnum = f.u16(is64_ ? 0x3C : 0x30);
        if (shnum == 0 || shentsize == 0) f.fail("has no section headers");
        for (std::uint16_t n = 0; n < shnum; ++n) {
            // Steps by the entry size the header states, not by a fixed one, and multiplies in 64
            // bits.
            const std::uint64_t at = shoff + std::uint64_t(n) * shentsize;
            // The values follow ElfSection's member order: type, link, offset, size, entsize.
            sections_.push_back({f.u32(at + 4), f.u32(at + (is64_ ? 0x28 : 0x18)),
                                 word(at + (is64_ ? 0x18 : 0x10)), word(at + (is64_ ? 0x20 : 0x14)),
                                 word(at + (is64_ ? 0x38 : 0x24))});
        }
    }
    bool is64() const { return is64_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    // An address-sized field.
    std::uint64_t word(std::uint64_t at) const { return is64_ ? f_.u64(at) : f_.u32(at); }
    // The link is checked here, on use, so a bad link in a section nobody reads does not refuse
    // the file.
    const ElfSection& strings_of(const ElfSection& s) const {
        if (s.link >= sections_.size()) f_.fail("has a section linked to no string table");
        return sections_[s.link];
    }

   private:
    const FileBytes& f_;
    bool is64_;
    std::vector<ElfSection> sections_;
};

// The dynamic symbols a file defines (global, weak or GNU unique), the unique ones apart.
void read_elf_dynamic_symbols(const FileBytes& f, const ElfLayout& elf, const ElfSection& s,
                              ElfFacts& facts) {
    const bool is64 = elf.is64();
    const ElfSection& strings = elf.strings_of(s);
    // A stated size of zero falls back to the standard symbol size, which also keeps the loop
    // below moving forward.
    const std::uint64_t entsize = s.entsize ? s.entsize : (is64 ? 24 : 16);
    // Entry 0 is the reserved null symbol, so reading starts one entry in: a 72-byte table of
    // 24-byte entries yields those at 24 and 48. A partial entry at the end is ignored.
    for (std::uint64_t at = s.offset + entsize; at + entsize <= s.offset + s.size; at += entsize) {
        const std::uint32_t name = f.u32(at);
        const std::uint8_t info = f.u8(at + (is64 ? 4 : 12));
        const std::uint16_t shndx = f.u16(at + (is64 ? 6 : 14));
        const int binding = info >> 4;  // 1 global, 2 weak, 10 GNU unique
        // Section index 0 marks a symbol the file needs from elsewhere, not one it defines.
        if (shndx == 0 || (binding != 1 && binding != 2 && binding != 10)) continue;
        const std::string symbol = f.text(strings.offset + name);
        facts.exports.push_back(symbol);
        // A unique symbol is listed twice on purpose: as an export like the others, and here.
        if (binding == 10) facts.unique_symbols.push_back(symbol);
    }
}

// The dynamic section: the libraries needed, the code run at load and unload, the flags.
void read_elf_dynamic_section(const FileBytes& f, const ElfLayout& elf, const ElfSection& s,
                              ElfFacts& facts) {
    const bool is64 = elf.is64();
    const ElfSection& strings = elf.strings_of(s);
    const std::uint64_t entsize = is64 ? 16 : 8;
    for (std::uint64_t at = s.offset; at + entsize <= s.offset + s.size; at += entsize) {
        // Tags are signed, so a 32-bit one is sign-extended to compare correctly with the 64-bit
        // constants.
        const std::int64_t tag = is64 ? std::int64_t(f.u64(at)) : std::int32_t(f.u32(at));
        // An entry is a tag and a value of equal size, so the value starts halfway through.
        const std::uint64_t value = elf.word(at + entsize / 2);
        // The null tag ends the list even when the section has room for more entries.
        if (tag == kDtNull) break;
        // The array tags give sizes in bytes; dividing by the pointer size turns 24 bytes into 3
        // entries in a 64-bit file.
        const std::uint64_t pointer = is64 ? 8 : 4;
        switch (tag) {
            case kDtNeeded:
                facts.needed.push_back(f.text(strings.offset + value));
                break;
            case kDtInit:
                facts.has_init = true;
                break;
            case kDtFini:
                facts.has_fini = true;
                break;
            case kDtInitArraySz:
                facts.init_array_entries = value / pointer;
                break;
            case kDtFiniArraySz:
                facts.fini_array_entries = value / pointer;
                break;
            case kDtPreinitArraySz:
                facts.preinit_array_entries = value / pointer;
                break;
            case kDtFlags1:
                facts.nodelete = (value & kDf1Nodelete) != 0;
                break;
            default:
                break;
        }
    }
}

ElfFacts read_elf(const FileBytes& f) {
    const ElfLayout elf(f);
    ElfFacts facts;
    facts.is64 = elf.is64();
    facts.machine = f.u16(0x12);
    bool has_dynamic = false;
    for (const ElfSection& s : elf.sections()) {
        if (s.type == kShtDynsym) {
            read_elf_dynamic_symbols(f, elf, s, facts);
        } else if (s.type == kShtDynamic) {
            has_dynamic = true;
            read_elf_dynamic_section(f, elf, s, facts);
        }
    }
    // Only the dynamic section is required; a file without dynamic symbols simply has no exports.
    if (!has_dynamic) f.fail("has no dynamic section: not a shared object");
    return facts;
}

// --- PE --------------------------------------------------------------------------------
constexpr std::uint32_t kExportDirectory = 0, kImportDirectory = 1, kTlsDirectory = 9;

// The headers every directory of a PE file is read through: its data directories, its
// sections (to turn an address into a place in the file) and its preferred base.
class PeLayout {
   public:
    // Besides its own members it fills in facts.machine and facts.pe32_plus, so it has to be built
    // before the facts are complete. The FileBytes must outlive it.
    PeLayout(const FileBytes& f, PeFacts& facts) : f_(f) {
        // The MZ header holds the offset of the PE signature at 0x3C; the 20-byte COFF header and
        // then the optional header follow the signature.
        const std::uint32_t pe = f.u32(0x3C);
        if (f.u32(pe) != 0x00004550) f.fail("has an MZ header but no PE signature");
        const std::uint64_t coff = pe + 4;
        facts.machine = f.u16(coff);
        const std::uint16_t section_count = f.u16(coff + 2);
        const std::uint16_t optional_size = f.u16(coff + 16);
        const std::uint64_t optional = coff + 20;
        const std::uint16_t magic = f.u16(optional);
        if (magic != 0x10B && magic != 0x20B) f.fail("has an unknown optional-header magic");
        facts.pe32_plus = magic == 0x20B;
        pe32_plus_ = facts.pe32_plus;
        // The 64-bit base takes 8 bytes and starts 4 bytes earlier, since PE32+ drops the field
        // before it; the wider fields after it move the directories by 16.
        image_base_ = pe32_plus_ ? f.u64(optional + 24) : f.u32(optional + 28);
        directory_count_ = f.u32(optional + (pe32_plus_ ? 108 : 92));
        directories_ = optional + (pe32_plus_ ? 112 : 96);
        for (std::uint16_t n = 0; n < section_count; ++n) {
            // Section headers start where the stated size of the optional header ends, whatever
            // number of directories it holds.
            const std::uint64_t at = optional + optional_size + 40ull * n;
            // Reordered to match Section: the file stores the virtual size (at 8) before the
            // address (at 12), and the raw size (at 16) before the raw offset (at 20).
            sections_.push_back({f.u32(at + 12), f.u32(at + 8), f.u32(at + 20), f.u32(at + 16)});
        }
    }

    bool pe32_plus() const { return pe32_plus_; }
    std::uint64_t image_base() const { return image_base_; }
    // Data directory `n`'s address and size; {0, 0} when the file has fewer.
    std::pair<std::uint32_t, std::uint32_t> directory(std::uint32_t n) const {
        if (n >= directory_count_) return {0, 0};
        return {f_.u32(directories_ + 8 * n), f_.u32(directories_ + 8 * n + 4)};
    }
    // Where in the file the address `rva` is.
    std::uint64_t offset_of(std::uint64_t rva) const {
        for (const Section& s : sections_) {
            // A zero virtual size falls back to the raw size, or the section would contain no
            // address at all.
            const std::uint32_t extent = s.virtual_size ? s.virtual_size : s.raw_size;
            if (rva >= s.rva && rva < std::uint64_t(s.rva) + extent) {
                // Memory beyond the raw data has no bytes in the file. With rva 0x1000, virtual
                // size 0x3000, raw offset 0x400 and raw size 0x200, address 0x1010 is at 0x410 and
                // 0x1200 is refused.
                if (rva - s.rva >= s.raw_size) f_.fail("has an address in uninitialised data");
                return s.raw_offset + (rva - s.rva);
            }
        }
        f_.fail("has an address outside every section");
    }

   private:
    struct Section {
        std::uint32_t rva, virtual_size, raw_offset, raw_size;
    };
    const FileBytes& f_;
    bool pe32_plus_ = false;
    std::uint64_t image_base_ = 0;
    std::uint32_t directory_count_ = 0;
    std::uint64_t directories_ = 0;
    std::vector<Section> sections_;
};

// The export directory: the DLL's own name, its ordinals and its exports with their names.
void read_pe_exports(const FileBytes& f, const PeLayout& pe, std::uint32_t rva, PeFacts& facts) {
    facts.has_exports = true;
    const std::uint64_t at = pe.offset_of(rva);
    if (const std::uint32_t name = f.u32(at + 12)) facts.dll_name = f.text(pe.offset_of(name));
    facts.ordinal_base = f.u32(at + 16);
    facts.address_table_entries = f.u32(at + 20);
    const std::uint32_t names = f.u32(at + 24);
    // Checked before name_of is allocated, so a corrupt count cannot ask for a huge amount of
    // memory.
    if (facts.address_table_entries > 65536 || names > 65536) f.fail("has a huge export table");
    const std::uint64_t functions = pe.offset_of(f.u32(at + 28));
    // Indexed by address-table slot; a slot no name points to keeps an empty string, which marks
    // an export by ordinal only.
    std::vector<std::string> name_of(facts.address_table_entries);
    if (names) {
        const std::uint64_t name_table = pe.offset_of(f.u32(at + 32));
        const std::uint64_t ordinal_table = pe.offset_of(f.u32(at + 36));
        for (std::uint32_t n = 0; n < names; ++n) {
            // Entry n of the ordinal table belongs to name n and holds a slot index without the
            // base: with base 5, index 2 is ordinal 7.
            const std::uint16_t index = f.u16(ordinal_table + 2ull * n);
            if (index >= name_of.size()) f.fail("names an export outside its address table");
            name_of[index] = f.text(pe.offset_of(f.u32(name_table + 4ull * n)));
        }
    }
    for (std::uint32_t n = 0; n < facts.address_table_entries; ++n) {
        const std::uint32_t address = f.u32(functions + 4ull * n);
        // A zero address is a gap in the ordinals: it is left out, but later slots keep their
        // numbers. With base 1, slots {0x1000, 0, 0x1040} give ordinals 1 and 3.
        if (address) facts.exports.push_back({facts.ordinal_base + n, address, name_of[n]});
    }
}

// The import directory: each DLL imported from, and the functions imported by name.
void read_pe_imports(const FileBytes& f, const PeLayout& pe, std::uint32_t rva, PeFacts& facts) {
    // Descriptors are 20 bytes each, and one without a DLL name ends the list.
    for (std::uint64_t at = pe.offset_of(rva);; at += 20) {
        const std::uint32_t name = f.u32(at + 12);
        if (!name) break;
        facts.imports.push_back(f.text(pe.offset_of(name)));
        if (facts.imports.size() > 4096) f.fail("has an import table that does not end");
        // The lookup table (or, without one, the address table as the file holds it): a
        // name's hint-name entry, or an ordinal (top bit set), up to a zero entry.
        const std::uint32_t lookup = f.u32(at) ? f.u32(at) : f.u32(at + 16);
        // With neither table the DLL stays in imports but adds no function names.
        if (!lookup) continue;
        const int width = pe.pe32_plus() ? 8 : 4;
        // The flag is the top bit of an entry: bit 31 for 4-byte entries, bit 63 for 8-byte ones.
        const std::uint64_t by_ordinal = std::uint64_t{1} << (8 * width - 1);
        for (std::uint64_t entry = pe.offset_of(lookup);; entry += std::uint64_t(width)) {
            const std::uint64_t thunk = f.read(entry, width);
            if (!thunk) break;
            // An import by name holds the address of a 2-byte hint followed by the name, hence the
            // + 2; imports by ordinal are skipped.
            if (!(thunk & by_ordinal))
                facts.imported_functions.push_back(f.text(pe.offset_of(thunk & 0x7FFFFFFF) + 2));
            // The limit covers the names of all DLLs together, as they share one vector.
            if (facts.imported_functions.size() > 65536)
                f.fail("has an import table that does not end");
        }
    }
}

// The TLS directory: how many callbacks run before the DLL's entry point.
void read_pe_tls(const FileBytes& f, const PeLayout& pe, std::uint32_t rva, PeFacts& facts) {
    const std::uint64_t at = pe.offset_of(rva);
    const std::uint64_t callbacks = pe.pe32_plus() ? f.u64(at + 24) : f.u32(at + 12);
    if (!callbacks) return;
    const int width = pe.pe32_plus() ? 8 : 4;
    // Unlike the other tables, this field holds a full virtual address, so the preferred base
    // comes off first: 0x180005000 with base 0x180000000 gives rva 0x5000.
    for (std::uint64_t entry = pe.offset_of(callbacks - pe.image_base());;
         entry += std::uint64_t(width)) {
        if (!f.read(entry, width)) break;
        if (++facts.tls_callbacks > 4096) f.fail("has a TLS callback list that does not end");
    }
}

PeFacts read_pe(const FileBytes& f) {
    PeFacts facts;
    const PeLayout pe(f, facts);
    // A directory counts as present only when its address and size are both non-zero; an absent
    // one leaves the defaults in facts.
    if (const auto [rva, size] = pe.directory(kExportDirectory); rva && size) {
        read_pe_exports(f, pe, rva, facts);
    }
    if (const auto [rva, size] = pe.directory(kImportDirectory); rva && size) {
        read_pe_imports(f, pe, rva, facts);
    }
    if (const auto [rva, size] = pe.directory(kTlsDirectory); rva && size) {
        read_pe_tls(f, pe, rva, facts);
    }
    return facts;
}

}  // namespace

// On return exactly one of elf and pe is set.
BinaryFacts read_binary_facts(const std::filesystem::path& file) {
    const FileBytes f(file);
    BinaryFacts facts;
    // The sizes are tested first, so a very short file is reported as neither format, not as
    // truncated. PE needs 0x40 bytes because the field at 0x3C ends there.
    if (f.size() >= 4 && f.u32(0) == 0x464C457F) {
        facts.elf = read_elf(f);
    } else if (f.size() >= 0x40 && f.u16(0) == 0x5A4D) {
        facts.pe = read_pe(f);
    } else {
        f.fail("is neither an ELF shared object nor a PE DLL");
    }
    return facts;
}

}  // namespace contract
