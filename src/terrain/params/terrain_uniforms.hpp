// The terrain uniform block bound at group 0 binding 0 and the host form of
// the 256-entry height-curve table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/params/light_settings.hpp"

namespace qv::terrain::params {

// 176 bytes, the byte image of the shader's TerrainUniforms: view (16),
// proj (16), sun_exposure (direction toward the sun, intensity),
// spacing_h_exag (spacing, spacing, z_scale, render_scale or the overview
// marker), camera_mode_params (mesh-or-clipmap flag, grid size, near, far).
using TerrainUniforms = std::array<float, 44>;
static_assert(sizeof(TerrainUniforms) == 176);

// Grid size for modes that name no clipmap configuration.
inline constexpr float kDefaultTerrainGridSize = 512.0f;

// The block for given matrices. The horizontal spacing is terrain_span
// (at least 0.001) in mesh and clipmap camera modes and 1 in every other.
TerrainUniforms build_uniforms_with_matrices(const CoreSettings& settings, const LightSettingsNative& light,
                                             const render::camera::Mat4& view, const render::camera::Mat4& proj);

// The block with the settings' own camera. An overview blend b set by the
// globe scene replaces spacing_h_exag.w by -(1 + clamp(b, 0, 1)); the
// shader treats any w >= 0 as no blend.
TerrainUniforms build_uniforms(const CoreSettings& settings, const LightSettingsNative& light,
                               std::optional<float> overview_blend = std::nullopt);

// The table's 1024 bytes (256 little-endian 32-bit floats, one texture row);
// another length fails with "height_curve_lut must have length 256".
Result<std::array<std::uint8_t, 1024>> height_curve_table_bytes(std::span<const float> values);

}  // namespace qv::terrain::params
