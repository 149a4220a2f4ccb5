// When a terrain snapshot is motion-blurred and how: the sample times over
// the shutter, the orbit camera at each of them, and whether the lens pass
// runs on the result. The GPU half (accumulation, coverage, resolve) is the
// viewer's motion-blur snapshot.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/vector.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {

// The N sample times: the middle of each of N equal steps of the shutter,
// ((i + 0.5) / N) x (close - open) + open, in f32.
std::vector<float> motion_blur_sample_times(std::uint32_t samples, float shutter_open, float shutter_close);

struct OrbitPose {
    float radius = 0.0f;
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
};

// The orbit at motion parameter t: each of radius, phi and theta moved by
// t times its change at t = 1.
OrbitPose orbit_at(const OrbitPose& start, const ViewerMotionBlurConfig& blur, float t);

// Whether a snapshot is blurred at all: on, with more than one sample.
bool motion_blur_applies(const ViewerMotionBlurConfig& blur) noexcept;

// Whether the lens pass changes anything: on, and a distortion of either
// sign, a chromatic aberration or a vignette beyond 0.001.
bool lens_pass_applies(const ViewerLensEffectsConfig& lens) noexcept;

}  // namespace qv::viewer::terrain
