// The terrain shadow pass's pure arithmetic: the technique named by the
// settings, the atlas size against the terrain budget, the cascade splits,
// the light frame fitted around the terrain and the uniform blocks the
// caster and the terrain shader read. Exposed for the frame's other users.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/shadows/cascade_fit.hpp"
#include "render/shadows/technique.hpp"
#include "render/shadows/uniforms.hpp"
#include "terrain/params/core_settings.hpp"

namespace qv::terrain::renderer {

// Log target of every shadow record.
inline constexpr std::string_view kTerrainShadowLogTarget = "terrain.shadow";
// Maps plus moments of the terrain's cascades may take at most 512 MiB.
inline constexpr std::uint64_t kTerrainShadowBudgetBytes = 536870912;
// The shadow caster's procedural grid: 1024 x 1024 vertices, two triangles
// a cell, drawn through kShadowGridVertices indices.
inline constexpr std::uint32_t kShadowGridResolution = 1024;
inline constexpr std::uint32_t kShadowGridVertices = 6 * (kShadowGridResolution - 1) * (kShadowGridResolution - 1);

// The caster grid's index list: cell by cell, row by row, the corners
// (0, 0), (1, 0), (1, 1) and (0, 0), (1, 1), (0, 1) of each cell, a corner
// (x, y) numbered y x (resolution + kShadowGridRowGap) + x. The vertex stage
// places a vertex by its number, so the device shades each grid vertex about
// once instead of once for each of the up to six triangles that share it.
// The gap keeps a cell's upper and lower corners apart in a vertex cache
// that slots vertices by their number modulo a power of two (llvmpipe's
// holds 256): with rows a power of two apart they would take turns in one
// slot and miss every time.
inline constexpr std::uint32_t kShadowGridRowGap = 128;
std::vector<std::uint32_t> shadow_grid_indices(std::uint32_t resolution);

// The technique named in any letter case ("HARD", "PCF", "PCSS", "VSM",
// "EVSM", "MSM"); any other text logs the warning "Unknown shadow technique
// '<text>', defaulting to PCF" (target "terrain.shadow") and gives PCF.
render::shadows::ShadowTechnique select_terrain_shadow_technique(std::string_view text);
// Whether the text names a moment technique (VSM, EVSM or MSM, any case).
bool terrain_technique_needs_moments(std::string_view text);

// resolution^2 x cascades x (20 with moments, else 4) bytes; an overflow is
// the Render error "shadow allocation size overflow".
Result<std::uint64_t> terrain_shadow_bytes(std::uint32_t resolution, std::uint32_t cascades, bool moments);
// The bytes against the terrain budget: above 512 MiB the Budget error
// "shadow resources require <MiB, one decimal> MiB, exceeding the 512 MiB
// terrain shadow budget" (exactly 512 MiB passes).
Result<void> check_terrain_shadow_budget(std::uint32_t resolution, std::uint32_t cascades, bool moments);

// min(clip far, max_distance) held to at least the near plane (a NaN
// max_distance keeps the clip's far, a NaN far takes max_distance).
float effective_shadow_far(float near_plane, float far_plane, float max_distance);
// cascades + 1 distances from the near plane: the fixed distances 50, 200
// and 800 while cascades allow and they grow, then evenly spaced ones, then
// the effective far.
std::vector<float> terrain_cascade_splits(float near_plane, float far_plane, float max_distance,
                                          std::uint32_t cascades);

// One orthographic light frame around the terrain box (x and y in
// [-span/2, span/2], z in [0, z_scale]) for the unit sun direction (towards
// the sun, Z up).
struct TerrainLightFit {
    render::shadows::Mat4 view;
    render::shadows::Mat4 projection;
    render::shadows::Vec3 eye;
    render::shadows::Vec3 up;
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f, near_plane = 0.0f, far_plane = 0.0f;
};
TerrainLightFit fit_terrain_light(const foundation::math::Vec3& sun_direction, float terrain_span, float z_scale);

// 1 for Hard, 5 for PCSS, 3 otherwise.
std::uint32_t terrain_pcf_kernel(render::shadows::ShadowTechnique technique) noexcept;
// "pow" 1, "smoothstep" 2, "lut" 3, anything else 0 (exact text).
float shadow_height_curve_code(std::string_view mode) noexcept;

// The shadow caster's uniform block (terrain_shadow_depth.wgsl), 112 bytes.
struct ShadowPassUniforms {
    foundation::math::Mat4 light_view_proj{};
    std::array<float, 4> terrain_params{};  // span, z_scale, height min, height max
    std::array<float, 4> grid_params{};     // grid resolution, 0, 0, 0
    std::array<float, 4> height_curve{};    // mode, strength, power, 0
};
static_assert(sizeof(ShadowPassUniforms) == 112);
ShadowPassUniforms shadow_pass_uniforms(const render::shadows::Mat4& light_view_proj, const terrain::params::CoreSettings& core,
                                        const terrain::params::F32Pair& height_range);

// The copy the terrain shader reads: EVSM exponents held to [0, 5.5]
// (non-finite ones 0), the technique, the padding zeroed.
render::shadows::CsmUniforms terrain_csm_storage_copy(const render::shadows::CsmUniforms& block, render::shadows::ShadowTechnique technique);

}  // namespace qv::terrain::renderer
