/*
 * Builds each transform from the identity, with the scale on the diagonal and the translation in
 * the last column, as at(row, column).
 */
#include "viewer/ssr_scene/scene_layout.hpp"

#include <algorithm>

namespace qv::viewer::ssr_scene {

ShapePlacement backdrop_placement() {
    foundation::math::Mat4 m = foundation::math::Mat4::identity();
    m.at(0, 0) = 4.0f;
    m.at(2, 2) = 3.0f;
    m.at(1, 3) = -1.0f;
    return {m, 0.35f};
}

ShapePlacement sphere_placement(const SpherePreset& sphere, std::size_t index) {
    const float s = std::max(3.0f * sphere.radius, 0.05f);
    foundation::math::Mat4 m = foundation::math::Mat4::identity();
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = s;
    // The default row's offsets of 0.15 to 0.85 become x from -2.1 to 2.1, centred on 0.
    m.at(0, 3) = (sphere.offset_x - 0.5f) * 6.0f;
    m.at(1, 3) = 3.0f * sphere.center_y;
    m.at(2, 3) = 0.5f + 0.01f * static_cast<float>(index);
    return {m, sphere.roughness};
}

}  // namespace qv::viewer::ssr_scene
