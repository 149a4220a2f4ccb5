// The proof target table. The determinism helpers come first, in the order
// the report has always listed them (not the order of their contract), then
// the library's shaders. Paths are the shader library's paths.
#include "shader_check/verify/targets.hpp"

#include <array>

namespace qv::shader_check::verify {

namespace {

// These three values are the same for each determinism target; lemma() adds them, so a table row
// there names just the helper.
constexpr std::string_view kDeterminismModule = "determinism";
constexpr std::string_view kDeterminismPath = "src/shaders/includes/determinism.wgsl";
constexpr std::string_view kDeterminismContract = "shaders/contracts/determinism.toml";
// Three targets share this source and its contract: the fs_main entry point and the two voduza
// helpers. Each of the three has its own module name, so a path alone does not tell which target
// is meant.
constexpr std::string_view kTerrainPath = "src/shaders/terrain/terrain_pbr_pom.wgsl";
constexpr std::string_view kTerrainContract = "shaders/contracts/terrain_pbr_pom.toml";
// Shared by main_terrain and main_terrain_publish, which also share a module name and differ in
// the entry point alone.
constexpr std::string_view kHybridPath = "src/shaders/hybrid/hybrid_terrain_traversal.wgsl";
constexpr std::string_view kHybridContract = "shaders/contracts/hybrid_terrain_traversal.toml";

// Builds a row for one determinism helper: lemma("det_rcp") gives module "determinism", the
// determinism source path, entry point "det_rcp", the determinism contract and kind "lemma". The
// initialiser is positional and all five members of Target are string views, so swapping two of
// them would still compile and put the wrong text in each. The view keeps pointing at the caller's
// characters, so the argument has to outlive the table; string literals do.
constexpr Target lemma(std::string_view helper) {
    return {kDeterminismModule, kDeterminismPath, helper, kDeterminismContract, "lemma"};
}

// The size is written by hand and has to change with the rows: 115 lemma() rows and 12 spelled out
// in full make 127. One row too many fails to compile, but one too few leaves a trailing Target
// whose views are all empty, and proof_targets() would hand it out like a real one. Entry point
// names repeat, fs_main among them, so a row is identified by its module together with its entry
// point. A new row's position also decides where its verdict is listed.
constexpr std::array<Target, 127> kProofTargets = {
    lemma("det_barrier"),
    lemma("det_barrier3"),
    lemma("det_barrier4"),
    lemma("det_fma"),
    lemma("det_fma3"),
    lemma("det_mix"),
    lemma("det_mix3"),
    lemma("det_dot2"),
    lemma("det_dot3"),
    lemma("det_dot4"),
    lemma("det_inverse_sqrt"),
    lemma("det_rcp"),
    lemma("det_div"),
    lemma("det_sqrt"),
    lemma("det_normalize2"),
    lemma("det_normalize3"),
    lemma("det_reflect3"),
    lemma("det_cross3"),
    lemma("det_mat3_mul_vec3"),
    lemma("det_mat4_mul_vec4"),
    lemma("det_pow"),
    lemma("det_pow3"),
    lemma("det_exp"),
    lemma("det_exp3"),
    lemma("det_exp2"),
    lemma("det_log2"),
    lemma("det_sin"),
    lemma("det_cos"),
    lemma("det_atan01"),
    lemma("det_atan2"),
    lemma("det_acos"),
    lemma("det_seed"),
    lemma("det_barrier2"),
    lemma("det_fma2"),
    lemma("det_fma4"),
    lemma("det_mul3"),
    lemma("det_mul4"),
    lemma("det_mul5"),
    lemma("det_mul3_2"),
    lemma("det_mul3_3"),
    lemma("det_mul4_3"),
    lemma("det_length2"),
    lemma("det_length3"),
    lemma("det_length4"),
    lemma("det_distance2"),
    lemma("det_distance3"),
    lemma("det_smoothstep"),
    lemma("det_rcp2"),
    lemma("det_rcp3"),
    lemma("det_rcp4"),
    lemma("det_div2"),
    lemma("det_div3"),
    lemma("det_div4"),
    lemma("det_asin"),
    lemma("det_exp_2"),
    lemma("det_exp4"),
    lemma("det_exp2_2"),
    lemma("det_exp2_3"),
    lemma("det_exp2_4"),
    lemma("det_log"),
    lemma("det_log_2"),
    lemma("det_log3"),
    lemma("det_log4"),
    lemma("det_log2_2"),
    lemma("det_sqrt2"),
    lemma("det_inverse_sqrt2"),
    lemma("det_sin2"),
    lemma("det_cos2"),
    lemma("det_tan2"),
    lemma("det_asin2"),
    lemma("det_acos2"),
    lemma("det_log2_3"),
    lemma("det_sqrt3"),
    lemma("det_inverse_sqrt3"),
    lemma("det_sin3"),
    lemma("det_cos3"),
    lemma("det_tan3"),
    lemma("det_asin3"),
    lemma("det_acos3"),
    lemma("det_log2_4"),
    lemma("det_sqrt4"),
    lemma("det_inverse_sqrt4"),
    lemma("det_sin4"),
    lemma("det_cos4"),
    lemma("det_tan4"),
    lemma("det_asin4"),
    lemma("det_acos4"),
    lemma("det_tan"),
    lemma("det_atan"),
    lemma("det_atan_2"),
    lemma("det_atan3"),
    lemma("det_atan4"),
    lemma("det_pow2"),
    lemma("det_pow4"),
    lemma("det_atan2_2"),
    lemma("det_atan2_3"),
    lemma("det_atan2_4"),
    lemma("det_mix2"),
    lemma("det_mix4"),
    lemma("det_mix2v"),
    lemma("det_mix3v"),
    lemma("det_mix4v"),
    lemma("det_smoothstep2"),
    lemma("det_smoothstep3"),
    lemma("det_smoothstep4"),
    lemma("det_distance4"),
    lemma("det_normalize4"),
    lemma("det_reflect4"),
    lemma("det_mat2_mul_vec2"),
    lemma("det_vec2_mul_mat2"),
    lemma("det_mat2_mul_mat2"),
    lemma("det_vec3_mul_mat3"),
    lemma("det_mat3_mul_mat3"),
    lemma("det_vec4_mul_mat4"),
    lemma("det_mat4_mul_mat4"),
    Target{"tonemap_common", "src/shaders/includes/tonemap_common.wgsl", "tonemap_reinhard", "shaders/contracts/tonemap_common.toml", "lemma"},
    Target{"line_aa", "src/shaders/vector/line_aa.wgsl", "fs_main", "shaders/contracts/line_aa.toml", "entry"},
    Target{"polygon_fill", "src/shaders/vector/polygon_fill.wgsl", "fs_main", "shaders/contracts/polygon_fill.toml", "entry"},
    Target{"overlays", "src/shaders/overlay/overlays.wgsl", "fs_overlay", "shaders/contracts/overlays.toml", "entry"},
    Target{"water_surface", "src/shaders/water_surface/water_surface.wgsl", "fs_main", "shaders/contracts/water_surface.toml", "entry"},
    Target{"hybrid_terrain_traversal", kHybridPath, "main_terrain", kHybridContract, "entry"},
    Target{"hybrid_terrain_traversal", kHybridPath, "main_terrain_publish", kHybridContract, "entry"},
    Target{"gi_composite", "src/shaders/viewer/gi_composite.wgsl", "cs_gi_composite", "shaders/contracts/gi_composite.toml", "entry"},
    Target{"brdf_tile", "src/shaders/brdf_tile.wgsl", "fs_main", "shaders/contracts/brdf_tile.toml", "entry"},
    Target{"terrain_pbr_pom", kTerrainPath, "fs_main", kTerrainContract, "entry"},
    Target{"voduza_terrain_segment", kTerrainPath, "voduza_terrain_segment_transmittance", kTerrainContract, "lemma"},
    Target{"voduza_terrain_apply", kTerrainPath, "voduza_terrain_apply_segment", kTerrainContract, "lemma"},
};

}  // namespace

// Returns a view of the constant table without copying. The array has static storage and is
// initialised at compile time, so the span stays valid for the whole run and can be requested even
// while other globals are being initialised.
std::span<const Target> proof_targets() noexcept { return kProofTargets; }

}  // namespace qv::shader_check::verify
