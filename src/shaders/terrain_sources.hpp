// The terrain's WGSL modules, assembled from the shader library: the
// terrain program (its portable single-atlas form and the bindless form
// that samples the material virtual-texture atlas through a texture binding
// array), the cut of its AOV sections from ordinary beauty modules, and the
// texts of the sky, VODUZA sky, the two background blits and the
// shadow-caster modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::shaders {

inline constexpr std::string_view kTerrainProgramPath = "src/shaders/terrain/terrain_pbr_pom.wgsl";
inline constexpr std::string_view kTerrainVisibilityWritePath = "src/shaders/terrain/visbuffer_write.wgsl";
inline constexpr std::string_view kTerrainVisibilityResolvePath = "src/shaders/terrain/visbuffer_resolve.wgsl";
inline constexpr std::string_view kTerrainVisibilityIdentityPath = "src/shaders/terrain/visbuffer_identity.wgsl";
inline constexpr std::string_view kTerrainVisibilityStatsPath = "src/shaders/terrain/visbuffer_stats.wgsl";
inline constexpr std::string_view kTerrainSurfaceDeferredPath = "src/shaders/terrain/surface_deferred.wgsl";
// The colour and normal blits: one module, fs_main and fs_normal.
inline constexpr std::string_view kTerrainBlitPath = "src/shaders/terrain/terrain_blit.wgsl";
inline constexpr std::string_view kRidevGlobeBackgroundPath = "src/shaders/terrain/ridev_globe_background.wgsl";
inline constexpr std::string_view kRidevMetricProbePath = "src/shaders/terrain/ridev_metric_probe.wgsl";
inline constexpr std::string_view kHeightAoPath = "src/shaders/terrain/heightfield_ao.wgsl";
inline constexpr std::string_view kSunVisibilityPath = "src/shaders/terrain/heightfield_sun_vis.wgsl";
inline constexpr std::string_view kHzbCullPath = "src/shaders/terrain/hzb_cull.wgsl";
// The page table's bucket hash, shared by every shader that probes a page
// table.
inline constexpr std::string_view kHeightPageHashPath = "src/shaders/includes/height_page_hash.wgsl";
// The streamed height field's lookup through the page table, shared by the
// terrain program and the shadow caster.
inline constexpr std::string_view kHeightPagesPath = "src/shaders/includes/height_pages.wgsl";
// Records shared by the level-of-detail selection and the occlusion culler.
inline constexpr std::string_view kClipmapDrawRecordsPath = "src/shaders/includes/clipmap_draw_records.wgsl";

// How many library texts the portable terrain program joins.
inline constexpr std::size_t kTerrainProgramPartCount = 27;

// The portable terrain program: the determinism include, the atmosphere
// core, the fog block, the aerial-perspective table's axes, the
// moment-shadow helpers, the cascaded-shadow block, the light list (its
// bindings moved to group 1), the BRDF family (common, nine models,
// dispatch), lighting, image-based lighting, the page table's hash and
// lookup, terrain noise, terrain probes, tone mapping, the clipmap vertex surface
// and the program; the dispatch, lighting and program texts without include
// lines.
std::string terrain_program();

// The same program with binding 8 of group 6 as an array of `atlas_count`
// atlas views indexed by material layer (needs texture binding arrays and
// non-uniform indexing on the device). A group with a binding array may
// hold no uniform buffer, so the group's blocks (bindings 0, 1, 3, 6 and 7)
// are read-only storage buffers here.
std::string terrain_bindless(std::uint32_t atlas_count = 3);

// Replaces the AOV depth section ("// TERRAIN_AOV_DEPTH_BEGIN" to the end
// of "// TERRAIN_AOV_DEPTH_END") and then the AOV entry section
// ("// TERRAIN_AOV_ENTRY_BEGIN" ... "// TERRAIN_AOV_ENTRY_END") by one
// comment line each. A missing marker is InvalidData: "terrain shader must
// contain the AOV depth begin marker" (depth end, entry begin, entry end).
Result<std::string> cut_aov_sections(std::string_view program);

// Determinism include + Hosek-Wilkie include + the Z-up axis + the analytic
// sky models + sky kernel.
std::string terrain_sky_source();
// The sky kernel's text as above + atmosphere core + atmosphere scattering.
std::string terrain_voduza_sky_source();
// Determinism include + the background display include + the analytic
// sky's background blit.
std::string terrain_sky_background_blit_source();
// Determinism include + tone mapping + the background display include + the
// VODUZA blit.
std::string terrain_voduza_blit_source();
// Determinism include + atmosphere core + fog block + the aerial-perspective
// table's axes + its fill kernel.
std::string terrain_aerial_table_fill_source();
// Determinism include + the page table's hash and lookup + the clipmap
// vertex surface + the terrain shadow caster.
std::string terrain_shadow_depth_source();
// Determinism include + the page table's hash and lookup + the height
// field's march helpers and nearest-height lookup + the height AO kernel,
// and the same with the sun visibility kernel.
std::string terrain_height_ao_source();
std::string terrain_sun_visibility_source();

}  // namespace qv::shaders
