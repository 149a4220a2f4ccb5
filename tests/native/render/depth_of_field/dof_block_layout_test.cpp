// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/depth_of_field/dof_settings.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::depth_of_field {
namespace {

// A uniform buffer carries bytes without field names, so a field moved on one side only would make
// the shader read another field's value with no error from the compiler. The offsets here come
// from the C++ compiler and follow a reordered host struct by themselves; the quoted names are
// plain text and have to be kept in step with the WGSL by hand.
TEST(DofBlockLayout, HostBlockMatchesTheShaderStruct) {
    // The total size goes in beside the offsets because padding after the last field, tilt_yaw,
    // shows up in no offset.
    testing::expect_host_block_layout(
        shaders::required_text("src/shaders/depth_of_field/dof.wgsl"), "DofUniforms",
        {{"aperture", offsetof(DofUniforms, aperture)},
         {"focus_distance", offsetof(DofUniforms, focus_distance)},
         {"focal_length", offsetof(DofUniforms, focal_length)},
         {"sensor_size", offsetof(DofUniforms, sensor_size)},
         {"blur_radius_scale", offsetof(DofUniforms, blur_radius_scale)},
         {"max_blur_radius", offsetof(DofUniforms, max_blur_radius)},
         {"sample_count", offsetof(DofUniforms, sample_count)},
         {"quality_level", offsetof(DofUniforms, quality_level)},
         {"near_transition_range", offsetof(DofUniforms, near_transition_range)},
         {"far_transition_range", offsetof(DofUniforms, far_transition_range)},
         {"coc_bias", offsetof(DofUniforms, coc_bias)},
         {"bokeh_rotation", offsetof(DofUniforms, bokeh_rotation)},
         {"screen_size", offsetof(DofUniforms, screen_size)},
         {"inv_screen_size", offsetof(DofUniforms, inv_screen_size)},
         {"debug_mode", offsetof(DofUniforms, debug_mode)},
         {"show_coc", offsetof(DofUniforms, show_coc)},
         {"tilt_pitch", offsetof(DofUniforms, tilt_pitch)},
         {"tilt_yaw", offsetof(DofUniforms, tilt_yaw)}},
        sizeof(DofUniforms));
}

}  // namespace
}  // namespace qv::render::depth_of_field
