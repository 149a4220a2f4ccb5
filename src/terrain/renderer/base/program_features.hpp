// Which optional paths of the terrain program a pipeline keeps. A path costs
// the device's compiler whether or not a frame takes it, so each frame draws
// with the pipeline that keeps only the paths its bound values can reach;
// each such set is compiled once per device, the first time a frame needs it.
//
// A path is left out only where the values the frame binds already keep it
// from running (no shadow cascades, no fog density and no aerial
// perspective, no probes, no water mask, parallax off, debug mode 0, the
// disabled height page table, the material virtual texture without a
// runtime, material layers that are each one flat colour, shading counters
// nobody reads, a light list of directional lights only, no material maps,
// the linear height curve, detail off, no fog density, no no-data height), so
// leaving it out
// never changes a pixel; anything the frame cannot vouch for keeps its path.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "render/lighting/gpu/light_buffer.hpp"
#include "render/shadows/uniforms.hpp"

namespace qv::terrain::renderer {

struct TerrainProgramFeatures {
    bool shadows = true;
    bool atmosphere = true;
    bool probes = true;
    bool water = true;
    bool parallax = true;
    bool debug_views = true;
    bool height_pages = true;
    bool virtual_texture = true;
    // The layers' albedo images, filtered three times a layer (triplanar);
    // without them each layer is its flat colour, read from one texel.
    bool layer_textures = true;
    // Shadow filters beside the hard compare and PCSS: the fixed-radius PCF
    // (and whatever technique the program does not name), the moment
    // techniques, and the blend of a cascade with the next one.
    bool shadow_pcf = true;
    bool shadow_moments = true;
    bool shadow_blend = true;
    // The per-fragment shading counters. Only a frame that reads them back
    // needs them, and a fragment that writes them is depth tested only after
    // it has been shaded: without them the depth test runs first and hidden
    // fragments are never shaded.
    bool shading_counters = true;
    // Lights other than directional ones among the current records.
    bool local_lights = true;
    // The material's normal, roughness, mask and drape maps.
    bool material_maps = true;
    // The height curve's bend: a mode other than the linear map.
    bool height_curve = true;
    // Detail normals and the detail albedo noise.
    bool detail = true;
    // The fog density's exponential height fog; the aerial perspective is
    // the rest of the atmosphere path.
    bool height_fog = true;
    // Discarding fragments whose height lies below the no-data height (a
    // height read of its own, which streamed heights make a long lookup).
    bool no_data = true;

    friend auto operator<=>(const TerrainProgramFeatures&, const TerrainProgramFeatures&) = default;
};

// Every path: what a pipeline that sets no switch runs.
inline constexpr TerrainProgramFeatures kEveryTerrainPath{};

// What a frame of the default settings reaches (no shadows, sky, fog,
// probes, water, parallax or debug view, flat-coloured layers, no counters
// read back, the sun alone, no material maps, the linear height curve, no
// detail, no no-data height).
inline constexpr TerrainProgramFeatures kDefaultFrameTerrainPaths{false, false, false, false, false, false,
                                                                  false, false, false, false, false, false,
                                                                  false, false, false, false, false, false, false};

inline constexpr std::size_t kTerrainProgramSwitchCount = 19;

// The program's override names with their values, in a fixed order.
std::array<std::pair<std::string_view, bool>, kTerrainProgramSwitchCount> terrain_program_switches(
    const TerrainProgramFeatures& features);

// The paths kept, by short name joined by "+" ("none" when none is), for
// pipeline labels and logs.
std::string describe(const TerrainProgramFeatures& features);

// Whether the fog block (FogUniforms, 24 floats) lets fog_apply change a
// colour: a fog density above 0 (or not a number), or the sky on with aerial
// perspective on.
bool fog_block_reaches_atmosphere(std::span<const float, 24> fog);

// Whether the shading block (TerrainShadingUniforms, 44 floats) lets
// parallax run: its flags word has bit 0 and its scale is not at or below 0.
// A flags value the program could read as anything else keeps the path.
bool shading_block_reaches_parallax(std::span<const float, 44> shading);

// Which shadow filters the cascade block (CsmUniforms) lets run: the PCF
// and moment paths by its technique, the blend between cascades when it has
// more than one cascade with a blend range, unless `layers_equal` (every
// cascade layer holds the same depths) and every cascade it blends holds the
// same light matrix: the next cascade then gives the very same visibility,
// and blending it in changes nothing.
struct ShadowBlockPaths {
    bool pcf = true;
    bool moments = true;
    bool blend = true;
};
ShadowBlockPaths shadow_block_paths(const render::shadows::CsmUniforms& block, bool layers_equal);

// Whether the overlay block (OverlayUniforms, 32 floats) selects a debug
// view: any debug-mode value that does not round to 0.
bool overlay_block_reaches_debug_views(std::span<const float, 32> overlay);

// Whether the overlay block turns detail on (params4.x above one half, or
// not a number).
bool overlay_block_reaches_detail(std::span<const float, 32> overlay);

// Whether the overlay block turns the no-data discard on (params6.z above
// one half, or not a number).
bool overlay_block_reaches_no_data(std::span<const float, 32> overlay);

// Whether the fog block's density lets the height fog run: a density above
// 0, or not a number.
bool fog_block_reaches_height_fog(std::span<const float, 24> fog);

// Whether the shading block bends heights: a curve mode that does not
// round to 0 (the linear map).
bool shading_block_reaches_height_curve(std::span<const float, 44> shading);

// Whether the material layer block (MaterialLayerUniforms, 56 floats) turns
// one of its maps on: a map flag above one half, or not a number.
bool layer_block_reaches_material_maps(std::span<const float, 56> layers);

// Whether a light list holds a record the program lights as a local light:
// any type but directional.
bool lights_reach_local_paths(std::span<const render::lighting::Light> lights);

}  // namespace qv::terrain::renderer
