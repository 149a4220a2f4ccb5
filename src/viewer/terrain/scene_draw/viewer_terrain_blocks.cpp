/*
 * Turns the plain numbers of a viewer terrain into what the terrain program reads: a camera, a
 * uniform block, a shading block and an overlay block. The check comes first, when a terrain is
 * set, and the other functions rely on it without testing again. The camera is worked out next and
 * handed to the uniforms, which store its matrices and repeat its near and far distances. Grid
 * side and vertex count come from the same DEM size, so the grid the program is told of matches
 * the number of vertices drawn. No state is kept between calls.
 */
#include "viewer/terrain/scene_draw/viewer_terrain_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "terrain/params/light_settings.hpp"
#include "terrain/params/terrain_camera.hpp"

namespace qv::viewer::terrain::scene_draw {

Result<void> check_viewer_terrain_values(const ViewerTerrainValues& v) {
    if (v.dem_width == 0 || v.dem_height == 0)
        return unexpected(Error::invalid_argument("viewer terrain needs a DEM of at least 1 x 1 samples, got " +
                                                  std::to_string(v.dem_width) + " x " + std::to_string(v.dem_height)));
    const float numbers[] = {v.min_height, v.max_height, v.radius, v.phi_deg, v.theta_deg,
                             v.fov_y_deg,  v.sun_azimuth_deg, v.sun_elevation_deg, v.sky_brightness};
    // Runs before the range checks because a NaN compares false with everything and would pass
    // each of them.
    for (float n : numbers)
        if (!std::isfinite(n)) return unexpected(Error::invalid_argument("viewer terrain values must be finite"));
    // Equal heights are accepted: a flat DEM is a valid terrain.
    if (v.max_height < v.min_height)
        return unexpected(Error::invalid_argument("viewer terrain maximum height lies below its minimum"));
    if (v.radius <= 0.1f)
        return unexpected(Error::invalid_argument("viewer terrain orbit radius must be above 0.1"));
    if (v.fov_y_deg <= 0.0f || v.fov_y_deg >= 180.0f)
        return unexpected(Error::invalid_argument("viewer terrain field of view must lie between 0 and 180 degrees"));
    return {};
}

std::uint32_t viewer_terrain_grid_side(const ViewerTerrainValues& v) noexcept {
    // The lower bound keeps one cell in the grid: a 1 x 1 DEM gives side 2, a 3000 x 500 one gives
    // 2048.
    return std::clamp(std::max(v.dem_width, v.dem_height), 2u, kViewerTerrainMaxGridSide);
}

std::uint32_t viewer_terrain_vertex_count(const ViewerTerrainValues& v) noexcept {
    const std::uint32_t cells = viewer_terrain_grid_side(v) - 1;
    // Cannot overflow, thanks to the cap on the side: 2047 x 2047 x 6 is 25,141,254. The smallest
    // grid, side 2, gives 6.
    return cells * cells * 6;
}

// Height must not be 0, as the aspect divides by it; render turns empty sizes away before calling
// this.
ViewerTerrainCamera viewer_terrain_camera(const ViewerTerrainValues& v, std::uint32_t width,
                                          std::uint32_t height) noexcept {
    using qv::terrain::params::kDegToRadF32;
    const float phi = v.phi_deg * kDegToRadF32;
    const float theta = v.theta_deg * kDegToRadF32;
    const float r = v.radius;
    const float c = (v.min_height + v.max_height) * 0.5f;
    const foundation::math::Vec3 target{0.0f, c, 0.0f};

    ViewerTerrainCamera camera;
    // Theta is measured from straight up and phi turns about the vertical axis from +X towards +Z.
    // With theta 0 the eye is at (0, c + r, 0), right above the target; with theta 90 and phi 0 it
    // is at (r, c, 0).
    camera.eye = {r * (std::sin(theta) * std::cos(phi)), c + r * std::cos(theta), r * (std::sin(theta) * std::sin(phi))};
    const foundation::math::Vec3 f = foundation::math::normalize(target - camera.eye);
    // A look-at needs an up that is not parallel to the view direction. At theta 0 the direction
    // is (0, -1, 0), so the usual up would leave the sideways axis undefined.
    camera.up = std::fabs(f[1]) > 0.999f ? foundation::math::Vec3{0.0f, 0.0f, -1.0f} : foundation::math::Vec3{0.0f, 1.0f, 0.0f};
    const foundation::math::Mat4 orbit_view = qv::terrain::params::orbit_look_at(camera.eye, target, camera.up);

    // The program's (x, y, z) stands at (x, c + z, y) in the orbit's frame.
    foundation::math::Mat4 axes;
    axes.at(0, 0) = 1.0f;
    axes.at(2, 1) = 1.0f;
    axes.at(1, 2) = 1.0f;
    axes.at(1, 3) = c;
    axes.at(3, 3) = 1.0f;
    // The axes apply first, then the orbit's view. Swapping y and z mirrors the space, so triangle
    // winding in the program's world appears reversed in the orbit's frame.
    camera.view = orbit_view * axes;

    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    camera.proj = qv::terrain::params::orbit_perspective(v.fov_y_deg * kDegToRadF32, aspect, 1.0f, 10.0f * r);
    return camera;
}

qv::terrain::params::TerrainUniforms viewer_terrain_uniforms(const ViewerTerrainValues& v, const ViewerTerrainCamera& camera,
                                                        float z_scale) noexcept {
    using qv::terrain::params::kDegToRadF32;
    const float az = v.sun_azimuth_deg * kDegToRadF32;
    const float el = v.sun_elevation_deg * kDegToRadF32;
    // (sin az cos el, sin el, cos az cos el) in the orbit's frame.
    const foundation::math::Vec3 sun = foundation::math::normalize(
        foundation::math::Vec3{std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)});
    // The larger side sets both spans, so a 512 x 256 DEM is drawn 2 units wide and 2 units deep.
    const float span = static_cast<float>(std::max(v.dem_width, v.dem_height)) / 256.0f;

    qv::terrain::params::TerrainUniforms block{};
    std::copy(camera.view.m.begin(), camera.view.m.end(), block.begin());
    std::copy(camera.proj.m.begin(), camera.proj.m.end(), block.begin() + 16);
    block[32] = sun[0];
    block[33] = sun[1];
    block[34] = sun[2];
    block[35] = 1.0f;
    block[36] = span;
    block[37] = span;
    block[38] = z_scale;
    block[39] = 0.0f;
    block[40] = 1.0f;
    block[41] = static_cast<float>(viewer_terrain_grid_side(v));
    // Near and far repeat the values given to the projection in viewer_terrain_camera; a change
    // there has to be made here too.
    block[42] = 1.0f;
    block[43] = 10.0f * v.radius;
    return block;
}

qv::terrain::renderer::ShadingBlock viewer_terrain_shading_block(const ViewerTerrainValues& v) {
    qv::terrain::params::TerrainParams params;
    params.decoded.clamp.height_range = {v.min_height, v.max_height};
    return qv::terrain::renderer::single_layer_shading_block(params);
}

qv::terrain::renderer::OverlayBlock viewer_terrain_overlay_block() {
    qv::terrain::params::TerrainParams params;
    params.albedo_mode = "material";
    params.colormap_strength = 0.0f;
    params.gamma = 1.0f;
    params.hue_variation_strength = 0.08f;
    return qv::terrain::renderer::display_overlay_block(params);
}

}  // namespace qv::viewer::terrain::scene_draw
