// Little-endian loads and stores of the codec's fixed-layout records. Callers
// check lengths first; these only move bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::height_codec::le {

// The bytes are promoted to int before the shift, hence the cast back; 34 12 reads as 0x1234.
inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned first, so a top byte of 0x80 or more never shifts into the sign
// of an int.
inline std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t u64(const std::uint8_t* p) { return std::uint64_t{u32(p)} | (std::uint64_t{u32(p + 4)} << 32); }
// Keeps the two's complement bits: FF FF FF FF reads as -1.
inline std::int32_t i32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
// Reinterprets the bits instead of converting the number: 00 00 80 3F reads as 1.0f.
inline float f32(const std::uint8_t* p) { return std::bit_cast<float>(u32(p)); }

inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Low word first, mirroring u64().
inline void put_u64(std::uint8_t* p, std::uint64_t v) {
    put_u32(p, static_cast<std::uint32_t>(v));
    put_u32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void put_f32(std::uint8_t* p, float v) { put_u32(p, std::bit_cast<std::uint32_t>(v)); }

}  // namespace qv::height_codec::le
