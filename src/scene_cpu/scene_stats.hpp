// The scene's statistics arithmetic: the GPU memory estimate of its targets
// and mesh, and the row sizes of its colour readback.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::scene {

struct MemoryInputs {
    std::uint32_t width = 0, height = 0;
    std::uint32_t sample_count = 1;
    bool depth_target = false;
    std::uint32_t ao_width = 0, ao_height = 0;
    std::uint32_t grid = 2;
};

// Colour 4 and normal 8 bytes a pixel, their multisampled copies and the
// depth target per sample, two 4-byte ambient-occlusion textures, 16 bytes a
// vertex and 24 bytes a grid cell of indices. Heights, the colour table and
// effect renderers are not counted.
std::uint64_t memory_estimate_bytes(const MemoryInputs& in) noexcept;
double bytes_to_mib(std::uint64_t bytes) noexcept;

struct ReadbackRows {
    std::uint32_t unpadded = 0;  // width * 4
    std::uint32_t padded = 0;    // rounded up to 256 for texture copies
};
// None when the padded row would not fit 32 bits.
std::optional<ReadbackRows> readback_rows(std::uint32_t width) noexcept;

}  // namespace qv::scene
