// Byte strings for the range tests: a recognisable pattern, so that a range
// from the wrong place never compares equal, and slices of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::geo::cog::testing {

inline std::vector<std::uint8_t> patterned_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 256 + 7) & 0xFF);
    return bytes;
}

inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                                       std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

}  // namespace qv::geo::cog::testing
