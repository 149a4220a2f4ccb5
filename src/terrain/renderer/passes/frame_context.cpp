#include "terrain/renderer/passes/frame_context.hpp"

#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

render::camera::Mat4 jitter_projection(render::camera::Mat4 proj, std::array<float, 2> jitter_px, std::uint32_t width,
                               std::uint32_t height) noexcept {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float p23 = proj.at(3, 2);
    proj.at(0, 2) += p23 * 2.0f * jitter_px[0] / w;
    proj.at(1, 2) += p23 * 2.0f * jitter_px[1] / h;
    return proj;
}

FrameContext make_frame_context(const terrain::params::TerrainParams& params,
                                const std::optional<std::array<float, 2>>& jitter_px, float time_seconds) {
    FrameContext ctx;
    ctx.params = &params;
    ctx.internal_size = internal_size(params.size_px, params.render_scale);
    ctx.camera = terrain::params::build_camera_matrices(params);
    if (jitter_px) ctx.camera.proj = jitter_projection(ctx.camera.proj, *jitter_px, ctx.internal_size[0], ctx.internal_size[1]);
    ctx.uniforms =
        terrain::params::build_uniforms_with_matrices(params, params.decoded.light, ctx.camera.view, ctx.camera.proj);
    ctx.jitter_px = jitter_px;
    ctx.time_seconds = time_seconds;
    ctx.seed = params.aa_seed.value_or(0);
    return ctx;
}

}  // namespace qv::terrain::renderer
