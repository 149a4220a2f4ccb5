/*
 * Copies the view settings and camera of one frame into the four-float lanes of the view block,
 * filling spare fourth lanes with single values such as the fog distances.
 */
#include "viewer/terrain/terrain_view.hpp"

#include <algorithm>

namespace qv::viewer::terrain {

TerrainViewBlock terrain_view_block(const TerrainViewSettings& settings, const foundation::math::Mat4& view,
                                    const foundation::math::Vec3& eye, float znear, float zfar) {
    TerrainViewBlock b;
    std::copy(view.begin(), view.end(), b.view.begin());
    b.eye = {eye.x, eye.y, eye.z, 1.0f};
    const TerrainFog& f = settings.fog;
    // The mode travels as a float, so Depth arrives as 2.0, and the fog switch as 1.0 or 0.0.
    b.mode_params = {static_cast<float>(settings.mode), znear, zfar, f.enabled ? 1.0f : 0.0f};
    b.fog_params = {f.density, f.height_falloff, f.phase_g, f.absorption};
    b.fog_sun = {f.sun_direction[0], f.sun_direction[1], f.sun_direction[2], f.sun_intensity};
    b.fog_scattering = {f.scattering[0], f.scattering[1], f.scattering[2], f.start_distance};
    b.fog_ambient = {f.ambient[0], f.ambient[1], f.ambient[2], f.max_distance};
    return b;
}

}  // namespace qv::viewer::terrain
