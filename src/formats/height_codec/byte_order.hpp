// Little-endian loads and stores of the codec's fixed-layout records. Callers
// check lengths first; these only move bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "foundation/util/le_bytes.hpp"

namespace qv::formats::height_codec::le {

inline std::uint16_t u16(const std::uint8_t* p) { return foundation::util::load_le<std::uint16_t>(p); }
inline std::uint32_t u32(const std::uint8_t* p) { return foundation::util::load_le<std::uint32_t>(p); }
inline std::uint64_t u64(const std::uint8_t* p) { return foundation::util::load_le<std::uint64_t>(p); }
inline std::int32_t i32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
inline float f32(const std::uint8_t* p) { return foundation::util::load_le_f32(p); }

inline void put_u16(std::uint8_t* p, std::uint16_t v) { foundation::util::store_le(p, v); }
inline void put_u32(std::uint8_t* p, std::uint32_t v) { foundation::util::store_le(p, v); }
inline void put_u64(std::uint8_t* p, std::uint64_t v) { foundation::util::store_le(p, v); }
inline void put_f32(std::uint8_t* p, float v) { foundation::util::store_le_f32(p, v); }

}  // namespace qv::formats::height_codec::le
