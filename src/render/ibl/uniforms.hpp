// The 48-byte uniform block every IBL compute kernel reads at group 0,
// binding 0 (WGSL PrefilterUniforms); the host keeps the same block and
// writes it whole.
#pragma once

#include <cstdint>

namespace qv::render::ibl {

struct PrefilterUniforms {
    std::uint32_t env_size = 0;      // edge of the cube level being written
    std::uint32_t src_width = 0;     // equirectangular source
    std::uint32_t src_height = 0;
    std::uint32_t face_count = 6;
    std::uint32_t mip_level = 0;
    std::uint32_t max_mip_levels = 0;  // clamps the environment sampling level
    std::uint32_t sample_count = 1024;
    std::uint32_t brdf_size = 512;
    float roughness = 0.0f;
    float intensity = 1.0f;  // carried; no kernel reads it
    float pad0 = 0.0f;
    float pad1 = 0.0f;
};
static_assert(sizeof(PrefilterUniforms) == 48, "the block must match the WGSL layout");

}  // namespace qv::render::ibl
