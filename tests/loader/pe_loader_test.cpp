// The PE loader on the plug-in's real Windows ARM64 DLL: the file loads, its
// entry attaches and REALPluginMain runs against the stand-in host, the
// image is relocated and its imports land on this process's functions, and
// every fault planted in a copy of its bytes is refused with the right error
// and a message naming it. The file is read here apart from the loader, so
// that the two do not share a mistake.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/StandInHost.h"
#include "tests/loader/LoaderTestSupport.h"
#include "tests/loader/PeLoader.h"

namespace {

using loadertest::Bytes;
using loadertest::Fault;
using loadertest::Get16;
using loadertest::Get32;
using loadertest::Get64;
using loadertest::Hex;
using loadertest::Put;
using loadertest::Put16;
using loadertest::Put32;
using loadertest::Put64;
using loadertest::ReplaceIn;
using loadertest::WriteTemp;
using standin::LoadError;

std::string gDllPath;  // from the command line
Bytes gDll;            // its bytes

constexpr std::uint32_t kExecute = 0x20000000, kRead = 0x40000000, kWrite = 0x80000000;
constexpr unsigned kExports = 0, kImports = 1, kRelocations = 5;

// Where the headers are in the file.
std::size_t Coff(const Bytes& b) { return Get32(b, 0x3C) + 4; }
std::size_t Optional(const Bytes& b) { return Coff(b) + 20; }
std::size_t EntryField(const Bytes& b) { return Optional(b) + 16; }
std::uint64_t ImageBaseField(const Bytes& b) { return Get64(b, Optional(b) + 24); }
std::size_t HeaderSize(const Bytes& b) { return Get32(b, Optional(b) + 60); }
// Where directory `index`'s RVA and size stand.
std::size_t DirectoryField(const Bytes& b, unsigned index) { return Optional(b) + 112 + 8 * index; }
std::uint32_t DirectoryRva(const Bytes& b, unsigned index) { return Get32(b, DirectoryField(b, index)); }
std::uint32_t DirectorySize(const Bytes& b, unsigned index) { return Get32(b, DirectoryField(b, index) + 4); }

struct Section {
    std::size_t header = 0;  // where its entry in the section table is
    std::string name;
    std::uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0, flags = 0;
};

std::vector<Section> Sections(const Bytes& b) {
    std::vector<Section> sections;
    const std::size_t table = Optional(b) + Get16(b, Coff(b) + 16);
    for (std::size_t i = 0; i < Get16(b, Coff(b) + 2); ++i) {
        const std::size_t h = table + 40 * i;
        const char* name = reinterpret_cast<const char*>(&b.at(h));
        sections.push_back({h, std::string(name, strnlen(name, 8)), Get32(b, h + 8), Get32(b, h + 12),
                            Get32(b, h + 16), Get32(b, h + 20), Get32(b, h + 36)});
    }
    return sections;
}

Section FindSection(const Bytes& b, const std::string& name) {
    for (const Section& s : Sections(b))
        if (s.name == name) return s;
    throw std::runtime_error("no section " + name);
}

// The section holding `rva`, and where the file holds that byte.
Section SectionOf(const Bytes& b, std::uint32_t rva) {
    for (const Section& s : Sections(b))
        if (rva >= s.rva && rva < s.rva + std::max(s.virtualSize, s.rawSize)) return s;
    throw std::runtime_error("no section holds RVA " + std::to_string(rva));
}
std::size_t Offset(const Bytes& b, std::uint32_t rva) {
    const Section s = SectionOf(b, rva);
    if (rva - s.rva >= s.rawSize) throw std::runtime_error("RVA " + std::to_string(rva) + " has no file bytes");
    return s.rawOffset + (rva - s.rva);
}

std::string CString(const Bytes& b, std::size_t at) { return reinterpret_cast<const char*>(&b.at(at)); }

struct Import {
    std::string dll, function;
    std::size_t dllName = 0;  // the DLL's name, in the file
    std::size_t lookup = 0;   // its entry of the lookup table, in the file
    std::size_t name = 0;     // its name, in the file
    std::uint32_t slot = 0;   // its entry of the address table, as an RVA
};

// Every import, walking the descriptors and their lookup tables.
std::vector<Import> Imports(const Bytes& b) {
    std::vector<Import> imports;
    for (std::size_t d = Offset(b, DirectoryRva(b, kImports)); Get32(b, d + 12) != 0; d += 20) {
        const std::size_t dllName = Offset(b, Get32(b, d + 12));
        const std::uint32_t lookup = Get32(b, d) != 0 ? Get32(b, d) : Get32(b, d + 16);
        for (std::uint32_t i = 0; Get64(b, Offset(b, lookup + 8 * i)) != 0; ++i) {
            const std::size_t entry = Offset(b, lookup + 8 * i);
            const std::size_t name = Offset(b, static_cast<std::uint32_t>(Get64(b, entry)) + 2);
            imports.push_back({CString(b, dllName), CString(b, name), dllName, entry, name, Get32(b, d + 16) + 8 * i});
        }
    }
    return imports;
}

struct Relocation {
    std::size_t entry = 0;  // its 16-bit entry, in the file
    unsigned type = 0;
    std::uint32_t rva = 0;
};

std::vector<Relocation> Relocations(const Bytes& b) {
    std::vector<Relocation> relocations;
    const std::size_t begin = Offset(b, DirectoryRva(b, kRelocations));
    for (std::size_t block = begin; block < begin + DirectorySize(b, kRelocations); block += Get32(b, block + 4))
        for (std::size_t at = block + 8; at < block + Get32(b, block + 4); at += 2)
            relocations.push_back({at, static_cast<unsigned>(Get16(b, at) >> 12), Get32(b, block) + (Get16(b, at) & 0xFFFu)});
    return relocations;
}

// The export directory and, in the file, its first name's entries of the
// ordinal and address tables.
struct Exports {
    std::size_t directory = 0, ordinal = 0, address = 0;
};

Exports FindExports(const Bytes& b) {
    const std::size_t d = Offset(b, DirectoryRva(b, kExports));
    const std::size_t ordinal = Offset(b, Get32(b, d + 36));
    return {d, ordinal, Offset(b, Get32(b, d + 28)) + 4 * std::size_t{Get16(b, ordinal)}};
}

// What a planted entry records: the instance (x0) for each reason (w1: 0
// detach, 1 attach), the reserved word (x2) of the last call, and the count
// of calls.
struct EntryLog {
    std::uint64_t instance[4];
    std::uint64_t reserved;
    std::uint64_t calls;
};
EntryLog gEntryLog;

// A copy of the DLL whose entry is new code that fills gEntryLog, then
// returns `result`: in a code section of its own added after the others
// (the linker leaves .text's padding as it falls, at times too little).
Bytes WithRecordingEntry(Bytes b, bool result) {
    const std::uint32_t code[] = {
        0x58000149,                        // ldr x9, log (the literal below)
        0x1200042B,                        // and w11, w1, #3
        0xF82B5920,                        // str x0, [x9, w11, uxtw #3]: instance[reason] = x0
        0xF9001122,                        // str x2, [x9, #32]: reserved = x2
        0xF940152A,                        // ldr x10, [x9, #40]
        0x9100054A,                        // add x10, x10, #1
        0xF900152A,                        // str x10, [x9, #40]: ++calls
        result ? 0x52800020u : 0x52800000u,  // mov w0, #result
        0xD65F03C0,                        // ret
        0,                                 // so that the literal is aligned
    };
    const std::size_t optional = Optional(b);
    const std::uint32_t fileAlignment = Get32(b, optional + 36);
    const std::uint32_t imageSize = Get32(b, optional + 56);
    const std::vector<Section> sections = Sections(b);
    const std::size_t header = sections.back().header + 40;
    if (header + 40 > std::min<std::size_t>(HeaderSize(b), sections.front().rawOffset))
        throw std::runtime_error("the headers have no room for a section");
    const auto at = static_cast<std::uint32_t>((b.size() + fileAlignment - 1) / fileAlignment * fileAlignment);
    const std::uint32_t length = sizeof code + 8;
    b.resize(at + fileAlignment, 0);
    for (std::size_t i = 0; i < std::size(code); ++i) Put32(b, at + 4 * i, code[i]);
    Put64(b, at + sizeof code, reinterpret_cast<std::uintptr_t>(&gEntryLog));
    const char name[8] = {'.', 'p', 'l', 'a', 'n', 't', 0, 0};
    std::memcpy(&b.at(header), name, 8);
    Put32(b, header + 8, length);
    Put32(b, header + 12, imageSize);
    Put32(b, header + 16, fileAlignment);
    Put32(b, header + 20, at);
    Put32(b, header + 36, 0x60000020);  // code, executable, readable
    Put16(b, Coff(b) + 2, static_cast<std::uint16_t>(sections.size() + 1));
    Put32(b, optional + 56, imageSize + Get32(b, optional + 32));  // SizeOfImage grows a section alignment
    Put32(b, EntryField(b), imageSize);
    return b;
}

class PeLoaderTest : public loadertest::LoaderTest {
protected:
    PeLoaderTest() : LoaderTest(peload::kPeLoader) {}

