// Everything the host knows about one edge chunk independently of the GPU:
// the terrain and albedo the kernel sampled, the environment map, the light
// and random-stream inputs, the ray and loss constants. The audit checks
// compare each GPU record against this and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "trace/geometry_cert/gpu_audit.hpp"

namespace qv::trace::geometry_cert {

struct AuditContext {
    // Terrain: row-major heights (not exaggerated), width x height texels.
    std::span<const float> heights{};
    std::uint32_t width = 0, height = 0;
    float origin_x = 0.0f, origin_z = 0.0f;
    float spacing_x = 0.0f, spacing_z = 0.0f;
    float exaggeration = 1.0f;
    // Linear rgb per texel, width x height x 3 values.
    std::span<const float> albedo{};
    // The environment map as rgb texels, or an empty list with zero size.
    std::span<const float> environment{};
    std::uint32_t environment_map_w = 0, environment_map_h = 0;
    // The environment size as the terrain block carries it (zero without a map).
    std::uint32_t env_w = 0, env_h = 0;
    std::uint32_t terrain_flags = 0;
    std::uint32_t seed_hi = 0, seed_lo = 0;
    EdgeProvenance expected{};
    std::array<float, 3> light_dir{}, light_color{};
    float turbidity_excess = 0.0f;
    float env_intensity = 0.0f;
    double normal_offset = 1e-3, t_min = 1e-3, t_max = 1e30;
    float structure_weight = 0.0f;
    float replicate_weight = 1.0f;
    float frame_sample_weight = 1.0f;
    float pixel_weight = 1.0f;
    float jump_divisor = 1.0f;
};

}  // namespace qv::trace::geometry_cert
