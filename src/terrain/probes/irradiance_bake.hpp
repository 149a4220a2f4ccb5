// Irradiance probes: the sky light each probe sees past the surrounding
// heightfield, projected onto second-order spherical harmonics (nine RGB
// coefficients), and the blocks the terrain shader reads them from (group 6:
// the 48-byte grid uniform and 144-byte records).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "terrain/params/probe_settings.hpp"
#include "terrain/probes/height_grid.hpp"
#include "terrain/probes/probe_placement.hpp"

namespace qv::terrain::probes {

// The probe record as the shader reads it: per channel r, g, b the
// coefficients 0-3, 4-7, then 8 followed by three zeros.
struct GpuProbeData {
    std::array<float, 36> values{};
};
static_assert(sizeof(GpuProbeData) == 144);

// grid_origin, grid_params, blend_params.
using ProbeGridUniforms = std::array<float, 12>;

// Nine RGB coefficients, coefficient-major: c0.r, c0.g, c0.b, c1.r, ...
using ShCoefficients = std::array<float, 27>;

// The basis in coefficient order 0..8 for a unit direction, z up.
std::array<float, 9> sh_basis(const foundation::math::Vec3& d) noexcept;

// max(ray_count, 1) directions spiralling over the upper hemisphere:
// z = (i + 0.5) / N, azimuth i x 2.3999631.
std::vector<foundation::math::Vec3> hemisphere_directions(std::uint32_t ray_count);

// Whether the heightfield blocks direction d (z > 0) from p; the heights
// are scaled by `height_scale` and marched 96 steps over the span.
bool direction_blocked(const HeightGrid& heights, const foundation::math::Vec3& p, const foundation::math::Vec3& d, float span, float height_scale);

// The irradiance of the sky light through the open directions, as basis
// coefficients: the radiance's projection convolved with the clamped cosine
// lobe, so evaluating the basis at a normal gives the cosine-weighted
// integral of what the probe sees (pi L under an open sky of radiance L).
// Logs its progress for large grids.
std::vector<ShCoefficients> bake_irradiance(const ProbePlacement& placement,
                                            const terrain::params::ProbeSettingsNative& settings,
                                            const HeightGrid& heights, float span, float height_scale);

GpuProbeData to_gpu_probe(const ShCoefficients& sh) noexcept;

// The bake key: everything the bake reads except `enabled`, so switching
// probes off and on again with unchanged inputs reuses the old bake.
std::uint64_t irradiance_bake_key(const terrain::params::ProbeSettingsNative& settings, std::uint32_t width,
                                  std::uint32_t height, float span, float height_scale,
                                  std::uint64_t heightmap_identity);

// The uniform of switched-off probes: (0, 0, 0, 0), (1, 1, 1, 1), (1, 1, 0, 0).
ProbeGridUniforms inactive_probe_uniforms() noexcept;
// The uniform of a baked grid: the edge blend is the fallback distance (or
// twice the spacing) per axis, at least 1e-6; strength 1.
ProbeGridUniforms active_probe_uniforms(const ProbeGridDesc& grid, const std::optional<float>& fallback_blend_distance,
                                        std::uint32_t record_count) noexcept;

}  // namespace qv::terrain::probes
