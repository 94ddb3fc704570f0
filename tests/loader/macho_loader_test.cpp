// The Mach-O loader on the plug-in's real dylib: the file loads and its entry
// runs against the stand-in host, the imports land on this process's
// functions, and every fault planted in a copy of its bytes is refused with
// the right error and a message naming it. The file is read here apart from
// the loader, so that the two do not share a mistake.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base64/Kernels.h"
#include "host/StandInHost.h"
#include "tests/loader/LoaderTestSupport.h"
#include "tests/loader/MachOLoader.h"

namespace {

using loadertest::Bytes;
using loadertest::Fault;
using loadertest::Get32;
using loadertest::Get64;
using loadertest::Put32;
using loadertest::WriteTemp;
using standin::LoadError;

std::string gDylibPath;  // from the command line
Bytes gSlice;            // this CPU's slice of it, as a thin file

constexpr std::uint32_t kCpuX86_64 = 0x01000007;
constexpr std::uint32_t kCpuArm64 = 0x0100000C;
constexpr std::uint32_t kCpuPowerPC64 = 0x01000012;
#if defined(__x86_64__)
constexpr std::uint32_t kCpu = kCpuX86_64, kOtherCpu = kCpuArm64;
#else
constexpr std::uint32_t kCpu = kCpuArm64, kOtherCpu = kCpuX86_64;
#endif

std::uint32_t GetBig32(const Bytes& b, std::size_t at) { return __builtin_bswap32(Get32(b, at)); }
void PutBig32(Bytes& b, std::size_t at, std::uint32_t v) { Put32(b, at, __builtin_bswap32(v)); }
void PutBig64(Bytes& b, std::size_t at, std::uint64_t v) {
    PutBig32(b, at, static_cast<std::uint32_t>(v >> 32));
    PutBig32(b, at + 4, static_cast<std::uint32_t>(v));
}

// This CPU's slice of a thin or universal (32-bit entries) file.
Bytes ThisCpuSlice(const Bytes& file) {
    if (GetBig32(file, 0) != 0xCAFEBABE) return file;
    for (std::size_t i = 0; i < GetBig32(file, 4); ++i) {
        const std::size_t at = 8 + 20 * i;
        if (GetBig32(file, at) != kCpu) continue;
        const std::size_t offset = GetBig32(file, at + 8), size = GetBig32(file, at + 12);
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                     file.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return {};
}

// The offset of the first load command `cmd` in a thin file.
std::size_t Command(const Bytes& slice, std::uint32_t cmd) {
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < Get32(slice, 16); ++i, at += Get32(slice, at + 4))
        if (Get32(slice, at) == cmd) return at;
    throw std::runtime_error("no load command " + std::to_string(cmd));
}

// A 16-byte name field, up to its first zero.
std::string Name(const Bytes& b, std::size_t at) {
    const char* text = reinterpret_cast<const char*>(&b.at(at));
    return std::string(text, strnlen(text, 16));
}

struct Section {
    std::size_t header = 0;  // where its section header is in the file
    std::uint64_t addr = 0, size = 0;
};

Section FindSection(const Bytes& slice, const std::string& segment, const std::string& name) {
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < Get32(slice, 16); ++i, at += Get32(slice, at + 4)) {
        if (Get32(slice, at) != 0x19) continue;
        for (std::size_t s = 0; s < Get32(slice, at + 64); ++s) {
            const std::size_t h = at + 72 + 80 * s;
            if (Name(slice, h + 16) == segment && Name(slice, h) == name)
                return {h, Get64(slice, h + 32), Get64(slice, h + 40)};
        }
    }
    throw std::runtime_error("no section " + segment + "," + name);
}

// One of the tables LC_DYLD_INFO_ONLY places: 0 rebase, 1 bind, 2 weak bind,
// 3 lazy bind, 4 exports. Gives where its offset and size fields are.
std::size_t DyldInfoField(const Bytes& slice, int table) {
    return Command(slice, 0x80000022) + 8 + 8 * static_cast<std::size_t>(table);
}

