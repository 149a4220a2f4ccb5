// The host block is a byte image of the struct the shaders read.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/planar_reflection/reflection_uniforms.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::planar_reflection {
namespace {

// Hands the shader library's WGSL text, the name and byte offset of each listed host field, and
// the host struct's size to expect_host_block_layout(). The block reaches the GPU as plain bytes,
// so a field at a different offset would make the shader read its neighbour's value without any
// error. WGSL aligns a vec4 to 16 bytes, so after debug_mode at 272 the next free byte, 276, is
// rounded up and camera_position starts at 288. A field added to the block needs its entry here as
// well as in both structs.
TEST(ReflectionBlockLayout, HostBlockMatchesTheShaderStruct) {
    testing::expect_host_block_layout(
        shaders::required_text("src/shaders/planar_reflection/planar_reflection.wgsl"), "PlanarReflectionUniforms",
        {{"plane_equation", offsetof(PlanarReflectionUniforms, plane_equation)},
         {"reflection_matrix", offsetof(PlanarReflectionUniforms, reflection_matrix)},
         {"reflection_view", offsetof(PlanarReflectionUniforms, reflection_view)},
         {"reflection_projection", offsetof(PlanarReflectionUniforms, reflection_projection)},
         {"plane_center", offsetof(PlanarReflectionUniforms, plane_center)},
         {"plane_size", offsetof(PlanarReflectionUniforms, plane_size)},
         {"enable_reflections", offsetof(PlanarReflectionUniforms, enable_reflections)},
         {"reflection_intensity", offsetof(PlanarReflectionUniforms, reflection_intensity)},
         {"fresnel_power", offsetof(PlanarReflectionUniforms, fresnel_power)},
         {"blur_kernel_size", offsetof(PlanarReflectionUniforms, blur_kernel_size)},
         {"max_blur_radius", offsetof(PlanarReflectionUniforms, max_blur_radius)},
         {"reflection_resolution", offsetof(PlanarReflectionUniforms, reflection_resolution)},
         {"distance_fade_start", offsetof(PlanarReflectionUniforms, distance_fade_start)},
         {"distance_fade_end", offsetof(PlanarReflectionUniforms, distance_fade_end)},
         {"debug_mode", offsetof(PlanarReflectionUniforms, debug_mode)},
         {"camera_position", offsetof(PlanarReflectionUniforms, camera_position)},
         {"_pad", offsetof(PlanarReflectionUniforms, pad_)}},
        sizeof(PlanarReflectionUniforms));
}

}  // namespace
}  // namespace qv::render::planar_reflection
