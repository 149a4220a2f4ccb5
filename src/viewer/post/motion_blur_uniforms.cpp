/*
 * Fills the motion-blur block, either with neutral starting values or from a frame's size and
 * sub-frame count.
 */
#include "viewer/post/motion_blur_uniforms.hpp"

#include <algorithm>

namespace qv::viewer::post {

MotionBlurUniforms initial_motion_blur_uniforms() noexcept {
    return {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
}

// Sides are raised to at least 1 before dividing; the count is stored unraised, so 0 stays 0.
MotionBlurUniforms motion_blur_uniforms(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t sample_count) noexcept {
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    // The shader divides by max(count, 1): an empty sum stays black.
    return {{w, h, 1.0f / w, 1.0f / h}, {static_cast<float>(sample_count), 0.0f, 0.0f, 0.0f}};
}

}  // namespace qv::viewer::post