std::size_t Skip(const Bytes& b, std::size_t at) {  // past one uleb or sleb
    while (b.at(at) & 0x80) ++at;
    return at + 1;
}

// The offset of the first opcode of kind `kind` (its high nibble) in the
// rebase (`bind` false) or bind stream at [begin, end), stepping over each
// opcode's operands.
std::size_t FindOpcode(const Bytes& b, std::size_t begin, std::size_t end, unsigned kind, bool bind) {
    for (std::size_t at = begin; at < end;) {
        const unsigned op = b[at] & 0xF0u;
        if (op == kind) return at;
        ++at;
        if (bind) {
            if (op == 0x40) at += std::strlen(reinterpret_cast<const char*>(&b[at])) + 1;
            if (op == 0x20 || op == 0x60 || op == 0x70 || op == 0x80 || op == 0xA0) at = Skip(b, at);
            if (op == 0xC0) at = Skip(b, Skip(b, at));
        } else {
            if (op == 0x20 || op == 0x30 || op == 0x60 || op == 0x70) at = Skip(b, at);
            if (op == 0x80) at = Skip(b, Skip(b, at));
        }
    }
    throw std::runtime_error("no opcode " + std::to_string(kind));
}

std::size_t FindOpcodeIn(const Bytes& slice, int table, unsigned kind) {
    const std::size_t field = DyldInfoField(slice, table);
    const std::size_t begin = Get32(slice, field);
    return FindOpcode(slice, begin, begin + Get32(slice, field + 4), kind, table != 0);
}

// Replaces the first `from` in the table whose offset and size stand at `field`.
void ReplaceIn(Bytes& slice, std::size_t field, const std::string& from, const std::string& to) {
    const std::size_t begin = Get32(slice, field);
    loadertest::ReplaceIn(slice, begin, begin + Get32(slice, field + 4), from, to);
}

// A universal file of `slice` with two entries: one for the other CPU, then
// one of type `cpu`; `wide` gives 64-bit entries, `extra` lengthens the
// second entry past the bytes there are.
Bytes Universal(const Bytes& slice, std::uint32_t cpu, bool wide, std::uint64_t extra = 0) {
    constexpr std::size_t kSliceAt = 4096;
    Bytes file(kSliceAt, 0);
    PutBig32(file, 0, wide ? 0xCAFEBABF : 0xCAFEBABE);
    PutBig32(file, 4, 2);
    const std::uint32_t cpus[] = {kOtherCpu, cpu};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = 8 + i * (wide ? 32 : 20);
        PutBig32(file, at, cpus[i]);
        const std::uint64_t size = slice.size() + (i == 1 ? extra : 0);
        if (wide) {
            PutBig64(file, at + 8, kSliceAt);
            PutBig64(file, at + 16, size);
            PutBig32(file, at + 24, 12);
        } else {
            PutBig32(file, at + 8, kSliceAt);
            PutBig32(file, at + 12, static_cast<std::uint32_t>(size));
            PutBig32(file, at + 16, 12);
        }
    }
    file.insert(file.end(), slice.begin(), slice.end());
    return file;
}

const char* CpuName(std::uint32_t cpu) { return cpu == kCpuX86_64 ? "x86_64" : "arm64"; }

class MachOLoaderTest : public loadertest::LoaderTest {
protected:
    MachOLoaderTest() : LoaderTest(machoload::kMachOLoader) {}
};

