// A Mach-O dylib loader, so that the tests can run the plug-in's macOS build
// on Linux: a thin or universal file, the slice of the running CPU, its
// LC_DYLD_INFO fixups and export trie, and nothing else. What it does not
// fully understand it refuses rather than run.
//
// Calls cross two ABIs. x86_64 macOS uses the same SysV convention as Linux.
// Apple's arm64 departs from AAPCS64 (x18 reserved, char signed, narrow
// arguments extended by the caller, a 128-byte red zone), none of which the
// plug-in's boundary meets: pointers and 32-bit integers in registers, no
// variadic calls, and no signal handler runs on its threads in the tests.
#include "tests/loader/MachOLoader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/loader/LoaderSupport.h"

namespace machoload {
namespace {

// The format's numbers, as its headers define them.
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr std::uint32_t kFileDylib = 6;
constexpr std::uint32_t kRequiredByLoader = 0x80000000;  // LC_REQ_DYLD
constexpr std::uint32_t kVmRead = 1, kVmWrite = 2, kVmExecute = 4;
constexpr unsigned kPointerType = 1;  // REBASE_TYPE_POINTER, BIND_TYPE_POINTER
constexpr char kLibSystem[] = "/usr/lib/libSystem.B.dylib";

#if defined(__x86_64__)
constexpr std::uint32_t kCpu = 0x01000007;  // CPU_TYPE_X86_64
constexpr char kCpuName[] = "x86_64";
#elif defined(__aarch64__)
constexpr std::uint32_t kCpu = 0x0100000C;  // CPU_TYPE_ARM64
constexpr char kCpuName[] = "arm64";
#else
constexpr std::uint32_t kCpu = 0;  // no slice is for this CPU
constexpr char kCpuName[] = "this CPU";
#endif
static_assert(sizeof(void*) == 8, "a 64-bit image needs a 64-bit process");

using loadsupport::Bytes;
using loadsupport::Hex;
using loadsupport::PageSize;
using loadsupport::Refuse;

// A position moving through an opcode stream or the export trie.
struct Cursor {
    Bytes bytes;
    std::uint64_t at = 0;

    bool AtEnd() const { return at >= bytes.size; }
    std::uint8_t Byte() {
        if (AtEnd()) Refuse(std::string("an entry runs past the end of ") + bytes.where);
        return bytes.data[at++];
    }
    std::uint64_t Uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = Byte();
            if (shift >= 64 || (shift == 63 && (byte & 0x7E) != 0))
                Refuse(std::string("a number wider than 64 bits in ") + bytes.where);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }
    std::int64_t Sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = Byte();
            if (shift >= 64) Refuse(std::string("a number wider than 64 bits in ") + bytes.where);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }
    std::string CString() {
        const std::uint64_t start = at;
        while (Byte() != 0) {
        }
        return std::string(reinterpret_cast<const char*>(bytes.data + start), at - start - 1);
    }
};

// The slice of the running CPU: a thin file whole, or a universal file's
// entry for this CPU.
Bytes ChooseSlice(const Bytes& file) {
    const std::uint32_t big = file.BigU32(0, "the magic number");
    if (big == kFatMagic || big == kFatMagic64) {
        const bool wide = big == kFatMagic64;
        const std::uint64_t entrySize = wide ? 32 : 20;
        const std::uint32_t count = file.BigU32(4, "the universal header");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = 8 + i * entrySize;
            const std::string what = "universal entry " + std::to_string(i);
            if (file.BigU32(at, what) != kCpu) continue;
            const std::uint64_t offset = wide ? file.Read(at + 8, 8, true, what) : file.BigU32(at + 8, what);
            const std::uint64_t size = wide ? file.Read(at + 16, 8, true, what) : file.BigU32(at + 12, what);
            return file.Part(offset, size, std::string("the ") + kCpuName + " slice");
        }
        Refuse(std::string("no slice for ") + kCpuName);
    }
    const std::uint32_t magic = file.U32(0, "the magic number");
    if (magic == kMagic32) Refuse("a 32-bit Mach-O file");
    if (magic != kMagic64) Refuse("not a Mach-O file");
    return file;
}

struct Segment {
    std::string name;
    std::uint64_t vmaddr = 0, vmsize = 0, fileoff = 0, filesize = 0;
    std::uint32_t initprot = 0;
};