    const unsigned char* Base() const { return static_cast<const unsigned char*>(peload::ImageBase(plugin)); }

    // Whether `address` lies in the image's section `name`.
    bool InSection(const void* address, const std::string& name) const {
        const Section s = FindSection(gDll, name);
        const auto* p = static_cast<const unsigned char*>(address);
        return p >= Base() + s.rva && p < Base() + s.rva + s.virtualSize;
    }
};

TEST_F(PeLoaderTest, TheDllLoadsAndItsEntryRegistersWorkingMethods) {
    ASSERT_NO_FATAL_FAILURE(Load(gDllPath));
    EXPECT_EQ(peload::ImageSize(plugin), Get32(gDll, Optional(gDll) + 56));
    EXPECT_EQ(std::memcmp(Base(), gDll.data(), HeaderSize(gDll)), 0) << "the image starts with the file's headers";
    EXPECT_TRUE(InSection(reinterpret_cast<const void*>(plugin.entry), ".text"));

    const auto [encode, decode] = Enter(plugin);
    for (const MethodBody body : {encode, decode}) {
        // The bodies come from relocated records, so they too lie in the code.
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(InSection(reinterpret_cast<const void*>(body), ".text"));
    }
    ExpectRegisteredMethodsWork(encode, decode);
}

// Each address the file's relocations name holds the file's value moved by
// the image's distance from its preferred base, and each import's slot of
// the address table holds this process's function of that name.
TEST_F(PeLoaderTest, TheImageIsRelocatedAndItsImportsBoundToThisProcess) {
    ASSERT_NO_FATAL_FAILURE(Load(gDllPath));
    const std::uint64_t delta = reinterpret_cast<std::uintptr_t>(Base()) - ImageBaseField(gDll);
    ASSERT_NE(delta, 0u) << "mapped at its preferred base, so relocating is not tested";
    std::size_t applied = 0;
    for (const Relocation& r : Relocations(gDll)) {
        if (r.type == 0) continue;
        ASSERT_EQ(r.type, 10u);
        std::uint64_t value;
        std::memcpy(&value, Base() + r.rva, sizeof value);
        EXPECT_EQ(value, Get64(gDll, Offset(gDll, r.rva)) + delta) << "relocation at " << r.rva;
        ++applied;
    }
    EXPECT_GT(applied, 0u);

    const std::map<std::string, const void*> known = {
        {"malloc", reinterpret_cast<const void*>(&::malloc)}, {"free", reinterpret_cast<const void*>(&::free)},
        {"memcpy", reinterpret_cast<const void*>(&::memcpy)}, {"memmove", reinterpret_cast<const void*>(&::memmove)},
        {"memset", reinterpret_cast<const void*>(&::memset)}};
    const std::vector<Import> imports = Imports(gDll);
    EXPECT_GE(imports.size(), 4u);
    for (const Import& import : imports) {
        SCOPED_TRACE(import.dll + "!" + import.function);
        EXPECT_EQ(import.dll, "msvcrt.dll");
        ASSERT_EQ(known.count(import.function), 1u);
        const void* slot;
        std::memcpy(&slot, Base() + import.slot, sizeof slot);
        EXPECT_EQ(slot, known.at(import.function));
    }
}

// Each section is mapped as its flags say: a write to the headers or to
// read-only data or code dies, one to writable data does not, and code
// planted in writable data does not run. (qemu's /proc/self/maps does not
// show a guest's executable pages as such, so the accesses are tried.)
TEST_F(PeLoaderTest, SectionsGetTheirProtection) {
    ASSERT_NO_FATAL_FAILURE(Load(gDllPath));
    auto* base = static_cast<unsigned char*>(peload::ImageBase(plugin));
    auto write = [](unsigned char* p) {
        volatile unsigned char* v = p;
        *v = *v;
    };
    EXPECT_DEATH(write(base), "") << "the headers";
    for (const Section& s : Sections(gDll)) {
        if (s.virtualSize == 0) continue;
        SCOPED_TRACE(s.name);
        unsigned char* begin = base + s.rva;
        if ((s.flags & kWrite) == 0) {
            EXPECT_DEATH(write(begin), "");
            EXPECT_DEATH(write(begin + s.virtualSize - 1), "");
            continue;
        }
        write(begin);
        write(begin + s.virtualSize - 1);
        if ((s.flags & kExecute) == 0) {
            const std::uint32_t ret = 0xD65F03C0;
            EXPECT_DEATH(
                {
                    std::memcpy(begin, &ret, sizeof ret);
                    reinterpret_cast<void (*)()>(reinterpret_cast<std::uintptr_t>(begin))();
                },
                "");
        }
    }
}

// Each load maps a fresh image, with the library's state empty; images
// loaded side by side, at different bases, do not share it, and one
// outlives the other.
TEST_F(PeLoaderTest, EachLoadIsAFreshImage) {
    ExpectEachLoadFresh(gDllPath, [](const standin::Plugin& second, const standin::Plugin& first) {
        EXPECT_NE(peload::ImageBase(second), peload::ImageBase(first));
    });
}

// The entry is called as Windows calls it: the image's address, the reason
// (1 at load, 0 at unload) and null, in x0 to x2. An entry that refuses the
// attach fails the load, and is still told to detach.
TEST_F(PeLoaderTest, TheEntryIsCalledToAttachAndToDetach) {
    struct Case {
        bool accepts;
        LoadError error;
    };
    for (const Case c : {Case{true, LoadError::None}, Case{false, LoadError::NotLoadable}}) {
        SCOPED_TRACE(c.accepts ? "accepting entry" : "refusing entry");
        gEntryLog = EntryLog{{7, 7, 7, 7}, 7, 0};
        const std::string path = WriteTemp("entry.dll", WithRecordingEntry(gDll, c.accepts));
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(path, plugin, message), c.error) << message;
        const std::uint64_t attached = gEntryLog.instance[1];
        EXPECT_EQ(gEntryLog.instance[2], 7u);
        EXPECT_EQ(gEntryLog.instance[3], 7u);
        EXPECT_EQ(gEntryLog.reserved, 0u);
        if (c.accepts) {
            EXPECT_EQ(attached, reinterpret_cast<std::uintptr_t>(Base()));
            EXPECT_EQ(gEntryLog.calls, 1u);
            EXPECT_EQ(gEntryLog.instance[0], 7u) << "no detach while loaded";
            EXPECT_EQ(Call(Enter(plugin).first, "AB"), "QUI=");
            standin::UnloadPlugin(plugin);
        } else {
            EXPECT_NE(message.find("its entry refused to attach"), std::string::npos) << message;
            EXPECT_EQ(plugin.handle, nullptr);
        }
        EXPECT_EQ(gEntryLog.calls, 2u);
        EXPECT_NE(attached, 7u);
        EXPECT_EQ(gEntryLog.instance[0], attached) << "detached with the instance it attached";
    }
}