TEST_F(MachOLoaderTest, TheDylibLoadsAndItsEntryRegistersWorkingMethods) {
    Load(gDylibPath);
    const auto* base = static_cast<const unsigned char*>(machoload::ImageBase(plugin));
    const auto* entry = reinterpret_cast<const unsigned char*>(plugin.entry);
    EXPECT_TRUE(entry > base && entry < base + machoload::ImageSize(plugin)) << "the entry lies in the image";
    EXPECT_EQ(Get32(Bytes(base, base + 8), 4), kCpu) << "the image starts with this CPU's header";

    const auto [encode, decode] = Enter(plugin);
    for (const MethodBody body : {encode, decode}) {
        // The bodies come from rebased records, so they too lie in the image.
        const auto* address = reinterpret_cast<const unsigned char*>(body);
        ASSERT_TRUE(address > base && address < base + machoload::ImageSize(plugin));
    }
    ExpectRegisteredMethodsWork(encode, decode);
}

// Every pointer slot of the lazy and non-lazy sections holds one of this
// process's functions, never the stub helper inside the image; the one for
// dyld_stub_binder traps with a message.
TEST_F(MachOLoaderTest, ImportsAreBoundAtLoadToThisProcessesFunctions) {
    Load(gDylibPath);
    const auto* base = static_cast<const unsigned char*>(machoload::ImageBase(plugin));
    const std::vector<const void*> known = {
        reinterpret_cast<const void*>(&::malloc), reinterpret_cast<const void*>(&::free),
        reinterpret_cast<const void*>(&::memcpy), reinterpret_cast<const void*>(&::memmove),
        reinterpret_cast<const void*>(&::memset), reinterpret_cast<const void*>(&::bzero)};
    const Section lazy = FindSection(gSlice, "__DATA", "__la_symbol_ptr");
    ASSERT_GT(lazy.size, 0u);
    for (std::uint64_t at = 0; at < lazy.size; at += 8) {
        const void* target;
        std::memcpy(&target, base + lazy.addr + at, sizeof target);
        EXPECT_NE(std::find(known.begin(), known.end(), target), known.end()) << "lazy slot " << at / 8;
    }
    const char* gotSegment = kCpu == kCpuArm64 ? "__DATA_CONST" : "__DATA";
    const Section got = FindSection(gSlice, gotSegment, "__got");
    void (*binder)();
    std::memcpy(&binder, base + got.addr, sizeof binder);
    const auto* address = reinterpret_cast<const unsigned char*>(binder);
    EXPECT_FALSE(address >= base && address < base + machoload::ImageSize(plugin));
    EXPECT_DEATH(binder(), "dyld_stub_binder was called");
}

// Each load maps a fresh image, with the library's state empty; images
// loaded side by side, their entries apart, do not share it, and one
// outlives the other.
TEST_F(MachOLoaderTest, EachLoadIsAFreshImage) {
    ExpectEachLoadFresh(gDylibPath, [](const standin::Plugin& second, const standin::Plugin& first) {
        EXPECT_NE(second.entry, first.entry);
    });
}

// The slice wrapped as the second entry of a universal file, with 32- and
// 64-bit entries, is found and runs.
TEST_F(MachOLoaderTest, UniversalFilesGiveThisCpusSlice) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "FAT_MAGIC_64" : "FAT_MAGIC");
        Load(WriteTemp(wide ? "universal64.dylib" : "universal.dylib", Universal(gSlice, kCpu, wide)));
        EXPECT_EQ(Call(Enter(plugin).first, "AB"), "QUI=");
        standin::UnloadPlugin(plugin);
    }
}