struct Table {
    std::uint64_t offset = 0, size = 0;  // in the slice, or for zero fill in the image
};

// What the load commands say, once each was checked.
struct Layout {
    std::vector<Segment> segments;
    std::vector<Table> zeroFill;
    Table rebase, bind, lazyBind, exports;
    Table symbols, strings;  // symbols: the offset and the count of entries
    bool dyldInfo = false;
    bool libSystem = false;
};

enum class Role { Segment, DyldInfo, Symtab, Dysymtab, LinkeditData, LoadDylib, Harmless, Refused };

struct KnownCommand {
    std::uint32_t cmd;
    const char* name;
    Role role;
};

// Every command the loader knows. Refused ones change what must happen
// before the code can run (other libraries, initializers, other fixups).
// Any other command is refused if it carries LC_REQ_DYLD, else ignored, as
// the format intends.
constexpr KnownCommand kCommands[] = {
    {0x19, "LC_SEGMENT_64", Role::Segment},
    {0x22, "LC_DYLD_INFO", Role::DyldInfo},
    {0x80000022, "LC_DYLD_INFO_ONLY", Role::DyldInfo},
    {0x02, "LC_SYMTAB", Role::Symtab},
    {0x0B, "LC_DYSYMTAB", Role::Dysymtab},
    {0x0C, "LC_LOAD_DYLIB", Role::LoadDylib},
    {0x26, "LC_FUNCTION_STARTS", Role::LinkeditData},
    {0x29, "LC_DATA_IN_CODE", Role::LinkeditData},
    {0x1D, "LC_CODE_SIGNATURE", Role::LinkeditData},
    {0x1E, "LC_SEGMENT_SPLIT_INFO", Role::LinkeditData},
    {0x0D, "LC_ID_DYLIB", Role::Harmless},
    {0x1B, "LC_UUID", Role::Harmless},
    {0x32, "LC_BUILD_VERSION", Role::Harmless},
    {0x24, "LC_VERSION_MIN_MACOSX", Role::Harmless},
    {0x2A, "LC_SOURCE_VERSION", Role::Harmless},
    {0x8000001C, "LC_RPATH", Role::Harmless},  // only finds @rpath libraries; libSystem has a full path
    {0x01, "LC_SEGMENT", Role::Refused},
    {0x1A, "LC_ROUTINES_64", Role::Refused},
    {0x80000018, "LC_LOAD_WEAK_DYLIB", Role::Refused},
    {0x8000001F, "LC_REEXPORT_DYLIB", Role::Refused},
    {0x20, "LC_LAZY_LOAD_DYLIB", Role::Refused},
    {0x80000023, "LC_LOAD_UPWARD_DYLIB", Role::Refused},
    {0x2C, "LC_ENCRYPTION_INFO_64", Role::Refused},
    {0x80000033, "LC_DYLD_EXPORTS_TRIE", Role::Refused},
    {0x80000034, "LC_DYLD_CHAINED_FIXUPS", Role::Refused},
};

const KnownCommand* FindCommand(std::uint32_t cmd) {
    for (const KnownCommand& known : kCommands)
        if (known.cmd == cmd) return &known;
    return nullptr;
}

// A section type whose contents something would have to run or treat apart:
// its description, or null for plain contents.
const char* RefusedSectionType(std::uint32_t type) {
    switch (type) {
    case 0x09: return "initializers (S_MOD_INIT_FUNC_POINTERS)";
    case 0x0A: return "terminators (S_MOD_TERM_FUNC_POINTERS)";
    case 0x0D: return "interposing (S_INTERPOSING)";
    case 0x16: return "initializers (S_INIT_FUNC_OFFSETS)";
    default: return type >= 0x11 && type <= 0x15 ? "thread-local variables" : nullptr;
    }
}

