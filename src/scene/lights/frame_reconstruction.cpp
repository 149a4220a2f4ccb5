/*
 * Packs a camera's view and projection matrices and the shadow map's shape into the uniform block
 * the light passes share.
 */
#include "scene/lights/frame_reconstruction.hpp"

namespace qv::scene::lights {

FrameReconstruction frame_reconstruction(const Mat4& view, const Mat4& proj, std::uint32_t shadow_layers,
                                         std::uint32_t shadow_map_size) noexcept {
    FrameReconstruction frame;
    frame.inv_view_proj = foundation::math::inverse_pivoted(multiply(proj, view)).value_or(kIdentity);
    // The eye is the view-space origin, so the inverse view carries (0, 0, 0, 1) to its world
    // position.
    if (const auto inv_view = foundation::math::inverse_pivoted(view)) frame.camera_position = transform(*inv_view, {0.0f, 0.0f, 0.0f, 1.0f});
    frame.shadow_layers = shadow_layers;
    frame.shadow_map_size = static_cast<float>(shadow_map_size);
    return frame;
}

}  // namespace qv::scene::lights
