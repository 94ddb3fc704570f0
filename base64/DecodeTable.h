// The digit values of the 256 byte values, built at compile time from the
// alphabet's ranges: read-only, shared by every call and thread.
#pragma once

#include <array>
#include <cstdint>

using DecodeTableArray = std::array<std::int16_t, 256>;

consteval DecodeTableArray MakeDecodeTable() {
    DecodeTableArray table{};
    for (auto& entry : table) entry = -1;
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(c - '0' + 52);
    table['+'] = 62;
    table['/'] = 63;
    return table;
}

// Negative for every byte that is not a digit, "=" included.
inline constexpr DecodeTableArray kDecodeTable = MakeDecodeTable();
