// Reflection probes: one small cube map per probe, baked by tracing the
// heightfield from the probe (hits shaded, misses show the environment),
// prefiltered into a roughness mip chain, and the 80-byte grid uniform the
// terrain shader uses for its box-projected look-ups.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/params/probe_settings.hpp"
#include "terrain/probes/probe_placement.hpp"
#include "terrain/probes/reflection_baker.hpp"
#include "terrain/probes/reflection_surface.hpp"

namespace qv::terrain::probes {

// Faces in the order +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::uint32_t kCubeFaces = 6;

// One mip level of a cube: six faces of size x size RGBA float texels,
// face-major, then row-major.
struct CubeLevel {
    std::uint32_t size = 1;
    std::vector<float> texels;
};

// Level 0 first.
using CubeMipChain = std::vector<CubeLevel>;

// grid_origin, grid_params, blend_params, scene_bounds_min, scene_bounds_max.
using ReflectionProbeGridUniforms = std::array<float, 20>;

// max(resolution, 4).
std::uint32_t face_resolution(std::uint32_t resolution) noexcept;
// floor(log2(face size)) + 1.
std::uint32_t mip_level_count(std::uint32_t face_size) noexcept;
// max(face size >> level, 1).
std::uint32_t mip_level_size(std::uint32_t face_size, std::uint32_t level) noexcept;
// probes x (sum over the levels of size^2) x 6 faces x 8 bytes.
std::uint64_t cube_texture_bytes(std::uint32_t probes, std::uint32_t face_size) noexcept;

// The unnormalised direction through the centre of texel (row, column) of
// a face of the given size.
foundation::math::Vec3 cube_texel_direction(std::uint32_t face, std::uint32_t row, std::uint32_t column, std::uint32_t size) noexcept;

// Bilinear RGBA of the level in the direction, on the face it points at.
std::array<float, 4> sample_cubemap(const CubeLevel& level, const foundation::math::Vec3& direction);

// The source of an environment look-up: the IBL's source path, intensity,
// rotation in degrees and, when decoded, its image.
struct ReflectionEnvironment {
    std::string source_path;
    float intensity = 1.0f;
    float rotation_deg = 0.0f;
    std::optional<EnvironmentImage> image;
};

struct ReflectionBakeConfig {
    HeightfieldTracer tracer;
    SurfaceShading shading;
    std::uint32_t face_size = 4;
    std::uint32_t prefilter_samples = 1;
};

// The tracer and sizes a bake of these settings uses over the heights
// (trace distance 1.5 x span).
ReflectionBakeConfig reflection_bake_config(const terrain::params::ReflectionProbeSettingsNative& settings,
                                            const HeightGrid& heights, float span, float height_scale,
                                            const ReflectionEnvironment& environment, SurfaceShading shading);

// Level 0 of the probe at `position`.
CubeLevel bake_cube_level0(const ReflectionBakeConfig& config, const foundation::math::Vec3& position);

// Levels 1.. of the chain, each a GGX-weighted average of level 0 at
// roughness sqrt(level / (levels - 1)).
CubeMipChain prefilter_cube(const ReflectionBakeConfig& config, CubeLevel level0);

// Every probe's chain, in placement order; logs its progress for large bakes.
std::vector<CubeMipChain> bake_reflection_probes(const ReflectionBakeConfig& config, const ProbePlacement& placement);

// The texels of one face of a level as IEEE half floats (nearest, ties to
// even), little-endian, 8 x size bytes per row.
std::vector<std::uint8_t> face_half_bytes(const CubeLevel& level, std::uint32_t face);

// The bake key: the grid, trace and size settings, the heights' size and
// identity, the environment's source, intensity and rotation, and everything
// the surface shading reads (light, layer colours, material layers, albedo
// mode, colour-map strength and colour map), so a change to any of them
// re-bakes. `strength` and `fallback_blend_distance` only reach the uniform.
std::uint64_t reflection_bake_key(const terrain::params::ReflectionProbeSettingsNative& settings, std::uint32_t width,
                                  std::uint32_t height, float span, float height_scale,
                                  std::uint64_t heightmap_identity, const ReflectionEnvironment& environment,
                                  const SurfaceShading& shading);

// (0, 0, 0, 0), (1, 1, 1, 1), (1, 1, 0, 0), (0, 0, 0, 1), (0, 0, 0, 1).
ReflectionProbeGridUniforms inactive_reflection_uniforms() noexcept;

// The uniform of a baked grid of `probe_count` probes; the bounds cover
// every probe's cell and the finite scaled heights.
ReflectionProbeGridUniforms active_reflection_uniforms(const ProbeGridDesc& grid,
                                                       const terrain::params::ReflectionProbeSettingsNative& settings,
                                                       const HeightGrid& heights, float span, float height_scale,
                                                       std::uint32_t probe_count, std::uint32_t face_size,
                                                       std::uint32_t mip_count) noexcept;

}  // namespace qv::terrain::probes
