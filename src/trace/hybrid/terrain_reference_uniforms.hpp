// The uniform values of a terrain reference render, packed from its
// request. The runtime-contract checks hold the packed blocks to exactly
// these values, so the packing and the expectation share these functions:
// any other sequence of single-precision operations could round apart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/webgpu/library.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"

namespace qv::trace::hybrid {

// Clamped to [0, 65504], the range of the half floats the values end in.
float clamp_to_half_range(float value) noexcept;

// Whether a candidate of the sun can have a positive target somewhere: a
// sun above the horizon with some light, on a surface of an albedo that
// light does not turn black (the scene's meshes and SDF shapes always
// qualify). Black ground under any sun gives no valid reservoir, however
// well reuse works.
bool terrain_positive_targets_possible(const TerrainReferenceDesc& desc) noexcept;

// Degrees to radians as the kernel's blocks take them.
inline constexpr float kTerrainDegreesToRadians = 0.017453292f;

// The camera frame of the request: f = d / |d|, r = normalise(f x up),
// u = normalise(r x f).
CameraBasis terrain_camera_basis(const TerrainReferenceDesc& desc) noexcept;

// From the ground toward the sun (y up), not normalised.
Float3 terrain_sun_direction(const TerrainReferenceDesc& desc) noexcept;

// seed * 0x9E3779B9 + 0x85EBCA6B, wrapping.
std::uint32_t terrain_seed_lo(std::uint32_t seed) noexcept;

// The base block at creation (frame 0, every AOV written).
FrameUniforms terrain_frame_uniforms(const TerrainReferenceDesc& desc) noexcept;
LightingUniforms terrain_lighting_uniforms(const TerrainReferenceDesc& desc) noexcept;
// Mesh counts of the request's mesh (vertex floats / 3, index count), 0
// without one; mode 3 (terrain only) without a mesh or an SDF scene.
HybridUniforms terrain_hybrid_uniforms(const TerrainReferenceDesc& desc, std::uint32_t bvh_node_count) noexcept;

// The render's own tally of the GPU bytes it creates.
class TrackedGpu {
public:
    void buffer(std::uint64_t size) { buffers_.push_back(size); }
    // width x height x the texel size: 8 for Rg32Float and Rgba16Float, 16
    // for Rgba32Float, 4 for every other format.
    void texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format);
    std::uint64_t bytes() const noexcept;

private:
    struct TextureRecord {
        WGPUTextureFormat format;
        std::uint32_t width;
        std::uint32_t height;
        std::uint64_t bytes;
    };
    std::vector<std::uint64_t> buffers_;
    std::vector<TextureRecord> textures_;
};

}  // namespace qv::trace::hybrid