// The slice chooses the kernel that this process's own codec chooses on
// x86-64: its CPU word, set by the first call, is this process's word (the
// one that gives avx512 where the CPU has it). On arm64 it has neon_tables,
// the kernel of Apple's cores, first in the slice's list whatever the core
// (KernelList.h). The name is printed for the log.
TEST_F(MachOLoaderTest, TheSliceChoosesThisCpusKernel) {
    Load(gDylibPath);
    const MethodBody encode = Enter(plugin).first;
#if defined(BASE64_HAVE_X86_KERNELS)
    auto* word = static_cast<const std::uint32_t*>(machoload::SymbolAddress(plugin, "__ZN9base64x8612gCpuFeaturesE"));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0u) << "checked before any call";
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    EXPECT_EQ(*word, 0u) << "checked for a call too short for any kernel";
    // Long enough for a kernel: the first such call checks.
    EXPECT_EQ(Call(encode, std::string(48, '\0')), std::string(64, 'A'));
    EXPECT_EQ(*word, base64x86::CpuFeatures());
    const char* name = base64x86::CpuHasAvx512(*word) ? "avx512"
                       : base64x86::CpuHasAvx2(*word) ? "avx2"
                       : base64x86::CpuHasSsse3(*word) ? "ssse3"
                                                        : "portable";
    EXPECT_STREQ(name, Base64ChooseKernel().name);
#else
    EXPECT_EQ(Call(encode, std::string(48, '\0')), std::string(64, 'A'));
    EXPECT_NE(machoload::SymbolAddress(plugin, "_kBase64NeonTablesKernel"), nullptr);
    const char* name = "neon_tables";
#endif
    std::printf("kernel: %s\n", name);
}