void ReadSegment(const Bytes& slice, const Bytes& command, Layout& layout) {
    Segment s;
    s.name = command.Name(8, 16);
    const std::string what = "segment " + s.name;
    s.vmaddr = command.U64(24, what);
    s.vmsize = command.U64(32, what);
    s.fileoff = command.U64(40, what);
    s.filesize = command.U64(48, what);
    s.initprot = command.U32(60, what);
    const std::uint32_t sections = command.U32(64, what);
    if (s.filesize > s.vmsize) Refuse(what + " has more file bytes than memory");
    if (s.vmaddr + s.vmsize < s.vmaddr) Refuse(what + " wraps around the address space");
    if ((s.initprot & (kVmWrite | kVmExecute)) == (kVmWrite | kVmExecute)) Refuse(what + " is writable and executable");
    slice.Part(s.fileoff, s.filesize, what);
    for (std::uint64_t i = 0; i < sections; ++i) {
        const Bytes section = command.Part(72 + i * 80, 80, what + "'s section " + std::to_string(i));
        const std::string name = s.name + "," + section.Name(0, 16);
        const std::uint64_t addr = section.U64(32, name), size = section.U64(40, name);
        const std::uint32_t type = section.U32(64, name) & 0xFF;
        if (addr < s.vmaddr || size > s.vmsize || addr - s.vmaddr > s.vmsize - size)
            Refuse("section " + name + " lies outside its segment");
        if (section.U32(60, name) != 0) Refuse("section " + name + " has relocations");
        if (const char* refused = RefusedSectionType(type)) Refuse("section " + name + " holds " + refused);
        if (type == 0x01 || type == 0x0C) layout.zeroFill.push_back({addr, size});  // S_ZEROFILL, S_GB_ZEROFILL
    }
    layout.segments.push_back(s);
}

Table ReadTable(const Bytes& slice, const Bytes& command, std::uint64_t at, const std::string& what) {
    const Table table{command.U32(at, what), command.U32(at + 4, what)};
    slice.Part(table.offset, table.size, what);
    return table;
}

// A table the load commands placed (and ReadTable checked), read as a stream.
Bytes Stream(const Bytes& slice, const Table& table, const char* where) {
    return slice.Part(table.offset, table.size, where, where);
}

// Checks that a table of `count` entries of `width` bytes lies in the file.
void CheckArray(const Bytes& slice, const Bytes& command, std::uint64_t at, std::uint64_t width,
                const std::string& what) {
    slice.Part(command.U32(at, what), std::uint64_t{command.U32(at + 4, what)} * width, what);
}

void ReadCommand(const Bytes& slice, const Bytes& command, Layout& layout) {
    const std::uint32_t cmd = command.U32(0, "a load command");
    const KnownCommand* known = FindCommand(cmd);
    if (known == nullptr) {
        if ((cmd & kRequiredByLoader) != 0) Refuse("unknown load command " + Hex(cmd) + " that must be understood");
        return;
    }
    const std::string name = known->name;
    switch (known->role) {
    case Role::Segment: ReadSegment(slice, command, layout); break;
    case Role::DyldInfo:
        layout.rebase = ReadTable(slice, command, 8, "the rebase opcodes");
        layout.bind = ReadTable(slice, command, 16, "the bind opcodes");
        if (ReadTable(slice, command, 24, "the weak bind opcodes").size != 0) Refuse("it has weak binds");
        layout.lazyBind = ReadTable(slice, command, 32, "the lazy bind opcodes");
        layout.exports = ReadTable(slice, command, 40, "the export trie");
        layout.dyldInfo = true;
        break;
    case Role::Symtab:
        CheckArray(slice, command, 8, 16, "the symbol table");
        layout.symbols = {command.U32(8, name), command.U32(12, name)};
        layout.strings = ReadTable(slice, command, 16, "the string table");
        break;
    case Role::Dysymtab:
        CheckArray(slice, command, 56, 4, "the indirect symbol table");
        CheckArray(slice, command, 64, 8, "the external relocations");
        CheckArray(slice, command, 72, 8, "the local relocations");
        if (command.U32(68, name) != 0 || command.U32(76, name) != 0) Refuse("it has relocation entries");
        break;
    case Role::LinkeditData: ReadTable(slice, command, 8, "the data of " + name); break;
    case Role::LoadDylib: {
        const std::uint32_t at = command.U32(8, name);
        if (at >= command.size) Refuse(name + "'s name lies outside its load command");
        const std::string library = command.Name(at, command.size - at);
        if (library != kLibSystem) Refuse("it needs " + library + "; only " + kLibSystem + " is known");
        layout.libSystem = true;
        break;
    }
    case Role::Harmless: break;
    case Role::Refused: Refuse("load command " + name + " is not supported");
    }
}

