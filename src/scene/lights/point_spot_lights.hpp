// The scene's list of point and spot lights and its lighting block, as the
// light pass uploads them: 64-byte light records in insertion order, found
// by identifiers that are never handed out twice, and the 192-byte block of
// camera matrices, ambient light, shadow and debug settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/core/error.hpp"
#include "scene/lights/light_matrices.hpp"

namespace qv::scene::lights {

inline constexpr std::uint32_t kLightTypePoint = 0;
inline constexpr std::uint32_t kLightTypeSpot = 1;

// One light as the shader's storage buffer holds it.
struct PointSpotLight {
    Vec3 position{};
    std::uint32_t light_type = kLightTypePoint;
    Vec3 direction{0.0f, -1.0f, 0.0f};  // unit vector a spot light points along
    float range = 0.0f;
    Vec3 color{};
    float intensity = 0.0f;
    float inner_cone_angle = 0.0f;  // full opening angles, radians
    float outer_cone_angle = 0.0f;
    float penumbra_softness = 1.0f;
    float shadow_enabled = 1.0f;
};
static_assert(sizeof(PointSpotLight) == 64, "the light record must match the WGSL storage layout");

enum class ShadowQuality : std::uint32_t { Off = 0, Low = 1, Medium = 2, High = 3 };
enum class LightingDebugMode : std::uint32_t { Normal = 0, ShowLightBounds = 1, ShowShadows = 2 };

// The pass's uniform block; the shader reads the first 176 bytes.
struct PointSpotLightUniforms {
    Mat4 view_matrix = kIdentity;
    Mat4 proj_matrix = kIdentity;
    Vec3 ambient_color{0.2f, 0.2f, 0.3f};
    float ambient_intensity = 0.3f;
    std::uint32_t active_light_count = 0;
    std::uint32_t max_lights = 0;
    std::uint32_t shadow_quality = static_cast<std::uint32_t>(ShadowQuality::Medium);
    std::uint32_t debug_mode = static_cast<std::uint32_t>(LightingDebugMode::Normal);
    float shadow_bias = 0.001f;
    float shadow_normal_bias = 0.01f;
    float shadow_softness = 0.5f;
    float pad0 = 0.0f;
    std::array<std::uint32_t, 4> padding{};
};
static_assert(sizeof(PointSpotLightUniforms) == 192);

class PointSpotLightList {
public:
    static constexpr std::size_t kDefaultCapacity = 32;
    static constexpr std::size_t kMaxCapacity = 64;

    // Capacity: `requested` (32 when absent), at most 64.
    explicit PointSpotLightList(std::optional<std::size_t> requested = std::nullopt);

    // Each add fails with "Maximum number of lights exceeded" when the list
    // is full and otherwise returns the new light's identifier.
    Result<std::uint32_t> add_point_light(const Vec3& position, const Vec3& color, float intensity, float range);
    // A direction of zero (or NaN) squared length points straight down; the
    // penumbra is kept within [0.1, 5]; the cones are stored as given.
    Result<std::uint32_t> add_spot_light(const Vec3& position, const Vec3& direction, const Vec3& color,
                                         float intensity, float range, float inner_cone_deg, float outer_cone_deg,
                                         float penumbra_softness);
    // One of the named presets placed at `position`; an unknown name is an
    // InvalidArgument error naming the eight presets.
    Result<std::uint32_t> add_preset(std::string_view preset, const Vec3& position);

    // False (and no change) for an unknown identifier.
    bool remove(std::uint32_t id);
    // Empties the list; identifiers keep counting from where they were.
    void clear() noexcept;

    std::size_t count() const noexcept { return lights_.size(); }
    std::size_t capacity() const noexcept { return capacity_; }
    std::span<const PointSpotLight> lights() const noexcept { return lights_; }
    // The light of an identifier; "Light with ID <id> not found" otherwise.
    Result<const PointSpotLight*> find(std::uint32_t id) const;

    // Whether the point lies within the light's range (the boundary
    // included); cones and direction play no part.
    Result<bool> affects_point(std::uint32_t id, const Vec3& point) const;

    Result<void> set_position(std::uint32_t id, const Vec3& position);
    // A vector of zero (or NaN) squared length leaves the direction as it was.
    Result<void> set_direction(std::uint32_t id, const Vec3& direction);
    Result<void> set_color(std::uint32_t id, const Vec3& color);
    Result<void> set_intensity(std::uint32_t id, float intensity);  // at least 0
    Result<void> set_range(std::uint32_t id, float range);          // at least 0.1
    // inner in [0, pi], outer in [inner, pi], both from degrees.
    Result<void> set_cone(std::uint32_t id, float inner_cone_deg, float outer_cone_deg);
    Result<void> set_penumbra(std::uint32_t id, float softness);  // within [0.1, 5]
    Result<void> set_shadows(std::uint32_t id, bool enabled);

    void set_ambient(const Vec3& color, float intensity) noexcept;
    // "off", "low", "medium", "high"; "normal", "show_light_bounds",
    // "show_shadows". Names match exactly; others are InvalidArgument errors.
    Result<void> set_shadow_quality(std::string_view name);
    Result<void> set_debug_mode(std::string_view name);
    // The camera of the frame about to be drawn.
    void set_camera(const Mat4& view, const Mat4& proj) noexcept;

    const PointSpotLightUniforms& uniforms() const noexcept { return uniforms_; }

private:
    Result<std::uint32_t> append(const PointSpotLight& light);
    Result<PointSpotLight*> find_mutable(std::uint32_t id);

    std::size_t capacity_;
    std::vector<PointSpotLight> lights_;
    std::unordered_map<std::uint32_t, std::size_t> index_of_;
    std::uint32_t next_id_ = 0;
    PointSpotLightUniforms uniforms_;
};

// The spot light record of add_spot_light, for presets and tests alike.
PointSpotLight make_spot_light(const Vec3& position, const Vec3& direction, const Vec3& color, float intensity,
                               float range, float inner_cone_deg, float outer_cone_deg, float penumbra_softness);
PointSpotLight make_point_light(const Vec3& position, const Vec3& color, float intensity, float range);

}  // namespace qv::scene::lights