// On ARM64 the DLL holds neon, the kernel that Windows chooses on every
// core (base64/arm/KernelList.h): a kernel record in its read-only data
// whose name is "neon" and whose three functions lie in its code. Found by
// content, as the shipped DLL has no symbols. (This process's own choice,
// on Linux, depends on its core.) The name is printed for the log.
TEST_F(PeLoaderTest, TheDllHoldsTheNeonKernel) {
    ASSERT_NO_FATAL_FAILURE(Load(gDllPath));
    EXPECT_EQ(Call(Enter(plugin).first, std::string(48, '\0')), std::string(64, 'A'));
    const std::string neon("neon", 5);
    bool found = false;
    for (const Section& s : Sections(gDll)) {
        if ((s.flags & (kExecute | kWrite)) != 0 || (s.flags & kRead) == 0) continue;
        const unsigned char* begin = Base() + s.rva;
        const unsigned char* end = begin + s.virtualSize;
        for (const unsigned char* name = std::search(begin, end, neon.begin(), neon.end()); name != end && !found;
             name = std::search(name + 1, end, neon.begin(), neon.end())) {
            for (const unsigned char* p = begin; p + 32 <= end && !found; p += 8) {
                const void* words[4];
                std::memcpy(words, p, sizeof words);
                found = words[0] == name && InSection(words[1], ".text") && InSection(words[2], ".text") &&
                        InSection(words[3], ".text");
            }
        }
    }
    EXPECT_TRUE(found) << "a kernel record named neon";
    std::printf("kernel: neon\n");
}