// Checks the header and reads every load command.
Layout ReadLayout(const Bytes& slice) {
    const std::string header = "the Mach-O header";
    if (slice.U32(0, header) != kMagic64) Refuse("the " + std::string(kCpuName) + " slice is not 64-bit Mach-O");
    if (slice.U32(4, header) != kCpu) Refuse(std::string("no slice for ") + kCpuName);
    const std::uint32_t type = slice.U32(12, header);
    if (type != kFileDylib) Refuse("file type " + std::to_string(type) + " is not a dylib");
    const std::uint32_t count = slice.U32(16, header);
    const Bytes commands = slice.Part(32, slice.U32(20, header), "the load commands", "the load commands");
    Layout layout;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string what = "load command " + std::to_string(i);
        const std::uint32_t size = commands.U32(at + 4, what);
        if (size < 8 || size % 8 != 0) Refuse(what + " has size " + std::to_string(size));
        ReadCommand(slice, commands.Part(at, size, what, "its load command"), layout);
        at += size;
    }
    if (!layout.dyldInfo) Refuse("it has no LC_DYLD_INFO_ONLY");
    if (layout.segments.empty()) Refuse("it has no segments");
    return layout;
}

// The mapped image: one reservation holding every segment.
struct Image : loadsupport::Reservation {
    std::uint64_t start = 0;  // the vm address at `base`
    std::map<std::string, std::uint64_t> symbols;  // each defined symbol's vm address, for tests to look at

    unsigned char* At(std::uint64_t vmaddr) const { return base + (vmaddr - start); }
};

// Reserves the whole vm range, then makes each segment writable and copies
// its file bytes in; the reservation's zeros are the zero fill.
std::unique_ptr<Image> Map(const Bytes& slice, const Layout& layout) {
    const std::uint64_t page = PageSize();
    std::uint64_t low = UINT64_MAX, high = 0, previousEnd = 0;
    for (const Segment& s : layout.segments) {
        if (s.vmsize == 0) continue;
        if (s.vmaddr % page != 0) Refuse("segment " + s.name + " is not aligned to this system's pages");
        if (s.vmaddr < previousEnd) Refuse("segment " + s.name + " overlaps the one before it");
        previousEnd = s.vmaddr + s.vmsize;
        low = std::min(low, s.vmaddr);
        high = std::max(high, s.vmaddr + s.vmsize);
    }
    if (low >= high || high - low > (std::uint64_t{1} << 30)) Refuse("its segments span " + Hex(high - low) + " bytes");
    auto image = std::make_unique<Image>();
    image->Reserve(high - low);
    image->start = low;
    for (const Segment& s : layout.segments) {
        if (s.vmsize == 0) continue;
        image->MakeWritable(image->At(s.vmaddr), s.vmsize, "segment " + s.name);
        std::memcpy(image->At(s.vmaddr), slice.data + s.fileoff, static_cast<std::size_t>(s.filesize));
    }
    for (const Table& fill : layout.zeroFill)
        std::memset(image->At(fill.offset), 0, static_cast<std::size_t>(fill.size));
    return image;
}

// The address of the pointer slot at `offset` in segment `index`, which must
// lie wholly inside a writable segment.
unsigned char* Slot(const Layout& layout, const Image& image, std::uint64_t index, std::uint64_t offset,
                    const std::string& what) {
    const std::string where = what + " at segment " + std::to_string(index) + " offset " + Hex(offset);
    if (index >= layout.segments.size()) Refuse(where + " is outside the writable segments");
    const Segment& s = layout.segments[index];
    if ((s.initprot & kVmWrite) == 0 || offset > s.vmsize || s.vmsize - offset < 8)
        Refuse(where + " is outside the writable segments");
    return image.At(s.vmaddr + offset);
}

// A repeat count no image this size could need: it would wrap around it.
void CheckCount(std::uint64_t count, const Image& image, const char* what) {
    if (count > image.size / 8) Refuse(std::string(what) + " repeat " + std::to_string(count) + " times");
}

