// The uniform records the hybrid kernel reads, byte for byte as its WGSL
// declares them (little-endian, the WGSL uniform layout), and the small
// conversions that fill them from a caller's camera and light.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::trace::hybrid {

using Float3 = std::array<float, 3>;

// Group 0 binding 0 (128 bytes).
struct FrameUniforms {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_index = 0;
    std::uint32_t aov_flags = 0;  // bit k: the AOV of kind k is written
    Float3 cam_origin{};
    float cam_fov_y = 0.0f;  // radians
    Float3 cam_right{};
    float cam_aspect = 1.0f;
    Float3 cam_up{};
    float cam_exposure = 1.0f;
    Float3 cam_forward{};
    std::uint32_t seed_hi = 0;
    std::uint32_t seed_lo = 0;
    std::uint32_t camera_model = 0;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::uint32_t pixel_offset_x = 0;
    std::uint32_t pixel_offset_y = 0;
    float ortho_half_height = 1.0f;
    std::uint32_t camera_flags = 0;
    std::array<float, 4> sensor_rect{0.0f, 0.0f, 1.0f, 1.0f};
};
static_assert(sizeof(FrameUniforms) == 128);

enum class LightingModel : std::uint32_t { Flat = 0, Lambertian = 1, Phong = 2, BlinnPhong = 3 };

// Group 0 binding 1 (80 bytes).
struct LightingUniforms {
    Float3 light_dir{0.0f, 1.0f, 0.0f};  // from the surface toward the light
    std::uint32_t lighting_type = 1;
    Float3 light_color{};  // colour times intensity
    std::uint32_t shadows_enabled = 0;
    Float3 ambient_color{};
    float shadow_intensity = 1.0f;
    float hdri_intensity = 0.0f;
    float hdri_rotation = 0.0f;
    float specular_power = 32.0f;
    std::uint32_t pad_to_vec3 = 0;
    std::array<std::uint32_t, 4> pad{};
};
static_assert(sizeof(LightingUniforms) == 80);

enum class TraversalMode : std::uint32_t { Hybrid = 0, SdfOnly = 1, MeshOnly = 2, TerrainOnly = 3 };

// Group 1 binding 1 (32 bytes).
struct HybridUniforms {
    std::uint32_t sdf_primitive_count = 0;
    std::uint32_t sdf_node_count = 0;
    std::uint32_t mesh_vertex_count = 0;
    std::uint32_t mesh_index_count = 0;
    std::uint32_t mesh_bvh_node_count = 0;
    std::uint32_t traversal_mode = 0;
    std::array<std::uint32_t, 2> pad{};
};
static_assert(sizeof(HybridUniforms) == 32);

// A legacy sphere of group 1 binding 0 (32 bytes); radius 0 never hits.
struct SphereRecord {
    Float3 center{};
    float radius = 0.0f;
    Float3 albedo{};
    float pad = 0.0f;
};
static_assert(sizeof(SphereRecord) == 32);

// The lighting model a name selects, case-insensitively: "flat", "phong",
// "blinnphong" / "blinn-phong" / "blinn_phong"; any other name Lambertian.
LightingModel lighting_model_named(std::string_view name);

// The direction toward a light at an azimuth and elevation in degrees (y
// up, azimuth from +x toward +z); straight up when it cannot be normalised.
Float3 light_direction(float azimuth_degrees, float elevation_degrees);

// Scaled by the reciprocal length when that is finite and positive, else 0.
Float3 normalize_or_zero(const Float3& v);

// A look-at camera's forward, right and true up vectors.
struct CameraBasis {
    Float3 forward{};
    Float3 right{};
    Float3 up{};
};
CameraBasis look_at_basis(const Float3& origin, const Float3& look_at, const Float3& up);

}  // namespace qv::trace::hybrid
