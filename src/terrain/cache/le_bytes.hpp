// Little-endian integers and floats in byte strings, the byte order of every
// record and blob of the terrain cache, in the names its records use.
// Readers check a blob's length before reading its fields; a field that
// still runs past the end reads as 0 rather than past the bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/util/le_bytes.hpp"

namespace qv::terrain::cache {

inline void append_le_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { foundation::util::append_le(out, v); }

inline void append_le_u64(std::vector<std::uint8_t>& out, std::uint64_t v) { foundation::util::append_le(out, v); }

inline std::uint32_t f32_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

inline void append_le_f32(std::vector<std::uint8_t>& out, float value) { append_le_u32(out, f32_bits(value)); }

inline std::uint16_t read_le_u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return foundation::util::read_le<std::uint16_t>(bytes, at).value_or(0);
}

inline std::uint32_t read_le_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return foundation::util::read_le<std::uint32_t>(bytes, at).value_or(0);
}

inline std::uint64_t read_le_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return foundation::util::read_le<std::uint64_t>(bytes, at).value_or(0);
}

}  // namespace qv::terrain::cache