// DLL names match without case, as Windows matches them.
TEST_F(PeLoaderTest, DllNamesMatchWithoutCase) {
    Bytes b = gDll;
    const Import import = Imports(b).at(0);
    ASSERT_EQ(import.dll, "msvcrt.dll");
    ReplaceIn(b, import.dllName, b.size(), "msvcrt.dll", "MSVCRT.DLL");
    ASSERT_NO_FATAL_FAILURE(Load(WriteTemp("upper.dll", b)));
    EXPECT_EQ(Call(Enter(plugin).first, "AB"), "QUI=");
}

TEST(PeLoaderClaims, ClaimsTheDosMagicOnly) {
    loadertest::ExpectClaims(peload::kPeLoader, {
        {{'M', 'Z', 0x90, 0}, true},                     // any PE file: one of another machine is refused by name
        {{'M', 'Z'}, true},
        {{0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, false},
        {{0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}, false},   // Mach-O
        {{'Z', 'M', 0x90, 0}, false},
        {{'M'}, false},                                  // too short to tell
        {{}, false},
    });
}

// The faults planted in copies of the file.
std::vector<Fault> Faults() {
    // Writes `value` (of `width` bytes) where `where` finds in the file.
    auto patch = [](std::function<std::size_t(const Bytes&)> where, std::uint64_t value, int width) {
        return [=](Bytes b) {
            Put(b, where(b), value, width);
            return b;
        };
    };
    auto directory = [](unsigned index, std::uint32_t rva, std::uint32_t size) {
        return [=](Bytes b) {
            Put32(b, DirectoryField(b, index), rva);
            Put32(b, DirectoryField(b, index) + 4, size);
            return b;
        };
    };
    auto truncate = [](std::function<std::size_t(const Bytes&)> size) {
        return [=](Bytes b) {
            b.resize(size(b));
            return b;
        };
    };
    auto section = [](const std::string& name, std::size_t field) {
        return [=](const Bytes& b) { return FindSection(b, name).header + field; };
    };
    auto at = [](std::size_t offset) { return [=](const Bytes&) { return offset; }; };
    // The COFF header's characteristics, with bits cleared and set.
    auto characteristics = [](std::uint16_t clear, std::uint16_t set) {
        return [=](Bytes b) {
            Put16(b, Coff(b) + 18, static_cast<std::uint16_t>((Get16(b, Coff(b) + 18) & ~clear) | set));
            return b;
        };
    };
    auto coff = [](std::size_t field) { return [=](const Bytes& b) { return Coff(b) + field; }; };
    auto optional = [](std::size_t field) { return [=](const Bytes& b) { return Optional(b) + field; }; };
    auto firstDir64 = [](const Bytes& b) {
        for (const Relocation& r : Relocations(b))
            if (r.type == 10) return r;
        throw std::runtime_error("no DIR64 relocation");
    };
    auto firstImport = [](const Bytes& b) { return Imports(b).at(0); };
    auto descriptor = [](std::size_t field) {
        return [=](const Bytes& b) { return Offset(b, DirectoryRva(b, kImports)) + field; };
    };
    auto exportTable = [](std::size_t Exports::*table) {
        return [=](const Bytes& b) { return FindExports(b).*table; };
    };
    const std::uint32_t rdata = FindSection(gDll, ".rdata").rva;
    const std::uint32_t text = FindSection(gDll, ".text").rva;
    const Relocation dir64 = firstDir64(gDll);  // the first block's first, so moving that block moves it
    const std::uint32_t inPage = dir64.rva & 0xFFF;
    const Import import = firstImport(gDll);
    // The last section with file bytes, which ends the part of the file that is loaded.
    Section last;
    for (const Section& s : Sections(gDll))
        if (s.rawOffset + s.rawSize > last.rawOffset + last.rawSize) last = s;
    // The field giving the RVA of the DLL's own name, a string inside the export directory.
    const std::size_t exportName = FindExports(gDll).directory + 12;

    return {
        {"relocation_type_highlow", [=](Bytes b) {
             Put16(b, dir64.entry, static_cast<std::uint16_t>(3 << 12 | inPage));
             return b;
         },
         LoadError::NotLoadable, "relocation type 3 at " + Hex(dir64.rva) + " is not one this loader applies"},
        {"relocation_outside_image", patch(at(Offset(gDll, DirectoryRva(gDll, kRelocations))), 0x7FFFF000, 4),
         LoadError::NotLoadable, "the relocation at " + Hex(0x7FFFF000 + inPage) + " lies outside the image"},
        {"relocation_in_code", patch(at(Offset(gDll, DirectoryRva(gDll, kRelocations))), text, 4),
         LoadError::NotLoadable, "the relocation at " + Hex(text + inPage) + " lies in code"},
        {"relocation_block_past_directory", patch(at(Offset(gDll, DirectoryRva(gDll, kRelocations)) + 4), 0x1000, 4),
         LoadError::NotLoadable, "the relocation block at " + Hex(DirectoryRva(gDll, kRelocations)) + " lies outside the base relocations"},
        {"relocation_block_too_short", patch(at(Offset(gDll, DirectoryRva(gDll, kRelocations)) + 4), 4, 4),
         LoadError::NotLoadable, "has size 0x4"},
        {"relocation_directory_outside_image", directory(kRelocations, 0x7FFFF000, 0x40),
         LoadError::NotLoadable, "the base relocation directory lies outside the image"},
        {"import_outside_list", [=](Bytes b) {
             ReplaceIn(b, import.name, b.size(), import.function + '\0', "mallok" + std::string(1, '\0'));
             return b;
         },
         LoadError::NotLoadable, "import msvcrt.dll!mallok is not one this loader knows"},
        {"import_by_ordinal", patch(at(import.lookup), 0x8000000000000007, 8),
         LoadError::NotLoadable, "import msvcrt.dll ordinal 7 is not by name"},
        {"import_from_unknown_dll", [=](Bytes b) {
             ReplaceIn(b, import.dllName, b.size(), "msvcrt.dll", "msvcrx.dll");
             return b;
         },
         LoadError::NotLoadable, "it imports from msvcrx.dll, a DLL this loader does not know"},
        {"import_address_in_code", patch(descriptor(16), text, 4), LoadError::NotLoadable,
         "the address of msvcrt.dll!" + import.function + " lies in code"},
        {"import_lookup_outside_image", patch(descriptor(0), 0x7FFFFFF0, 4),
         LoadError::NotLoadable, "the import lookup table of msvcrt.dll lies outside the image"},
        {"import_descriptors_unended", directory(kImports, DirectoryRva(gDll, kImports), 20),
         LoadError::NotLoadable, "import descriptor 1 lies outside the import directory"},
        {"truncated_dos_header", truncate([](const Bytes&) { return 32; }), LoadError::NotLoadable,
         "the DOS header lies outside the file"},
        {"truncated_pe_header", truncate([](const Bytes& b) { return Coff(b) + 8; }), LoadError::NotLoadable,
         "the COFF header lies outside the file"},
        {"truncated_half", truncate([](const Bytes& b) { return b.size() / 2; }), LoadError::NotLoadable,
         "lies outside the file"},
        {"truncated_last_section", truncate([=](const Bytes&) { return last.rawOffset + last.rawSize - 1; }),
         LoadError::NotLoadable, "section " + last.name + " lies outside the file"},
        {"section_outside_file", patch(section(".rdata", 20), 0x40000000, 4), LoadError::NotLoadable,
         "section .rdata lies outside the file"},
        {"section_outside_image", patch(section(last.name, 8), 0x01000000, 4), LoadError::NotLoadable,
         "section " + last.name + " lies outside the image"},
        {"sections_overlap", patch(section(".rdata", 12), text + 0x1000, 4), LoadError::NotLoadable,
         "section .rdata overlaps"},
        {"section_misaligned", patch(section(".rdata", 12), rdata + 0x200, 4), LoadError::NotLoadable,
         "section .rdata is not aligned"},
        {"writable_code", patch(section(".text", 36), 0xE0000020, 4), LoadError::NotLoadable,
         "section .text is writable and executable"},
        {"machine_i386", patch(coff(0), 0x14C, 2), LoadError::NotLoadable, "machine 0x14c, not ARM64"},
        {"machine_x86_64", patch(coff(0), 0x8664, 2), LoadError::NotLoadable, "machine 0x8664, not ARM64"},
        {"not_a_dll", characteristics(0x2000, 0), LoadError::NotLoadable, "it is not a DLL"},
        {"not_executable", characteristics(0x0002, 0), LoadError::NotLoadable, "it is not an executable image"},
        {"relocations_stripped", characteristics(0, 0x0001), LoadError::NotLoadable, "its relocations are stripped"},
        {"no_sections", patch(coff(2), 0, 2), LoadError::NotLoadable, "it has no sections"},
        {"pe32", patch(optional(0), 0x10B, 2), LoadError::NotLoadable, "optional header magic 0x10b is not PE32+"},
        {"no_pe_signature", patch([](const Bytes& b) { return Coff(b) - 1; }, 1, 1), LoadError::NotLoadable,
         "no PE signature at 0x"},
        {"pe_header_outside_file", patch(at(0x3C), 0x7FFFFFF0, 4), LoadError::NotLoadable,
         "the PE header lies outside the file"},
        {"fine_section_alignment", patch(optional(32), 0x200, 4), LoadError::NotLoadable,
         "section alignment 0x200 is not a multiple of this system's pages"},
        {"huge_image", patch(optional(56), 0x80000000, 4), LoadError::NotLoadable, "its image size is 0x80000000"},
        {"too_many_directories", patch(optional(108), 17, 4), LoadError::NotLoadable, "17 data directories"},
        {"tls_directory", directory(9, rdata, 0x28), LoadError::NotLoadable, "it has a TLS directory"},
        {"delay_imports", directory(13, rdata, 0x20), LoadError::NotLoadable, "it has a delay-import directory"},
        {"load_configuration", directory(10, rdata, 0x140), LoadError::NotLoadable,
         "it has a load configuration directory"},
        {"bound_imports", directory(11, rdata, 0x10), LoadError::NotLoadable, "it has a bound-import directory"},
        {"clr_header", directory(14, rdata, 0x48), LoadError::NotLoadable, "it has a CLR runtime header"},
        {"entry_not_in_code", patch(optional(16), rdata, 4), LoadError::NotLoadable,
         "the entry point at " + Hex(rdata) + " is not in an executable section"},
        {"export_renamed", [](Bytes b) {
             ReplaceIn(b, FindExports(b).directory, b.size(), "REALPluginMain", "REALPluginMaio");
             return b;
         },
         LoadError::NoEntry, "has no REALPluginMain export"},
        {"no_export_directory", directory(kExports, 0, 0), LoadError::NoEntry, "has no REALPluginMain export"},
        {"export_forwarded", [=](Bytes b) {
             Put32(b, FindExports(b).address, Get32(b, exportName));
             return b;
         },
         LoadError::NotLoadable, "the export REALPluginMain is forwarded to " + CString(gDll, Offset(gDll, Get32(gDll, exportName)))},
        {"export_not_in_code", patch(exportTable(&Exports::address), rdata, 4), LoadError::NotLoadable,
         "REALPluginMain at " + Hex(rdata) + " is not in an executable section"},
        {"export_index_past_table", patch(exportTable(&Exports::ordinal), 5, 2), LoadError::NotLoadable,
         "the export REALPluginMain has index 5, past its table"},
        {"export_names_outside_image", patch([](const Bytes& b) { return FindExports(b).directory + 32; }, 0x7FFFFFF0, 4),
         LoadError::NotLoadable, "the export name table lies outside the image"},
        // Not claimed, so the system's loader is asked, and fails.
        {"bad_magic", patch(at(1), 'X', 1), LoadError::NotLoadable, "ELF"},
    };
}

TEST_F(PeLoaderTest, PlantedFaultsAreRefusedByName) { ExpectFaultsRefused(gDll, Faults(), ".dll"); }

// Random bytes in the parts the loader reads before it runs anything (the
// headers' fields, the relocations, the import and export tables) must each
// give a load or a refusal, never a crash or a hang. The entry's RVA and the
// code sections' table entries are left alone: they choose which bytes the
// entry runs, and no loader can tell good code from bad.
TEST_F(PeLoaderTest, CorruptedHeadersAndTablesNeverCrash) {
    std::vector<std::size_t> places = {0, 1, 0x3C, 0x3D, 0x3E, 0x3F};  // the DOS header's fields read
    const std::size_t tableEnd = Optional(gDll) + Get16(gDll, Coff(gDll) + 16) + 40 * Sections(gDll).size();
    std::vector<bool> kept(tableEnd, false);
    std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(EntryField(gDll)), 4, true);
    for (const Section& s : Sections(gDll))
        if (s.flags & kExecute) std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(s.header), 40, true);
    for (std::size_t i = Coff(gDll) - 4; i < tableEnd; ++i)
        if (!kept[i]) places.push_back(i);
    auto addRange = [&](std::uint32_t rva, std::uint32_t size) {
        for (std::uint32_t i = 0; i < size; ++i) places.push_back(Offset(gDll, rva + i));
    };
    addRange(DirectoryRva(gDll, kRelocations), DirectorySize(gDll, kRelocations));
    addRange(DirectoryRva(gDll, kExports), DirectorySize(gDll, kExports));
    addRange(DirectoryRva(gDll, kImports), DirectorySize(gDll, kImports));
    for (const Import& import : Imports(gDll)) {
        for (std::size_t i = 0; i < 8; ++i) places.push_back(import.lookup + i);
        for (std::size_t i = 0; i <= import.function.size(); ++i) places.push_back(import.name + i);
    }
    ExpectCorruptionNeverCrashes(gDll, "corrupt.dll", [&](Bytes& planted, std::mt19937& rng) {
        planted[places[rng() % places.size()]] = static_cast<unsigned char>(rng());
    });
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](const std::string& path) {
        gDllPath = path;
        gDll = loadertest::ReadFile(gDllPath);
        if (gDll.size() < 0x40 || gDll[0] != 'M' || gDll[1] != 'Z' || Get32(gDll, 0x3C) + 24 > gDll.size() ||
            Get16(gDll, Coff(gDll)) != 0xAA64) {
            std::fprintf(stderr, "%s is not an ARM64 PE file\n", path.c_str());
            return false;
        }
        return true;
    };
    auto written = [] {
        std::vector<std::string> names = {"entry.dll", "upper.dll", "corrupt.dll"};
        for (const Fault& fault : Faults()) names.push_back(std::string(fault.name) + ".dll");
        return names;
    };
    return loadertest::Main(argc, argv, "DLL", "pe_loader_test", prepare, written);
}
