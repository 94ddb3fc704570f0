// The tests' loaders' shared parts: reading, reserving, protecting, the
// process's functions, the messages.
#include "tests/loader/LoaderSupport.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace loadsupport {

void Refuse(std::string why) { throw Refusal{std::move(why)}; }

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

Bytes Bytes::Part(std::uint64_t offset, std::uint64_t count, const std::string& what, const char* partWhere) const {
    if (offset > size || count > size - offset) Refuse(what + " lies outside " + where);
    return Bytes{data + offset, count, partWhere != nullptr ? partWhere : where};
}

std::uint64_t Bytes::Read(std::uint64_t offset, unsigned width, bool big, const std::string& what) const {
    const Bytes b = Part(offset, width, what);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = value << 8 | b.data[big ? i : width - 1 - i];
    return value;
}

std::uint16_t Bytes::U16(std::uint64_t offset, const std::string& what) const {
    return static_cast<std::uint16_t>(Read(offset, 2, false, what));
}

std::uint32_t Bytes::U32(std::uint64_t offset, const std::string& what) const {
    return static_cast<std::uint32_t>(Read(offset, 4, false, what));
}

std::uint64_t Bytes::U64(std::uint64_t offset, const std::string& what) const { return Read(offset, 8, false, what); }

std::uint32_t Bytes::BigU32(std::uint64_t offset, const std::string& what) const {
    return static_cast<std::uint32_t>(Read(offset, 4, true, what));
}

std::string Bytes::Name(std::uint64_t offset, std::uint64_t width) const {
    const Bytes b = Part(offset, width, "a name");
    std::uint64_t length = 0;
    while (length < width && b.data[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(b.data), length);
}

std::string Bytes::CString(std::uint64_t offset, const std::string& what) const {
    const Bytes rest = Part(offset, 0, what);
    const void* end = std::memchr(rest.data, 0, static_cast<std::size_t>(size - offset));
    if (end == nullptr) Refuse(what + " runs past the end of " + where);
    return std::string(reinterpret_cast<const char*>(rest.data),
                       static_cast<std::size_t>(static_cast<const unsigned char*>(end) - rest.data));
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Refuse("cannot be read");
    std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), (std::istreambuf_iterator<char>()));
    if (in.bad()) Refuse("cannot be read");
    return bytes;
}

std::uint64_t PageSize() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

Reservation::~Reservation() {
    if (base != nullptr) munmap(base, size);
}

void Reservation::Reserve(std::uint64_t bytes) {
    const std::uint64_t length = RoundUp(bytes, PageSize());
    void* address = mmap(nullptr, static_cast<std::size_t>(length), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) Refuse("cannot reserve " + std::to_string(length) + " bytes");
    base = static_cast<unsigned char*>(address);
    size = static_cast<std::size_t>(length);
}

namespace {

// The pages holding [begin, begin + length), as mprotect takes them.
std::pair<void*, std::size_t> Pages(unsigned char* begin, std::uint64_t length) {
    const std::uint64_t page = PageSize();
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = address / page * page;
    return {reinterpret_cast<void*>(first), static_cast<std::size_t>(RoundUp(address + length, page) - first)};
}

}  // namespace

void Reservation::MakeWritable(unsigned char* begin, std::uint64_t length, const std::string& what) const {
    const auto [pages, count] = Pages(begin, length);
    if (mprotect(pages, count, PROT_READ | PROT_WRITE) != 0) Refuse("cannot map " + what);
}

void Reservation::Protect(unsigned char* begin, std::uint64_t length, int protection, const std::string& what) const {
    if ((protection & PROT_EXEC) != 0)  // while the bytes are still readable
        __builtin___clear_cache(reinterpret_cast<char*>(begin), reinterpret_cast<char*>(begin + length));
    const auto [pages, count] = Pages(begin, length);
    if (mprotect(pages, count, protection) != 0) Refuse("cannot protect " + what);
}

void* ProcessFunction(const std::string& name) {
    struct Function {
        const char* name;
        void* address;
    };
    static const Function functions[] = {
        {"malloc", reinterpret_cast<void*>(&::malloc)},
        {"free", reinterpret_cast<void*>(&::free)},
        {"memcpy", reinterpret_cast<void*>(&::memcpy)},
        {"memmove", reinterpret_cast<void*>(&::memmove)},
        {"memset", reinterpret_cast<void*>(&::memset)},
        {"bzero", reinterpret_cast<void*>(&::bzero)},
    };
    for (const Function& function : functions)
        if (name == function.name) return function.address;
    return nullptr;
}

standin::LoadError NotLoadable(const std::string& path, const std::string& why, std::string& message) {
    message = "'" + path + "' is not a loadable library (" + why + ")";
    return standin::LoadError::NotLoadable;
}

standin::LoadError NoEntry(const std::string& path, std::string& message) {
    message = "'" + path + "' has no REALPluginMain export";
    return standin::LoadError::NoEntry;
}

}  // namespace loadsupport
