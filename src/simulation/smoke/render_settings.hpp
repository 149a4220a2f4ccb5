// The settings of a CPU smoke render: how smoke absorbs, scatters and glows,
// how finely rays are marched, and the base colours; with the check every
// render runs first.
#pragma once

#include <cstdint>

#include "simulation/smoke/records.hpp"

namespace qv::simulation::smoke {

// The most samples one primary or shadow ray may take: each ray's work
// grows with them, and a count from a caller must not make it unbounded
// (a step too small to move the ray would otherwise spin that long).
inline constexpr std::uint32_t kMaxRaySteps = 65536;

struct SmokeRenderSettings {
    float density_scale = 1.0f;
    float extinction = 2.6f;
    float scattering = 0.85f;
    float absorption = 0.45f;
    float phase_g = 0.24f;
    float step_size = 0.0f;  // 0: from the voxel size
    std::uint32_t max_steps = 256;
    bool self_shadow = true;
    std::uint32_t shadow_steps = 20;
    float shadow_step_size = 0.0f;  // 0: twice the primary step
    float jitter_strength = 0.5f;
    float exposure = 1.0f;
    Float3 thin_color{0.5f, 0.54f, 0.58f};
    Float3 dense_color{0.93f, 0.91f, 0.82f};
    float soot_absorption = 0.22f;
    float fire_glow = 0.35f;

    Result<void> validate() const;
};

}  // namespace qv::simulation::smoke
