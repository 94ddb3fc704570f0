// A PE loader, so that the tests can run the plug-in's Windows ARM64 DLL in
// an AArch64 Linux process: PE32+ headers, sections, base relocations,
// imports by name from the DLLs it knows, the entry point and the export
// table, and nothing else. Every check comes before the first code of the
// DLL runs, its entry; what the loader does not fully understand it refuses
// rather than run.
//
// Windows on ARM64 calls by AAPCS64, as Linux does. It departs in x18 (the
// thread's block there, a scratch register here: the DLL must leave it
// alone, which the artifact test checks), in `long` (32 bits), in variadic
// calls and in the stack probes large frames need, none of which the
// plug-in's boundary or code meets: pointers and 32-bit integers in
// registers. Its unwind data (.pdata) is ignored: no exception crosses.
#include "tests/loader/PeLoader.h"

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/loader/LoaderSupport.h"

namespace peload {
namespace {

using loadsupport::Bytes;
using loadsupport::Hex;
using loadsupport::Refuse;

// The format's numbers, as its headers define them.
constexpr std::uint16_t kMachineArm64 = 0xAA64;
constexpr std::uint16_t kFileRelocsStripped = 0x0001, kFileExecutable = 0x0002, kFileDll = 0x2000;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kSectionUninitialized = 0x80;
constexpr std::uint32_t kSectionExecute = 0x20000000, kSectionRead = 0x40000000, kSectionWrite = 0x80000000;
constexpr unsigned kRelocationAbsolute = 0, kRelocationDir64 = 10;
constexpr unsigned kDirectories = 16;
constexpr unsigned kExportDirectory = 0, kImportDirectory = 1, kRelocationDirectory = 5;
constexpr std::uint32_t kProcessDetach = 0, kProcessAttach = 1;
constexpr std::uint64_t kMaxImage = std::uint64_t{1} << 30;

// Directories that would change what must happen before or while the code
// runs. The others are data that nothing here reads: resources, unwind
// data, the certificate, debug records, the import address table's extent.
struct RefusedDirectory {
    unsigned index;
    const char* what;
};
constexpr RefusedDirectory kRefusedDirectories[] = {
    {7, "an architecture directory"},
    {8, "a global pointer directory"},
    {9, "a TLS directory (its callbacks would run at load)"},
    {10, "a load configuration directory (its cookie and guard tables are the system loader's)"},
    {11, "a bound-import directory"},
    {13, "a delay-import directory"},
    {14, "a CLR runtime header"},
    {15, "the reserved directory"},
};

// What a DLL may import, by name: each binds to this process's C function
// of the same name, whose meaning on 64-bit Windows is the same. A DLL may
// name KERNEL32.dll, but nothing of it is known.
constexpr const char* kKnownDlls[] = {"msvcrt.dll", "KERNEL32.dll"};
struct KnownImport {
    const char* dll;
    const char* function;
};
constexpr KnownImport kKnownImports[] = {
    {"msvcrt.dll", "malloc"}, {"msvcrt.dll", "free"},   {"msvcrt.dll", "memcpy"},
    {"msvcrt.dll", "memmove"}, {"msvcrt.dll", "memset"},
};

struct Directory {
    std::uint32_t rva = 0, size = 0;
};

struct Section {
    std::string name;
    std::uint32_t rva = 0, memorySize = 0, fileOffset = 0, fileSize = 0, flags = 0;
};

// What the headers say, once each field was checked.
struct Headers {
    std::uint64_t imageBase = 0;
    std::uint32_t imageSize = 0, headerSize = 0, entry = 0;
    Directory directories[kDirectories];
    std::vector<Section> sections;
};

// The mapped image: a reservation of SizeOfImage, readable and writable
// until Protect.
struct Image : loadsupport::Reservation {
    std::uint64_t imageSize = 0;
    std::uint32_t entry = 0;  // the entry point's RVA, 0 for none

