// Little-endian byte order for the fixed-layout records of a seal.
#pragma once

#include <cstdint>

namespace qv::repro::provenance {

inline void put_u32_le(std::uint8_t* out, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace qv::repro::provenance