TEST(MachOLoaderClaims, ClaimsMachOMagicsOnly) {
    loadertest::ExpectClaims(machoload::kMachOLoader, {
        {{0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}, true},   // 64-bit, little-endian
        {{0xCE, 0xFA, 0xED, 0xFE}, true},               // 32-bit: claimed, to be refused by name
        {{0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2}, true},   // universal
        {{0xCA, 0xFE, 0xBA, 0xBF, 0, 0, 0, 2}, true},   // universal, 64-bit entries
        {{0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, false},
        {{'M', 'Z', 0x90, 0}, false},
        {{0xCF, 0xFA, 0xED}, false},                    // too short to tell
        {{}, false},
    });
}

// The faults planted in copies of the slice.
std::vector<Fault> Faults() {
    const std::string cpu = CpuName(kCpu);
    auto patch32 = [](std::function<std::size_t(const Bytes&)> where, std::uint32_t value) {
        return [=](Bytes b) {
            Put32(b, where(b), value);
            return b;
        };
    };
    auto patchByte = [](std::function<std::size_t(const Bytes&)> where, unsigned char value) {
        return [=](Bytes b) {
            b.at(where(b)) = value;
            return b;
        };
    };
    // In a table of LC_DYLD_INFO_ONLY, or (-1) the string table.
    auto replace = [](int table, std::string from, std::string to) {
        return [=](Bytes b) {
            ReplaceIn(b, table < 0 ? Command(b, 0x02) + 16 : DyldInfoField(b, table), from, to);
            return b;
        };
    };
    auto truncate = [](std::function<std::size_t(std::size_t)> size) {
        return [=](Bytes b) {
            b.resize(size(b.size()));
            return b;
        };
    };
    auto uuid = [](const Bytes& b) { return Command(b, 0x1B); };
    auto dylib = [](const Bytes& b) { return Command(b, 0x0C); };
    auto dataSection = [](const Bytes& b) { return FindSection(b, "__DATA", "__data").header + 64; };
    // A field of the segment command `name`.
    auto segment = [](const std::string& name, std::size_t field) {
        return [=](const Bytes& b) {
            std::size_t at = 32;
            for (std::uint32_t i = 0; i < Get32(b, 16); ++i, at += Get32(b, at + 4))
                if (Get32(b, at) == 0x19 && Name(b, at + 8) == name)
                    return at + field;
            throw std::runtime_error("no segment " + name);
        };
    };
    // The export trie's one terminal: the node the "_REALPluginMain" edge leads to.
    auto exportFlags = [](const Bytes& b) {
        const std::size_t trie = Get32(b, DyldInfoField(b, 4));
        const std::string edge = "_REALPluginMain";
        const auto from = b.begin() + static_cast<std::ptrdiff_t>(trie);
        const auto found = std::search(from, b.end(), edge.begin(), edge.end());
        const std::size_t child = static_cast<std::size_t>(found - b.begin()) + edge.size() + 1;
        return trie + b.at(child) + 1;  // past the one-byte terminal size
    };

    return {
        {"lazy_import_outside_stub", replace(3, std::string("_malloc\0", 8), std::string("_mallok\0", 8)),
         LoadError::NotLoadable, "import _mallok is not in libSystem's stub"},
        {"undefined_symbol_outside_stub", replace(-1, std::string("_malloc\0", 8), std::string("_mallok\0", 8)),
         LoadError::NotLoadable, "undefined symbol _mallok is not in libSystem's stub"},
        {"import_outside_stub", replace(1, "dyld_stub_binder", "dyld_stub_bindex"), LoadError::NotLoadable,
         "import dyld_stub_bindex is not in libSystem's stub"},
        {"bind_outside_segments", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 1, 0x70); }, 0x7F),
         LoadError::NotLoadable, "bind of dyld_stub_binder at segment 15 offset 0x0 is outside the writable segments"},
        {"lazy_bind_into_text", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 3, 0x70); }, 0x70),
         LoadError::NotLoadable, "at segment 0 offset"},
        {"rebase_into_text", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 0, 0x20); }, 0x20),
         LoadError::NotLoadable, "a rebase at segment 0 offset"},
        {"rebase_outside_segments", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 0, 0x20); }, 0x2E),
         LoadError::NotLoadable, "a rebase at segment 14 offset"},
        {"rebase_not_pointer", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 0, 0x10); }, 0x12),
         LoadError::NotLoadable, "rebase type 2 is not a pointer"},
        {"bind_other_library", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 1, 0x10); }, 0x12),
         LoadError::NotLoadable, "bind of dyld_stub_binder names library 2"},
        {"weak_import", patchByte([](const Bytes& b) { return FindOpcodeIn(b, 1, 0x40); }, 0x41),
         LoadError::NotLoadable, "import dyld_stub_binder is weak"},
        {"weak_binds", [](Bytes b) {
             Put32(b, DyldInfoField(b, 2), Get32(b, DyldInfoField(b, 1)));
             Put32(b, DyldInfoField(b, 2) + 4, Get32(b, DyldInfoField(b, 1) + 4));
             return b;
         },
         LoadError::NotLoadable, "weak binds"},
        {"truncated_header", truncate([](std::size_t) { return 16; }), LoadError::NotLoadable, "outside the file"},
        {"truncated_commands", truncate([](std::size_t) { return 200; }), LoadError::NotLoadable, "outside the file"},
        {"truncated_half", truncate([](std::size_t n) { return n / 2; }), LoadError::NotLoadable, "outside the file"},
        {"truncated_last_byte", truncate([](std::size_t n) { return n - 1; }),
         LoadError::NotLoadable, "outside the file"},
        {"segment_outside_file", patch32(segment("__DATA", 40), 0x40000000), LoadError::NotLoadable,
         "segment __DATA lies outside the file"},
        {"unknown_required_command", patch32(uuid, 0x80000099), LoadError::NotLoadable,
         "unknown load command 0x80000099 that must be understood"},
        {"chained_fixups", patch32(uuid, 0x80000034),
         LoadError::NotLoadable, "LC_DYLD_CHAINED_FIXUPS is not supported"},
        {"segment_32", patch32(uuid, 0x01), LoadError::NotLoadable, "LC_SEGMENT is not supported"},
        {"weak_dylib", patch32(dylib, 0x80000018), LoadError::NotLoadable, "LC_LOAD_WEAK_DYLIB is not supported"},
        {"other_library", [](Bytes b) {
             const std::size_t name = Command(b, 0x0C) + Get32(b, Command(b, 0x0C) + 8);
             b.at(name + std::strlen("/usr/lib/libSystem.")) = 'C';
             return b;
         },
         LoadError::NotLoadable, "needs /usr/lib/libSystem.C.dylib"},
        {"initializers", patch32(dataSection, 0x09),
         LoadError::NotLoadable, "section __DATA,__data holds initializers"},
        {"thread_locals", patch32(dataSection, 0x13), LoadError::NotLoadable,
         "section __DATA,__data holds thread-local variables"},
        {"writable_code", patch32(segment("__DATA", 60), 7), LoadError::NotLoadable,
         "segment __DATA is writable and executable"},
        {"mach_o_32", patch32([](const Bytes&) { return 0; }, 0xFEEDFACE), LoadError::NotLoadable,
         "a 32-bit Mach-O file"},
        {"not_a_dylib", patch32([](const Bytes&) { return 12; }, 8),
         LoadError::NotLoadable, "file type 8 is not a dylib"},
        {"thin_other_cpu", patch32([](const Bytes&) { return 4; }, kCpuPowerPC64), LoadError::NotLoadable,
         "no slice for " + cpu},
        {"universal_without_slice", [](Bytes b) { return Universal(b, kCpuPowerPC64, false); }, LoadError::NotLoadable,
         "no slice for " + cpu},
        {"universal_slice_past_end", [](Bytes b) { return Universal(b, kCpu, false, 4096); }, LoadError::NotLoadable,
         "the " + cpu + " slice lies outside the file"},
        {"export_renamed", replace(4, "_REALPluginMain", "_REALPluginMaio"), LoadError::NoEntry,
         "has no REALPluginMain export"},
        {"export_reexported", patchByte(exportFlags, 0x08), LoadError::NotLoadable,
         "export _REALPluginMain is a re-export"},
        {"export_resolver", patchByte(exportFlags, 0x10),
         LoadError::NotLoadable, "export _REALPluginMain has a resolver"},
        // Not claimed, so the system's loader is asked, and fails.
        {"bad_magic", patchByte([](const Bytes&) { return 0; }, 0x00), LoadError::NotLoadable, "ELF"},
    };
}

