// What the tests' loaders share: the refusal that ends a load, a
// bounds-checked reader of the file's bytes, the reservation an image is
// mapped into, the process's functions that imports bind to, and the
// messages a failed load gives. It knows no library format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/StandInHost.h"

namespace loadsupport {

// Thrown by every check a file fails; `why` names what and where.
struct Refusal {
    std::string why;
};

[[noreturn]] void Refuse(std::string why);

// "0x1f": for offsets, addresses and numbers the formats give in hex.
std::string Hex(std::uint64_t value);

// A run of bytes that refuses every read past its end; `where` names it.
struct Bytes {
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    const char* where = "the file";

    // The `count` bytes at `offset`, named `partWhere` (else as this run).
    Bytes Part(std::uint64_t offset, std::uint64_t count, const std::string& what,
               const char* partWhere = nullptr) const;
    std::uint64_t Read(std::uint64_t offset, unsigned width, bool big, const std::string& what) const;
    std::uint16_t U16(std::uint64_t offset, const std::string& what) const;
    std::uint32_t U32(std::uint64_t offset, const std::string& what) const;
    std::uint64_t U64(std::uint64_t offset, const std::string& what) const;
    std::uint32_t BigU32(std::uint64_t offset, const std::string& what) const;
    // A fixed-width name field, up to its first zero.
    std::string Name(std::uint64_t offset, std::uint64_t width) const;
    // The zero-terminated text at `offset`, whose zero must lie inside.
    std::string CString(std::uint64_t offset, const std::string& what) const;
};

// The whole file, or a refusal if it cannot be read.
std::vector<unsigned char> ReadFile(const std::string& path);

std::uint64_t PageSize();
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step);

// Address space reserved for one image: no access until a part is made
// writable, unmapped with the object.
struct Reservation {
    unsigned char* base = nullptr;
    std::size_t size = 0;

    Reservation() = default;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation();

    // Reserves `bytes` (rounded up to pages) anywhere.
    void Reserve(std::uint64_t bytes);
    // Makes [begin, begin + length), rounded out to pages, readable and writable.
    void MakeWritable(unsigned char* begin, std::uint64_t length, const std::string& what) const;
    // Gives [begin, begin + length), rounded out to pages, `protection`
    // (PROT_* bits); code is first made visible to the instruction cache.
    void Protect(unsigned char* begin, std::uint64_t length, int protection, const std::string& what) const;
};

// This process's function of the C library for `name` (malloc, free, memcpy,
// memmove, memset, bzero), or null for any other name.
void* ProcessFunction(const std::string& name);

// A load's failure, in the words the stand-in host uses for the system's
// loader; `message` gets the text, the result is the error.
standin::LoadError NotLoadable(const std::string& path, const std::string& why, std::string& message);
standin::LoadError NoEntry(const std::string& path, std::string& message);

}  // namespace loadsupport
