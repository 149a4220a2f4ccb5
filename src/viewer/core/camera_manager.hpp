// The viewer's general camera and what the frame keeps of its cameras: the
// controller (orbit and fly, both poses), the camera cached for the frame
// being drawn, the view-projection of the last G-buffer pass (the velocity's
// previous matrix), the keys held for the fly moves and the count of render
// anchor rebases. Which camera a frame selects (terrain, point cloud or this
// one) and its checks against the render anchor stay with the viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "foundation/math/matrix.hpp"
#include "viewer/camera/camera_controller.hpp"
#include "viewer/camera/frame_camera.hpp"

namespace qv::viewer {

class CameraManager {
public:
    camera::CameraController& controller() { return controller_; }
    const camera::CameraController& controller() const { return controller_; }

    // The camera of the frame being drawn (none between frames until the
    // first one).
    std::optional<camera::FrameCamera>& cached() { return cached_; }
    const std::optional<camera::FrameCamera>& cached() const { return cached_; }

    foundation::math::Mat4& previous_view_projection_model() { return prev_view_proj_model_; }
    const foundation::math::Mat4& previous_view_projection_model() const { return prev_view_proj_model_; }

    void press_key(std::uint32_t code) { held_keys_.insert(code); }
    void release_key(std::uint32_t code) { held_keys_.erase(code); }
    bool key_held(std::uint32_t code) const { return held_keys_.count(code) != 0; }
    // Shift doubles the fly moves.
    void set_shift_held(bool held) { shift_held_ = held; }
    bool shift_held() const { return shift_held_; }

    void count_rebase() { ++rebase_count_; }
    std::uint64_t rebase_count() const { return rebase_count_; }

private:
    camera::CameraController controller_;
    std::optional<camera::FrameCamera> cached_;
    foundation::math::Mat4 prev_view_proj_model_{};
    std::set<std::uint32_t> held_keys_;
    bool shift_held_ = false;
    std::uint64_t rebase_count_ = 0;
};

}  // namespace qv::viewer
