// The AOV frame behind TerrainRenderer.render_with_aov: the terrain frame
// (frame.hpp) asked for the AOV layers the settings switch on. It runs the
// same passes as a one-shot frame, shadows, sky and scatter included, with
// the forward pass writing the albedo, normal, depth and source-id layers
// beside the beauty and the resolve pass resampling them; it keeps nothing
// in the pass cache.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/frame_values/shared_resources.hpp"
#include "terrain/renderer/one_shot.hpp"

namespace qv::terrain::renderer {

class TerrainScene;
struct TerrainFrameInputs;  // frame/frame.hpp


struct TerrainAovFrameResult {
    frame_values::SharedTexture output;  // the resolved beauty, size_px, the scene colour format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    // The layers asked for, of the output size (the source id of the render
    // size, which then equals it).
    std::optional<gpu::resources::TrackedTexture> albedo, normal, depth, source_id;
};

// Refuses the visibility shading ("terrain AOV capture does not support
// shading='visibility'; ..."), a source id with more than one effective
// sample or with a render scale that resamples; any frame service's error
// ends it unchanged. `inputs.cache` must be null.
Result<TerrainAovFrameResult> render_internal_with_aov(TerrainScene& scene, const TerrainFrameInputs& inputs);

// Refused while an offline accumulation session is open (the one-shot
// render's refusal); otherwise the frame's image-based-lighting group from
// `render.environment`, then the AOV frame. `render.cache` must be null.
Result<TerrainAovFrameResult> render_with_aov(TerrainScene& scene, const OneShotRender& render);

}  // namespace qv::terrain::renderer