    Bytes View() const { return Bytes{base, imageSize, "the image"}; }
};

void ReadSection(const Bytes& file, const Bytes& entry, Headers& h, std::uint32_t alignment) {
    Section s;
    s.name = entry.Name(0, 8);
    const std::string what = "section " + s.name;
    const std::uint32_t virtualSize = entry.U32(8, what);
    s.rva = entry.U32(12, what);
    s.fileSize = entry.U32(16, what);
    s.fileOffset = entry.U32(20, what);
    s.flags = entry.U32(36, what);
    s.memorySize = virtualSize != 0 ? virtualSize : s.fileSize;
    const std::uint64_t previousEnd =
        h.sections.empty() ? h.headerSize : std::uint64_t{h.sections.back().rva} + h.sections.back().memorySize;
    if (s.rva % alignment != 0) Refuse(what + " is not aligned to the section alignment");
    if (s.rva < previousEnd) Refuse(what + " overlaps the headers or the section before it");
    if (std::uint64_t{s.rva} + s.memorySize > h.imageSize) Refuse(what + " lies outside the image");
    if ((s.flags & (kSectionWrite | kSectionExecute)) == (kSectionWrite | kSectionExecute))
        Refuse(what + " is writable and executable");
    if ((s.flags & kSectionUninitialized) == 0) file.Part(s.fileOffset, s.fileSize, what);
    h.sections.push_back(s);
}

// Checks the DOS, COFF and optional headers and reads the section table.
Headers ReadHeaders(const Bytes& file) {
    if (file.U16(0, "the DOS header") != 0x5A4D) Refuse("not a PE file");
    const std::uint32_t pe = file.U32(0x3C, "the DOS header");
    if (file.U32(pe, "the PE header") != 0x00004550) Refuse("no PE signature at " + Hex(pe));
    const Bytes coff = file.Part(std::uint64_t{pe} + 4, 20, "the COFF header");
    const std::uint16_t machine = coff.U16(0, "the COFF header");
    if (machine != kMachineArm64) Refuse("machine " + Hex(machine) + ", not ARM64");
#if !defined(__aarch64__)
    Refuse("an ARM64 DLL needs an ARM64 process");
#endif
    const std::uint16_t characteristics = coff.U16(18, "the COFF header");
    if ((characteristics & kFileExecutable) == 0) Refuse("it is not an executable image");
    if ((characteristics & kFileDll) == 0) Refuse("it is not a DLL");
    if ((characteristics & kFileRelocsStripped) != 0) Refuse("its relocations are stripped, so it cannot move");
    const std::uint64_t optionalAt = std::uint64_t{pe} + 24;
    const std::uint16_t optionalSize = coff.U16(16, "the COFF header");
    const Bytes optional = file.Part(optionalAt, optionalSize, "the optional header", "the optional header");
    const std::string what = "a field";
    const std::uint16_t magic = optional.U16(0, what);
    if (magic != kMagicPe32Plus) Refuse("optional header magic " + Hex(magic) + " is not PE32+");

    Headers h;
    h.entry = optional.U32(16, what);
    h.imageBase = optional.U64(24, what);
    const std::uint32_t alignment = optional.U32(32, what);
    h.imageSize = optional.U32(56, what);
    h.headerSize = optional.U32(60, what);
    if (alignment == 0 || alignment % loadsupport::PageSize() != 0)
        Refuse("section alignment " + Hex(alignment) + " is not a multiple of this system's pages");
    if (h.imageSize == 0 || h.imageSize > kMaxImage) Refuse("its image size is " + Hex(h.imageSize));
    if (h.headerSize > h.imageSize) Refuse("its headers are larger than its image");
    file.Part(0, h.headerSize, "the header block");
    const std::uint32_t directories = optional.U32(108, what);
    if (directories > kDirectories) Refuse(std::to_string(directories) + " data directories");
    for (unsigned i = 0; i < directories; ++i)
        h.directories[i] = {optional.U32(112 + 8 * i, what), optional.U32(116 + 8 * i, what)};

    const std::uint16_t count = coff.U16(2, "the COFF header");
    if (count == 0) Refuse("it has no sections");
    const std::uint64_t tableAt = optionalAt + optionalSize;
    if (tableAt + 40u * count > h.headerSize) Refuse("the section table lies outside the headers");
    const Bytes table = file.Part(tableAt, 40u * count, "the section table");
    for (std::uint64_t i = 0; i < count; ++i) ReadSection(file, table.Part(40 * i, 40, "a section"), h, alignment);
    return h;
}

void CheckDirectories(const Headers& h) {
    for (const RefusedDirectory& refused : kRefusedDirectories) {
        const Directory& d = h.directories[refused.index];
        if (d.rva != 0 || d.size != 0) Refuse(std::string("it has ") + refused.what);
    }
}

// Reserves the image, then copies the headers and each section's file
// bytes in; the reservation's zeros are the rest of each section.
std::unique_ptr<Image> Map(const Bytes& file, const Headers& h) {
    auto image = std::make_unique<Image>();
    image->Reserve(h.imageSize);
    image->imageSize = h.imageSize;
    image->entry = h.entry;
    image->MakeWritable(image->base, h.imageSize, "the image");
    std::memcpy(image->base, file.data, h.headerSize);
    for (const Section& s : h.sections) {
        if ((s.flags & kSectionUninitialized) != 0) continue;
        std::memcpy(image->base + s.rva, file.data + s.fileOffset, std::min(s.fileSize, s.memorySize));
    }
    return image;
}

// The 8 bytes at `rva` that the loader writes: in the image, and not in
// code, whose bytes only the file gives.
unsigned char* Slot(const Image& image, const Headers& h, std::uint64_t rva, const std::string& what) {
    image.View().Part(rva, 8, what);
    for (const Section& s : h.sections)
        if ((s.flags & kSectionExecute) != 0 && rva + 8 > s.rva && rva < std::uint64_t{s.rva} + s.memorySize)
            Refuse(what + " lies in code");
    return image.base + rva;
}

// Adds the distance the image moved to each 64-bit address it holds: blocks
// of a page's RVA, the block's size, then 16-bit entries of a type and an
// offset in that page.
void ApplyRelocations(const Image& image, const Headers& h) {
    const Directory d = h.directories[kRelocationDirectory];
    const Bytes blocks = image.View().Part(d.rva, d.size, "the base relocation directory", "the base relocations");
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(image.base) - h.imageBase;
    for (std::uint64_t at = 0; at < blocks.size;) {
        const std::string block = "the relocation block at " + Hex(d.rva + at);
        const std::uint32_t page = blocks.U32(at, block), size = blocks.U32(at + 4, block);
        if (size < 8 || size % 2 != 0) Refuse(block + " has size " + Hex(size));
        const Bytes entries = blocks.Part(at + 8, size - 8, block);
        for (std::uint64_t i = 0; i < entries.size; i += 2) {
            const std::uint16_t entry = entries.U16(i, block);
            const unsigned type = entry >> 12u;
            const std::uint64_t rva = std::uint64_t{page} + (entry & 0xFFFu);
            if (type == kRelocationAbsolute) continue;
            if (type != kRelocationDir64)
                Refuse("relocation type " + std::to_string(type) + " at " + Hex(rva) + " is not one this loader applies");
            unsigned char* slot = Slot(image, h, rva, "the relocation at " + Hex(rva));
            std::uint64_t value;
            std::memcpy(&value, slot, sizeof value);
            value += delta;
            std::memcpy(slot, &value, sizeof value);
        }
        at += size;
    }
}

bool KnownDll(const std::string& dll) {
    return std::any_of(std::begin(kKnownDlls), std::end(kKnownDlls),
                       [&](const char* known) { return strcasecmp(dll.c_str(), known) == 0; });
}

// This process's function for `dll!function`, or a refusal naming it.
void* ImportAddress(const std::string& dll, const std::string& function) {
    for (const KnownImport& known : kKnownImports)
        if (strcasecmp(dll.c_str(), known.dll) == 0 && function == known.function)
            return loadsupport::ProcessFunction(function);
    Refuse("import " + dll + "!" + function + " is not one this loader knows");
}

// Each import descriptor names a DLL, its lookup table (the names wanted)
// and its address table (where their addresses go); a zero one ends them.
void BindImports(const Image& image, const Headers& h) {
    const Directory d = h.directories[kImportDirectory];
    if (d.rva == 0 && d.size == 0) return;
    const Bytes view = image.View();
    const Bytes descriptors = view.Part(d.rva, d.size, "the import directory", "the import directory");
    for (std::uint64_t at = 0;; at += 20) {
        const std::string what = "import descriptor " + std::to_string(at / 20);
        const Bytes descriptor = descriptors.Part(at, 20, what);
        const std::uint32_t lookup = descriptor.U32(0, what), name = descriptor.U32(12, what);
        const std::uint32_t addresses = descriptor.U32(16, what);
        if (lookup == 0 && name == 0 && addresses == 0) return;
        const std::string dll = view.CString(name, what + "'s DLL name");
        if (!KnownDll(dll)) Refuse("it imports from " + dll + ", a DLL this loader does not know");
        const std::uint64_t names = lookup != 0 ? lookup : addresses;
        for (std::uint64_t i = 0;; ++i) {
            const std::uint64_t thunk = view.U64(names + 8 * i, "the import lookup table of " + dll);
            if (thunk == 0) break;
            if ((thunk >> 63) != 0)
                Refuse("import " + dll + " ordinal " + std::to_string(thunk & 0xFFFF) + " is not by name");
            if ((thunk >> 31) != 0) Refuse("import lookup entry " + Hex(thunk) + " of " + dll + " is malformed");
            const std::string function = view.CString(thunk + 2, "an import name of " + dll);
            void* address = ImportAddress(dll, function);
            const std::string slot = "the address of " + dll + "!" + function;
            std::memcpy(Slot(image, h, addresses + 8 * i, slot), &address, sizeof address);
        }
    }
}

// The RVA of the export `wanted`, through the name, ordinal and address
// tables; false when the table does not name it.
bool FindExport(const Image& image, const Headers& h, const std::string& wanted, std::uint32_t& rva) {
    const Directory d = h.directories[kExportDirectory];
    if (d.rva == 0 && d.size == 0) return false;
    const Bytes view = image.View();
    const std::string what = "the export directory";
    const Bytes directory = view.Part(d.rva, d.size, what);
    const std::uint32_t functions = directory.U32(20, what), count = directory.U32(24, what);
    const Bytes addresses = view.Part(directory.U32(28, what), 4 * std::uint64_t{functions}, "the export address table");
    const Bytes names = view.Part(directory.U32(32, what), 4 * std::uint64_t{count}, "the export name table");
    const Bytes ordinals = view.Part(directory.U32(36, what), 2 * std::uint64_t{count}, "the export ordinal table");
    for (std::uint64_t i = 0; i < count; ++i) {
        if (view.CString(names.U32(4 * i, what), "export name " + std::to_string(i)) != wanted) continue;
        const std::uint16_t index = ordinals.U16(2 * i, what);
        if (index >= functions) Refuse("the export " + wanted + " has index " + std::to_string(index) + ", past its table");
        rva = addresses.U32(4 * std::uint64_t{index}, what);
        if (rva >= d.rva && rva - d.rva < d.size)
            Refuse("the export " + wanted + " is forwarded to " + view.CString(rva, "its forwarder"));
        return true;
    }
    return false;
}

void CheckCode(const Headers& h, std::uint32_t rva, const std::string& what) {
    for (const Section& s : h.sections)
        if ((s.flags & kSectionExecute) != 0 && rva >= s.rva && rva - s.rva < s.memorySize) return;
    Refuse(what + " at " + Hex(rva) + " is not in an executable section");
}

// The headers (and any gap between sections) become read-only, each section
// what its flags say.
void Protect(const Image& image, const Headers& h) {
    image.Protect(image.base, image.size, PROT_READ, "the headers");
    for (const Section& s : h.sections) {
        if (s.memorySize == 0) continue;
        int protection = PROT_NONE;
        if ((s.flags & kSectionRead) != 0) protection |= PROT_READ;
        if ((s.flags & kSectionWrite) != 0) protection |= PROT_WRITE;
        if ((s.flags & kSectionExecute) != 0) protection |= PROT_EXEC;
        image.Protect(image.base + s.rva, s.memorySize, protection, "section " + s.name);
    }
}

// Calls the DLL's entry as Windows does, with the image's address as its
// instance and null as the reserved word of a load at run time; true
// without an entry.
bool CallEntry(const Image& image, std::uint32_t reason) {
    if (image.entry == 0) return true;
    using DllEntry = int (*)(void* instance, std::uint32_t reason, void* reserved);
    const auto entry = reinterpret_cast<DllEntry>(reinterpret_cast<std::uintptr_t>(image.base + image.entry));
    return entry(image.base, reason, nullptr) != 0;
}

bool Claims(const unsigned char* head, std::size_t count) { return count >= 2 && head[0] == 'M' && head[1] == 'Z'; }

standin::LoadError Load(const std::string& path, standin::Plugin& plugin, std::string& message) {
    try {
        const std::vector<unsigned char> bytes = loadsupport::ReadFile(path);
        const Bytes file{bytes.data(), bytes.size()};
        const Headers headers = ReadHeaders(file);
        CheckDirectories(headers);
        std::unique_ptr<Image> image = Map(file, headers);
        ApplyRelocations(*image, headers);
        BindImports(*image, headers);
        std::uint32_t main = 0;
        if (!FindExport(*image, headers, "REALPluginMain", main)) return loadsupport::NoEntry(path, message);
        CheckCode(headers, main, "REALPluginMain");
        if (headers.entry != 0) CheckCode(headers, headers.entry, "the entry point");
        Protect(*image, headers);
        if (!CallEntry(*image, kProcessAttach)) {
            CallEntry(*image, kProcessDetach);  // as Windows does when an attach fails
            Refuse("its entry refused to attach");
        }
        plugin.entry = reinterpret_cast<PluginEntry>(reinterpret_cast<std::uintptr_t>(image->base + main));
        plugin.handle = image.release();
        return standin::LoadError::None;
    } catch (const loadsupport::Refusal& refusal) {
        return loadsupport::NotLoadable(path, refusal.why, message);
    }
}

void Unload(standin::Plugin& plugin) {
    std::unique_ptr<Image> image(static_cast<Image*>(plugin.handle));
    CallEntry(*image, kProcessDetach);
}

// Test programs gain the loader by linking this file; the plug-in never does.
__attribute__((constructor)) void AddPeLoader() { standin::AddForeignLoader(&kPeLoader); }

}  // namespace

const standin::ForeignLoader kPeLoader = {&Claims, &Load, &Unload};

void* ImageBase(const standin::Plugin& plugin) {
    return plugin.loader == &kPeLoader ? static_cast<Image*>(plugin.handle)->base : nullptr;
}

std::size_t ImageSize(const standin::Plugin& plugin) {
    return plugin.loader == &kPeLoader ? static_cast<std::size_t>(static_cast<Image*>(plugin.handle)->imageSize) : 0;
}

}  // namespace peload
