// The 32-byte parameter block of the motion-blur resolve
// (src/shaders/viewer/terrain_motion_blur.wgsl): the frame size and the
// number of sub-frames summed in the accumulation texture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::viewer::post {

struct MotionBlurUniforms {
    float screen_dims[4];   // width, height, 1 / width, 1 / height
    float sample_count[4];  // sub-frames summed, 0, 0, 0
};
static_assert(sizeof(MotionBlurUniforms) == 32);
static_assert(offsetof(MotionBlurUniforms, sample_count) == 16);

MotionBlurUniforms initial_motion_blur_uniforms() noexcept;
MotionBlurUniforms motion_blur_uniforms(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t sample_count) noexcept;

}  // namespace qv::viewer::post
