#include "terrain/renderer/passes/scatter/frame_scatter.hpp"

#include <optional>

#include "terrain/scatter/gpu/scatter_pass.hpp"
#include "terrain/scatter/render_state.hpp"

namespace qv::terrain::renderer {

Result<void> encode_frame_scatter(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                  const terrain::params::TerrainParams& params,
                                  const terrain::params::TerrainCamera& camera, const RenderTargets& targets,
                                  const UploadedHeightInputs& heights, const gpu::BindGroup* shadow_group,
                                  float time_seconds) {
    const terrain::scatter::ScatterRenderState state = terrain::scatter::build_scatter_render_state(
        params.decoded, heights.width, heights.height, camera, params.terrain_span, params.z_scale, time_seconds);
    const scatter::ScatterPassTargets pass_targets{
        targets.internal_color.view,
        targets.msaa_color ? std::optional<gpu::TextureView>(targets.msaa_color->view) : std::nullopt,
        targets.depth.view, targets.sample_count};
    return scatter::render_scatter_pass(scene.device(), scene.queue(), encoder, scene.scatter, scene.scatter.renderer,
                               {scene.color_format(), &scene.shadow_layout}, pass_targets, heights.heightmap_view,
                               shadow_group, state);
}

}  // namespace qv::terrain::renderer
