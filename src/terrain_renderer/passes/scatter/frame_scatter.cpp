/*
 * Gathers one frame's scatter inputs into a render state and a set of targets, then hands both to
 * the scene's scatter pass.
 */
#include "terrain_renderer/passes/scatter/frame_scatter.hpp"

#include <optional>

namespace qv::terrain_renderer {

Result<void> encode_frame_scatter(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                  const terrain_params::TerrainParams& params,
                                  const terrain_params::TerrainCamera& camera, const RenderTargets& targets,
                                  const UploadedHeightInputs& heights, const gpu::BindGroup* shadow_group,
                                  float time_seconds) {
    const terrain_scatter::ScatterRenderState state = TerrainScene::build_scatter_render_state(
        params.decoded, heights.width, heights.height, camera, params.terrain_span, params.z_scale, time_seconds);
    // The multisampled view is present only when the frame has such a colour target. The sample
    // count travels with the views because the three attachments and the pipeline must agree on
    // it.
    const ScatterPassTargets pass_targets{
        targets.internal_color.view,
        targets.msaa_color ? std::optional<gpu::TextureView>(targets.msaa_color->view) : std::nullopt,
        targets.depth.view, targets.sample_count};
    return scene.render_scatter_pass(encoder, pass_targets, heights.heightmap_view, shadow_group, state);
}

}  // namespace qv::terrain_renderer