void ApplyRebases(const Bytes& opcodes, const Layout& layout, const Image& image) {
    Cursor c{opcodes};
    unsigned type = 0;
    std::uint64_t segment = 0, offset = 0;
    const std::uint64_t slide = reinterpret_cast<std::uintptr_t>(image.base) - image.start;
    auto rebase = [&](std::uint64_t count, std::uint64_t skip) {
        CheckCount(count, image, "the rebase opcodes");
        for (; count > 0; --count) {
            if (type != kPointerType) Refuse("rebase type " + std::to_string(type) + " is not a pointer");
            unsigned char* slot = Slot(layout, image, segment, offset, "a rebase");
            std::uint64_t value;
            std::memcpy(&value, slot, sizeof value);
            value += slide;
            std::memcpy(slot, &value, sizeof value);
            offset += 8 + skip;  // wraps as the format's unsigned deltas do; Slot checks the result
        }
    };
    while (!c.AtEnd()) {
        const std::uint8_t byte = c.Byte();
        const unsigned immediate = byte & 0x0Fu;
        switch (byte & 0xF0) {
        case 0x00: return;  // REBASE_OPCODE_DONE
        case 0x10: type = immediate; break;
        case 0x20:
            segment = immediate;
            offset = c.Uleb();
            break;
        case 0x30: offset += c.Uleb(); break;
        case 0x40: offset += immediate * 8u; break;
        case 0x50: rebase(immediate, 0); break;
        case 0x60: rebase(c.Uleb(), 0); break;
        case 0x70: rebase(1, c.Uleb()); break;
        case 0x80: {
            const std::uint64_t count = c.Uleb();
            rebase(count, c.Uleb());
            break;
        }
        default: Refuse("unknown rebase opcode " + Hex(byte));
        }
    }
}

// dyld_stub_binder's stand-in: every lazy pointer is bound at load, so the
// stub helper that would call it never runs.
void StubBinderCalled() {
    std::fputs("Mach-O loader: dyld_stub_binder was called, but every lazy pointer was bound at load\n", stderr);
    std::abort();
}

// The process's own function for an import from libSystem, or 0 for a name
// the plug-in's stub of libSystem does not list.
std::uintptr_t KnownImport(const std::string& name) {
    if (name == "dyld_stub_binder") return reinterpret_cast<std::uintptr_t>(&StubBinderCalled);
    if (name == "___bzero") return reinterpret_cast<std::uintptr_t>(loadsupport::ProcessFunction("bzero"));
    // The C library's names, each with the underscore Mach-O puts before it.
    if (name.size() < 2 || name[0] != '_') return 0;
    return reinterpret_cast<std::uintptr_t>(loadsupport::ProcessFunction(name.substr(1)));
}

std::uintptr_t ImportAddress(const std::string& name) {
    const std::uintptr_t address = KnownImport(name);
    if (address == 0) Refuse("import " + name + " is not in libSystem's stub");
    return address;
}

// Every undefined symbol must be one the binds can give: one the linker left
// without a bind would be read at whatever address it made up.
void CheckUndefinedSymbols(const Bytes& slice, const Layout& layout) {
    const Bytes strings = Stream(slice, layout.strings, "the string table");
    for (std::uint64_t i = 0; i < layout.symbols.size; ++i) {
        const std::uint64_t at = layout.symbols.offset + 16 * i;
        const std::uint8_t type = slice.Part(at + 4, 1, "symbol " + std::to_string(i)).data[0];
        if ((type & 0xE0) != 0 || (type & 0x0E) != 0 || (type & 0x01) == 0) continue;  // not N_UNDF | N_EXT
        Cursor name{strings, slice.U32(at, "symbol " + std::to_string(i))};
        const std::string symbol = name.CString();
        if (KnownImport(symbol) == 0) Refuse("undefined symbol " + symbol + " is not in libSystem's stub");
    }
}

// The symbols defined in a section, local ones too (a test reads the
// plug-in's own state through them).
void ReadDefinedSymbols(const Bytes& slice, const Layout& layout, Image& image) {
    const Bytes strings = Stream(slice, layout.strings, "the string table");
    for (std::uint64_t i = 0; i < layout.symbols.size; ++i) {
        const std::uint64_t at = layout.symbols.offset + 16 * i;
        const std::uint8_t type = slice.Part(at + 4, 1, "symbol " + std::to_string(i)).data[0];
        if ((type & 0xE0) != 0 || (type & 0x0E) != 0x0E) continue;  // not N_SECT
        Cursor name{strings, slice.U32(at, "symbol " + std::to_string(i))};
        image.symbols[name.CString()] = slice.U64(at + 8, "symbol " + std::to_string(i));
    }
}

