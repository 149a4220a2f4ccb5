#include "viewer/terrain/motion_blur_schedule.hpp"

#include <cmath>

namespace qv::viewer::terrain {

std::vector<float> motion_blur_sample_times(std::uint32_t samples, float shutter_open, float shutter_close) {
    std::vector<float> times;
    times.reserve(samples);
    const float n = static_cast<float>(samples);
    for (std::uint32_t i = 0; i < samples; ++i)
        times.push_back((static_cast<float>(i) + 0.5f) / n * (shutter_close - shutter_open) + shutter_open);
    return times;
}

OrbitPose orbit_at(const OrbitPose& start, const ViewerMotionBlurConfig& blur, float t) {
    return {start.radius + t * blur.cam_radius_delta, start.phi_deg + t * blur.cam_phi_delta,
            start.theta_deg + t * blur.cam_theta_delta};
}

bool motion_blur_applies(const ViewerMotionBlurConfig& blur) noexcept { return blur.enabled && blur.samples > 1; }

bool lens_pass_applies(const ViewerLensEffectsConfig& lens) noexcept {
    constexpr float kThreshold = 0.001f;
    return lens.enabled && (std::abs(lens.distortion) > kThreshold || lens.chromatic_aberration > kThreshold ||
                            lens.vignette_strength > kThreshold);
}

}  // namespace qv::viewer::terrain