TEST_F(MachOLoaderTest, PlantedFaultsAreRefusedByName) { ExpectFaultsRefused(gSlice, Faults(), ".dylib"); }

// Random bytes in the parts the loader reads before it runs anything (the
// header, the load commands, the fixup streams and the trie) must each give a
// load or a refusal, never a crash or a hang.
TEST_F(MachOLoaderTest, CorruptedHeadersAndTablesNeverCrash) {
    const std::size_t commandsEnd = 32 + Get32(gSlice, 20);
    const std::size_t tablesBegin = Get32(gSlice, DyldInfoField(gSlice, 0));
    const std::size_t tablesEnd = Get32(gSlice, DyldInfoField(gSlice, 4)) + Get32(gSlice, DyldInfoField(gSlice, 4) + 4);
    ExpectCorruptionNeverCrashes(gSlice, "corrupt.dylib", [=](Bytes& planted, std::mt19937& rng) {
        const bool inCommands = rng() % 2 == 0;
        const std::size_t at = inCommands ? rng() % commandsEnd : tablesBegin + rng() % (tablesEnd - tablesBegin);
        planted[at] = static_cast<unsigned char>(rng());
    });
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](const std::string& path) {
        gDylibPath = path;
        gSlice = ThisCpuSlice(loadertest::ReadFile(gDylibPath));
        if (gSlice.size() < 32 || Get32(gSlice, 4) != kCpu) {
            std::fprintf(stderr, "%s has no %s slice\n", path.c_str(), CpuName(kCpu));
            return false;
        }
        return true;
    };
    auto written = [] {
        std::vector<std::string> names = {"universal.dylib", "universal64.dylib", "corrupt.dylib"};
        for (const Fault& fault : Faults()) names.push_back(std::string(fault.name) + ".dylib");
        return names;
    };
    return loadertest::Main(argc, argv, "DYLIB", "macho_loader_test", prepare, written);
}