// Binds (or, with `lazy`, lazy binds: entries each ended by DONE) to the
// process's functions.
void ApplyBinds(const Bytes& opcodes, bool lazy, const Layout& layout, const Image& image) {
    Cursor c{opcodes};
    std::int64_t ordinal = 0, addend = 0;
    unsigned type = lazy ? kPointerType : 0;
    std::string symbol;
    std::uint64_t segment = 0, offset = 0;
    auto bind = [&](std::uint64_t count, std::uint64_t skip) {
        CheckCount(count, image, opcodes.where);
        for (; count > 0; --count) {
            const std::string what = "the bind of " + symbol;
            if (ordinal != 1 || !layout.libSystem)
                Refuse(what + " names library " + std::to_string(ordinal) + "; only 1, libSystem, is known");
            if (type != kPointerType) Refuse(what + " has type " + std::to_string(type) + ", not a pointer");
            const std::uint64_t value = ImportAddress(symbol) + static_cast<std::uint64_t>(addend);
            std::memcpy(Slot(layout, image, segment, offset, what), &value, sizeof value);
            offset += 8 + skip;
        }
    };
    while (!c.AtEnd()) {
        const std::uint8_t byte = c.Byte();
        const unsigned immediate = byte & 0x0Fu;
        switch (byte & 0xF0) {
        case 0x00:  // BIND_OPCODE_DONE
            if (!lazy) return;
            break;
        case 0x10: ordinal = immediate; break;
        case 0x20: ordinal = static_cast<std::int64_t>(std::min<std::uint64_t>(c.Uleb(), INT64_MAX)); break;
        case 0x30: ordinal = immediate == 0 ? 0 : static_cast<std::int64_t>(immediate) - 16; break;
        case 0x40:
            symbol = c.CString();
            if ((immediate & 0x1) != 0) Refuse("the import " + symbol + " is weak");
            if (immediate != 0) Refuse("the import " + symbol + " has flags " + Hex(immediate));
            break;
        case 0x50: type = immediate; break;
        case 0x60: addend = c.Sleb(); break;
        case 0x70:
            segment = immediate;
            offset = c.Uleb();
            break;
        case 0x80: offset += c.Uleb(); break;
        case 0x90: bind(1, 0); break;
        case 0xA0: bind(1, c.Uleb()); break;
        case 0xB0: bind(1, immediate * 8u); break;
        case 0xC0: {
            const std::uint64_t count = c.Uleb();
            bind(count, c.Uleb());
            break;
        }
        case 0xD0: Refuse("threaded binds are not supported");
        default: Refuse("unknown bind opcode " + Hex(byte));
        }
    }
}

// The address of `name` from the image's header, walking the export trie:
// each node is a terminal size, the terminal's flags and address, then its
// children as (edge text, node offset) pairs. False when absent.
bool FindExport(const Bytes& trie, const std::string& name, std::uint64_t& address) {
    if (trie.size == 0) return false;
    Cursor c{trie};
    std::size_t matched = 0;
    for (;;) {
        const std::uint64_t terminal = c.Uleb();
        if (terminal > trie.size - c.at) Refuse("the export trie's node at " + Hex(c.at) + " overruns it");
        const std::uint64_t children = c.at + terminal;
        if (matched == name.size()) {
            if (terminal == 0) return false;
            const std::uint64_t flags = c.Uleb();
            if ((flags & 0x08) != 0) Refuse("its export " + name + " is a re-export");
            if ((flags & 0x10) != 0) Refuse("its export " + name + " has a resolver");
            if ((flags & 0x03) != 0) Refuse("its export " + name + " is not a regular symbol");
            address = c.Uleb();
            if (c.at > children) Refuse("the export trie's terminal for " + name + " overruns it");
            return true;
        }
        c.at = children;
        const std::uint8_t count = c.Byte();
        bool descended = false;
        for (unsigned i = 0; i < count && !descended; ++i) {
            const std::string edge = c.CString();
            const std::uint64_t child = c.Uleb();
            if (edge.empty()) Refuse("the export trie has an empty edge");
            if (name.compare(matched, edge.size(), edge) != 0) continue;
            matched += edge.size();  // grows at every step, so the walk ends
            c.at = child;
            descended = true;
        }
        if (!descended) return false;
    }
}

