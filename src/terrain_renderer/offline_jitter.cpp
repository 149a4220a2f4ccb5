/*
 * Builds a frame's uniforms, with the projection moved by a sub-pixel offset when one is given.
 * Without a jitter the parameters go to the plain uniform builder; with one, the camera matrices
 * are built here and the projection changed before packing.
 */
#include "terrain_renderer/offline_jitter.hpp"

#include "terrain_params/terrain_camera.hpp"
#include "terrain_renderer/targets.hpp"

namespace qv::terrain_renderer {

camera::Mat4 jitter_projection(camera::Mat4 proj, std::array<float, 2> jitter_px, std::uint32_t width,
                               std::uint32_t height) noexcept {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Scaling by this entry makes the shift survive the perspective divide unchanged at every
    // depth: with -1 here, 0.5 pixels at width 1000 add -0.001 to the entry, and dividing by w =
    // -z gives +0.001.
    const float p23 = proj.at(3, 2);
    proj.at(0, 2) += p23 * 2.0f * jitter_px[0] / w;
    proj.at(1, 2) += p23 * 2.0f * jitter_px[1] / h;
    return proj;
}

terrain_params::TerrainUniforms frame_uniforms_with_jitter(const terrain_params::TerrainParams& params,
                                                           const std::optional<std::array<float, 2>>& jitter_px) {
    if (!jitter_px) return terrain_params::build_uniforms(params, params.decoded.light);
    const terrain_params::TerrainCamera camera = terrain_params::build_camera_matrices(params);
    const std::array<std::uint32_t, 2> size = internal_size(params.size_px, params.render_scale);
    return terrain_params::build_uniforms_with_matrices(params, params.decoded.light, camera.view,
                                                        jitter_projection(camera.proj, *jitter_px, size[0], size[1]));
}

}  // namespace qv::terrain_renderer
