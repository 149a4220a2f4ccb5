// The reflection's 320-byte uniform block, a byte image of the WGSL struct
// in src/shaders/planar_reflection/planar_reflection.wgsl that the terrain
// shader reads, and the plane it describes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "render/planar_reflection/reflection_quality.hpp"

namespace qv::render::planar_reflection {

using foundation::math::Vec3;
using foundation::math::Vec4;

// What the terrain shader does with the reflection.
enum class ReflectionMode : std::uint32_t {
    Off = 0,
    // The main pass blends the reflection texture in.
    Sample = 1,
    // The mirrored pass itself: geometry below the plane is discarded and
    // nothing is sampled.
    MirroredPass = 2,
};

struct PlanarReflectionUniforms {
    Vec4 plane_equation{0.0f, 1.0f, 0.0f, 0.0f};  // a, b, c, d of a·x + b·y + c·z + d = 0
    render::camera::Mat4 reflection_matrix = render::camera::Mat4::identity();
    render::camera::Mat4 reflection_view = render::camera::Mat4::identity();
    render::camera::Mat4 reflection_projection = render::camera::Mat4::identity();
    Vec4 plane_center{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 plane_size{100.0f, 100.0f, 0.0f, 0.0f};
    std::uint32_t enable_reflections = static_cast<std::uint32_t>(ReflectionMode::Sample);
    float reflection_intensity = 0.8f;
    float fresnel_power = 5.0f;
    std::uint32_t blur_kernel_size = 3;
    float max_blur_radius = 4.0f;
    float reflection_resolution = 512.0f;
    float distance_fade_start = 50.0f;
    float distance_fade_end = 200.0f;
    std::uint32_t debug_mode = 0;  // 0 normal, 1 to 4 debug views
    std::uint32_t align_camera_[3] = {0, 0, 0};
    // The real camera's position: the main pass's Fresnel term looks from it.
    Vec4 camera_position{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> pad_{0.0f, 0.0f, 0.0f};
    std::uint32_t align_end_ = 0;
};
static_assert(sizeof(PlanarReflectionUniforms) == 320);
static_assert(offsetof(PlanarReflectionUniforms, reflection_matrix) == 16);
static_assert(offsetof(PlanarReflectionUniforms, reflection_view) == 80);
static_assert(offsetof(PlanarReflectionUniforms, reflection_projection) == 144);
static_assert(offsetof(PlanarReflectionUniforms, plane_center) == 208);
static_assert(offsetof(PlanarReflectionUniforms, plane_size) == 224);
static_assert(offsetof(PlanarReflectionUniforms, enable_reflections) == 240);
static_assert(offsetof(PlanarReflectionUniforms, blur_kernel_size) == 252);
static_assert(offsetof(PlanarReflectionUniforms, distance_fade_end) == 268);
static_assert(offsetof(PlanarReflectionUniforms, debug_mode) == 272);
static_assert(offsetof(PlanarReflectionUniforms, camera_position) == 288);
static_assert(offsetof(PlanarReflectionUniforms, pad_) == 304);

// The block a new renderer of this quality starts with.
PlanarReflectionUniforms initial_reflection_uniforms(ReflectionQuality quality) noexcept;

// The plane through `point` facing along `normal` (any length), whose
// reflected world is kept within `size` (x and y; the third is ignored).
// Sets the plane equation (unit normal), the reflection matrix, the plane's
// centre and size, and resets the mirrored view and projection to identity.
// A normal that is zero or not finite, or a point that is not finite,
// names no plane and is refused (InvalidArgument), changing nothing.
Result<void> set_reflection_plane(PlanarReflectionUniforms& uniforms, const Vec3& normal, const Vec3& point,
                                  const Vec3& size);

// The reflection matrix of the plane (n, w), n a unit normal, stored column
// after column as (1 − 2a², −2ab, −2ac, −2aw), (−2ab, 1 − 2b², −2bc, −2bw),
// (−2ac, −2bc, 1 − 2c², −2cw), (0, 0, 0, 1): the mirror's translation sits
// in the fourth row, as readers of this block expect it.
render::camera::Mat4 reflection_matrix(const Vec4& plane) noexcept;

}  // namespace qv::render::planar_reflection