// The segment holding the Mach-O header: export addresses count from it.
std::uint64_t HeaderAddress(const Layout& layout) {
    for (const Segment& s : layout.segments)
        if (s.fileoff == 0 && s.filesize != 0) return s.vmaddr;
    Refuse("no segment holds the Mach-O header");
}

void* EntryAddress(const Layout& layout, const Image& image, std::uint64_t offset) {
    const std::uint64_t vmaddr = HeaderAddress(layout) + offset;
    for (const Segment& s : layout.segments)
        if ((s.initprot & kVmExecute) != 0 && vmaddr >= s.vmaddr && vmaddr - s.vmaddr < s.vmsize)
            return image.At(vmaddr);
    Refuse("REALPluginMain at " + Hex(offset) + " is not in an executable segment");
}

// Gives each segment its initial protection, and makes the instruction cache
// see the code just written.
void Protect(const Layout& layout, const Image& image) {
    for (const Segment& s : layout.segments) {
        if (s.vmsize == 0) continue;
        int protection = PROT_NONE;
        if ((s.initprot & kVmRead) != 0) protection |= PROT_READ;
        if ((s.initprot & kVmWrite) != 0) protection |= PROT_WRITE;
        if ((s.initprot & kVmExecute) != 0) protection |= PROT_EXEC;
        image.Protect(image.At(s.vmaddr), s.vmsize, protection, "segment " + s.name);
    }
}

bool Claims(const unsigned char* head, std::size_t count) {
    if (count < 4) return false;
    const std::uint32_t big = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                              std::uint32_t{head[2]} << 8 | head[3];
    const std::uint32_t little = __builtin_bswap32(big);
    return little == kMagic64 || little == kMagic32 || big == kFatMagic || big == kFatMagic64;
}

standin::LoadError Load(const std::string& path, standin::Plugin& plugin, std::string& message) {
    try {
        const std::vector<unsigned char> file = loadsupport::ReadFile(path);
        const Bytes slice = ChooseSlice(Bytes{file.data(), file.size()});
        const Layout layout = ReadLayout(slice);
        CheckUndefinedSymbols(slice, layout);
        std::uint64_t entry = 0;
        if (!FindExport(Stream(slice, layout.exports, "the export trie"), "_REALPluginMain", entry)) {
            return loadsupport::NoEntry(path, message);
        }
        std::unique_ptr<Image> image = Map(slice, layout);
        ReadDefinedSymbols(slice, layout, *image);
        ApplyRebases(Stream(slice, layout.rebase, "the rebase opcodes"), layout, *image);
        ApplyBinds(Stream(slice, layout.bind, "the bind opcodes"), false, layout, *image);
        ApplyBinds(Stream(slice, layout.lazyBind, "the lazy bind opcodes"), true, layout, *image);
        void* address = EntryAddress(layout, *image, entry);
        Protect(layout, *image);
        plugin.entry = reinterpret_cast<PluginEntry>(address);
        plugin.handle = image.release();
        return standin::LoadError::None;
    } catch (const loadsupport::Refusal& refusal) {
        return loadsupport::NotLoadable(path, refusal.why, message);
    }
}

void Unload(standin::Plugin& plugin) { delete static_cast<Image*>(plugin.handle); }

// Test programs gain the loader by linking this file; the plug-in never does.
__attribute__((constructor)) void AddMachOLoader() { standin::AddForeignLoader(&kMachOLoader); }

}  // namespace

const standin::ForeignLoader kMachOLoader = {&Claims, &Load, &Unload};

const char* CpuName() { return kCpuName; }

void* ImageBase(const standin::Plugin& plugin) {
    return plugin.loader == &kMachOLoader ? static_cast<Image*>(plugin.handle)->base : nullptr;
}

std::size_t ImageSize(const standin::Plugin& plugin) {
    return plugin.loader == &kMachOLoader ? static_cast<Image*>(plugin.handle)->size : 0;
}

void* SymbolAddress(const standin::Plugin& plugin, const std::string& name) {
    if (plugin.loader != &kMachOLoader) return nullptr;
    const Image& image = *static_cast<Image*>(plugin.handle);
    const auto found = image.symbols.find(name);
    if (found == image.symbols.end() || found->second < image.start || found->second - image.start >= image.size)
        return nullptr;
    return image.At(found->second);
}

}  // namespace machoload
