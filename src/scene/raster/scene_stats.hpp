// The scene's statistics arithmetic: the GPU memory estimate of its targets
// and mesh.
#pragma once

#include <cstdint>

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

}  // namespace qv::scene
