// The AOV frame behind TerrainRenderer.render_with_aov: the one-shot frame's
// preparation, then "terrain.prepare", "terrain.shadow",
// "terrain.forward_aov" and "terrain.resolve_aov" recorded in order on one
// command encoder (no scheduler, no pass cache), the forward pass writing
// the beauty and the albedo, normal, depth and source-id layers at once.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "resources/tracked.hpp"
#include "terrain_renderer/frame.hpp"
#include "terrain_renderer/one_shot.hpp"
#include "terrain_renderer/scene.hpp"

namespace qv::terrain_renderer {

inline constexpr const char* kAovLogTarget = "quarvex::terrain::renderer::aov";

struct TerrainAovFrameResult {
    SharedTexture output;  // the resolved beauty, size_px, the scene colour format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    // The layers asked for, of the output size (the source id of the render
    // size, which then equals it).
    std::optional<resources::TrackedTexture> albedo, normal, depth, source_id;
};

// The 36-byte input record of the AOV graph: output width and height (u32),
// the heightmap's columns and rows (u64), the time (f32 bits) and the
// terrain data revision (u64, all ones without one), little-endian.
std::vector<std::uint8_t> aov_frame_input_record(std::uint32_t width, std::uint32_t height, std::uint64_t columns,
                                                 std::uint64_t rows, float time_seconds,
                                                 std::optional<std::uint64_t> terrain_data_revision);

// "terrain AOV capture does not support shading='visibility'; use
// render_terrain_pbr_pom for visibility rendering" for that shading.
Result<void> check_aov_shading(const terrain_params::TerrainParams& params);

// Refuses the visibility shading ("terrain AOV capture does not support
// shading='visibility'; ..."), a source id with more than one effective
// sample or with a render scale that resamples; any frame service's error
// ends it unchanged. `inputs.cache` must be null.
Result<TerrainAovFrameResult> render_internal_with_aov(TerrainScene& scene, const TerrainFrameInputs& inputs);

// Refused while an offline accumulation session is open (the one-shot
// render's refusal); otherwise the frame's image-based-lighting group from
// `render.environment`, then the AOV frame. `render.cache` must be null.
Result<TerrainAovFrameResult> render_with_aov(TerrainScene& scene, const OneShotRender& render);

}  // namespace qv::terrain_renderer
