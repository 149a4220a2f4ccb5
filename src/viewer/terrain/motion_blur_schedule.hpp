// When a terrain snapshot is motion-blurred and how: the sample times over
// the shutter and the orbit camera at each of them. The GPU half
// (accumulation, coverage, resolve, lens) is the viewer's motion-blur
// snapshot.
#pragma once

#include <cstdint>

#include "foundation/math/vector.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {

// Sample i of N: the middle of the i-th of N equal steps of the shutter,
// ((i + 0.5) / N) x (close - open) + open, in f32. (One at a time: the
// count comes from a command and is not bounded.)
float motion_blur_sample_time(std::uint32_t i, std::uint32_t samples, float shutter_open, float shutter_close);

struct OrbitPose {
    float radius = 0.0f;
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
};

// The orbit at motion parameter t: each of radius, phi and theta moved by
// t times its change at t = 1.
OrbitPose orbit_at(const OrbitPose& start, const commands::ViewerMotionBlurConfig& blur, float t);

// Whether a snapshot is blurred at all: on, with more than one sample.
bool motion_blur_applies(const commands::ViewerMotionBlurConfig& blur) noexcept;

}  // namespace qv::viewer::terrain
