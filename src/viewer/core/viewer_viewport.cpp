// The window size: resizing the targets and the surface as one step,
// recovering a surface reported lost or outdated, restarting the temporal
// histories, and the gate that decides whether a size is drawn at all.
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

bool Viewer::configure_surface() {
    auto configured = presentation_->configure(device(), surface_config_);
    ++surface_configure_count_;
    if (!configured) {
        print_line_err("[viewer] surface configuration failed: " + configured.error().display());
        return false;
    }
    return true;
}

Result<void> Viewer::retarget(std::uint32_t width, std::uint32_t height) {
    if (width == targets_.width() && height == targets_.height()) return {};
    auto prepared = prepare_viewport_targets(device(), max_texture_2d_, width, height, has_geometry_pipeline_,
                                             effects_ ? &*effects_ : nullptr);
    if (!prepared) return unexpected(std::move(prepared).error());
    // Every target of the new size exists: the old set goes as a whole
    // (and with it every bind group the later stages would have cached
    // over it).
    if (effects_ && prepared->effects) effects_->commit_resize(queue(), std::move(*prepared->effects));
    prepared->effects.reset();
    targets_ = std::move(*prepared);
    lighting_manager_->drop_lit_bind_group();
    if (auto& pass = gi_manager_->pass_slot()) pass->set_size(width, height);
    geometry_manager_->composite_bind_groups().clear();
    sky_->drop_sized_groups();
    fog_->drop_sized_groups();
    invalidate_viewport_histories(width, height);
    if (text_overlay_) {
        text_overlay_->uniforms().resolution[0] = static_cast<float>(width);
        text_overlay_->uniforms().resolution[1] = static_cast<float>(height);
    }
    return {};
}

void Viewer::resize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    failed_resize_size_.reset();
    if (auto retargeted = retarget(width, height); !retargeted) {
        failed_resize_size_ = PixelSize{width, height};
        print_line_err("Failed to resize render targets: " + retargeted.error().display());
        return;
    }
    surface_config_.width = width;
    surface_config_.height = height;
    configure_surface();
}

void Viewer::recover_surface() {
    const PixelSize size = presentation_->inner_size();
    if (size.width == 0 || size.height == 0) return;
    if (failed_resize_size_ && *failed_resize_size_ == size) return;
    // A window of another size has a resize event on its way, which brings
    // targets and surface to it.
    if (size.width == surface_config_.width && size.height == surface_config_.height &&
        size.width == targets_.width() && size.height == targets_.height())
        configure_surface();
}

void Viewer::invalidate_viewport_histories(std::uint32_t width, std::uint32_t height) {
    transparency_taa_->jitter().reset();
    if (effects_) effects_->invalidate_histories();
    // The next frame must see no motion: its previous matrix is its own.
    const camera::FrameCamera camera = camera_->cached() ? *camera_->cached() : selected_frame_camera();
    const foundation::math::Mat4 view_projection = camera.view_projection(width, height);
    const auto& q = mesh_manager_->object_transform().rotation;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const foundation::math::Vec3& s = mesh_manager_->object_transform().scale;
    const foundation::math::Vec3 t{static_cast<float>(mesh_manager_->object_transform().translation[0] - anchor_.origin[0]),
                  static_cast<float>(mesh_manager_->object_transform().translation[1] - anchor_.origin[1]),
                  static_cast<float>(mesh_manager_->object_transform().translation[2] - anchor_.origin[2])};
    const foundation::math::Mat4 model{(1 - 2 * (y * y + z * z)) * s[0], (2 * (x * y + z * w)) * s[0], (2 * (x * z - y * w)) * s[0], 0,
                      (2 * (x * y - z * w)) * s[1], (1 - 2 * (x * x + z * z)) * s[1], (2 * (y * z + x * w)) * s[1], 0,
                      (2 * (x * z + y * w)) * s[2], (2 * (y * z - x * w)) * s[2], (1 - 2 * (x * x + y * y)) * s[2], 0,
                      t[0], t[1], t[2], 1};
    camera_->previous_view_projection_model() = multiply(view_projection, model);
    fog_->invalidate_history();
}

bool Viewer::size_gate_passes(PixelSize size) const {
    if (size.width == 0 || size.height == 0) return false;
    if (failed_resize_size_ && *failed_resize_size_ == size) return false;
    if (size.width != surface_config_.width || size.height != surface_config_.height) return false;
    return size.width == targets_.width() && size.height == targets_.height();
}

}  // namespace qv::viewer
