// The volumetrics pass's 464-byte uniform block (vec4 rows of f32, as the
// shader declares it) and what one run fills it from.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "viewer/commands/config_records.hpp"
#include "viewer/terrain/volumetrics/density_atlas.hpp"

namespace qv::viewer::terrain::volumetrics {

inline constexpr std::size_t kMaxDensityVolumes = 4;  // the shader's array length

struct VolumetricsUniforms {
    std::array<float, 16> inv_view_proj{};  // column-major
    std::array<float, 4> camera_pos{};
    std::array<float, 4> near_far{};        // 1, far, density, height_falloff
    std::array<float, 4> scatter_absorb{};  // scattering, absorption, 0, 0
    std::array<float, 4> sun_direction{};   // xyz, w = sun intensity
    std::array<float, 4> shaft_params{};    // shaft_intensity, shafts on, steps, mode
    std::array<float, 4> screen_dims{};
    std::array<float, 4> terrain_params{};      // width, min height, height scale, height range
    std::array<float, 4> render_origin_span{};  // origin x, origin z, span x, span z
    std::array<float, 4> density_volume_count{};
    std::array<std::array<float, 4>, kMaxDensityVolumes> density_volume_min{};
    std::array<std::array<float, 4>, kMaxDensityVolumes> density_volume_inv_size{};
    std::array<std::array<float, 4>, kMaxDensityVolumes> density_volume_atlas_offset{};
    std::array<std::array<float, 4>, kMaxDensityVolumes> density_volume_atlas_scale{};
};
static_assert(sizeof(VolumetricsUniforms) == 464);

// The camera and terrain values of one run.
struct VolumetricsView {
    std::array<float, 16> inv_view_proj{};
    std::array<float, 3> camera_position{};
    std::array<float, 3> sun_direction{};
    float sun_intensity = 1.0f;
    float far_distance = 1.0f;
    std::array<float, 4> terrain_params{};      // width in world units, min height, height scale, height range
    std::array<float, 4> render_origin_span{};  // origin x, origin z, span x, span z
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
};

// "uniform" is mode 0 (uniform fog); any other text mode 1 (height fog).
float volumetrics_mode_value(const commands::ViewerVolumetricsConfig& settings) noexcept;

VolumetricsUniforms pack_volumetrics_uniforms(const VolumetricsView& view, const commands::ViewerVolumetricsConfig& settings,
                                              std::span<const DensityVolumeGpuParams> volumes);

}  // namespace qv::viewer::terrain::volumetrics
