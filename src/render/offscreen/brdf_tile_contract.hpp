// What the BRDF tile's fragment shader was given, checked against the input
// ranges its shader contract assumes. A failed check fails the tile's render
// only while an observation list is open on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"

namespace qv::render::offscreen::resources {

// The tile's settings as bound to the shader.
struct BrdfTileSettings {
    std::uint32_t brdf_model = 0;
    float roughness = 0.5f;
    float metallic = 0.0f;
    float exposure = 1.0f;
    float light_intensity = 1.0f;
    std::array<float, 3> base_color{1.0f, 1.0f, 1.0f};
    float clearcoat = 0.0f;
    float clearcoat_roughness = 0.0f;
    float sheen = 0.0f;
    float sheen_tint = 0.0f;
    std::array<float, 3> light_dir{0.0f, 1.0f, 0.0f};
    std::uint32_t output_mode = 0;
    std::uint32_t debug_angle_component = 0;
    std::uint32_t debug_kind = 0;
    std::uint32_t debug_push_mode = 0;
    float debug_push_roughness = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool ndf_only = false;
    bool g_only = false;
    bool dfg_only = false;
    bool spec_only = false;
    bool roughness_visualize = false;
    bool lambert_only = false;
    bool diffuse_only = false;
    bool d_only = false;
    bool spec_no_nl = false;
    bool energy = false;
    bool angle_sweep = false;
    bool no_srgb = false;
};

// `readback` is the tile's RGBA8 image as read back.
Result<void> record_runtime_contract_observation(const BrdfTileSettings& settings,
                                                 std::span<const std::uint8_t> readback);

}  // namespace qv::render::offscreen::resources
