// A camera path as keyframes of orbit-camera parameters (two angles, a
// distance, a field of view and an optional look-at point), evaluated at any
// time by uniform Catmull-Rom interpolation. Angles are interpolated as plain
// numbers, without wrapping at 360 degrees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::animation {

using Target = std::optional<std::array<double, 3>>;

struct CameraKeyframe {
    float time = 0.0f;  // seconds
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
    double radius = 0.0;
    float fov_deg = 0.0f;
    Target target;
};

struct CameraState {
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
    double radius = 0.0;
    float fov_deg = 0.0f;
    Target target;
};

// "CameraKeyframe(time=1.00, phi=..., target=None)": numbers with two decimals.
std::string describe(const CameraKeyframe& keyframe);
// "CameraState(phi=..., theta=..., radius=..., fov=..., target=(x, y, z))".
std::string describe(const CameraState& state);

class CameraAnimation {
public:
    // Keyframes stay in ascending time order; equal times keep the order in
    // which they were added or listed. A NaN time has no place in that order
    // and is refused, leaving the animation unchanged.
    Result<void> add_keyframe(const CameraKeyframe& keyframe);
    Result<void> replace_keyframes(std::vector<CameraKeyframe> keyframes);
    void clear_keyframes() noexcept { keyframes_.clear(); }

    const std::vector<CameraKeyframe>& keyframes() const noexcept { return keyframes_; }
    std::size_t keyframe_count() const noexcept { return keyframes_.size(); }
    // The time of the last keyframe (so a path starting at 1 s lasts until
    // its end time, counted from 0), 0 without keyframes.
    float duration() const noexcept;
    // Frames from time 0 to the duration, both ends included:
    // ceil(duration · fps) + 1, or 0 without keyframes, with fps 0 or with a
    // duration not above 0. Fails when the count does not fit 32 bits.
    Result<std::uint32_t> frame_count(std::uint32_t fps) const;
    // The camera at a time clamped to the keyframes' span; nothing without
    // keyframes.
    std::optional<CameraState> evaluate(float time) const;

    std::string describe() const;

private:
    std::vector<CameraKeyframe> keyframes_;
};

}  // namespace qv::render::animation
