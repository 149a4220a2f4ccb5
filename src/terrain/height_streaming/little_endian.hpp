// Words written into GPU upload bytes: WebGPU buffers and textures hold
// little-endian values whatever the host's order.
#pragma once

#include <cstdint>

namespace qv::terrain::height_streaming {

inline void put_le_u32(std::uint8_t* out, std::uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace qv::terrain::height_streaming
