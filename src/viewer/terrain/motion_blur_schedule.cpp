/*
 * Plain stateless arithmetic: sample times centred in equal steps of the shutter, and a camera
 * pose linear in time.
 */
#include "viewer/terrain/motion_blur_schedule.hpp"

namespace qv::viewer::terrain {

// With 4 samples over a shutter from 0 to 0.5, sample 0 falls at 0.0625 and sample 3 at 0.4375.
float motion_blur_sample_time(std::uint32_t i, std::uint32_t samples, float shutter_open, float shutter_close) {
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(samples) * (shutter_close - shutter_open) +
           shutter_open;
}

OrbitPose orbit_at(const OrbitPose& start, const commands::ViewerMotionBlurConfig& blur, float t) {
    return {start.radius + t * blur.cam_radius_delta, start.phi_deg + t * blur.cam_phi_delta,
            start.theta_deg + t * blur.cam_theta_delta};
}

bool motion_blur_applies(const commands::ViewerMotionBlurConfig& blur) noexcept { return blur.enabled && blur.samples > 1; }

}  // namespace qv::viewer::terrain
