// Rectangular area lights: the 80-byte light record, its validation, the
// list the scene edits by position and the 32-byte block of global
// parameters the area-light pass reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "scene/lights/light_matrices.hpp"

namespace qv::scene::lights {

struct RectAreaLight {
    Vec3 position{};  // centre of the rectangle
    float intensity = 0.0f;
    Vec3 right{1.0f, 0.0f, 0.0f};  // along the width
    float width = 0.01f;
    Vec3 up{0.0f, 0.0f, 1.0f};  // along the height
    float height = 0.01f;
    Vec3 color{};
    float power = 0.0f;                   // pi x intensity x width x height
    Vec3 normal{0.0f, -1.0f, 0.0f};       // normalise(right x up): the lit side
    float two_sided = 0.0f;               // 1: both faces emit
};
static_assert(sizeof(RectAreaLight) == 80, "the area light record must match the WGSL storage layout");

// In this order: "Light width must be positive", "Light height must be
// positive", "Light intensity must be positive", "Right and up vectors
// cannot be parallel" (|right x up| < 0.001). NaNs pass.
Result<void> validate(const RectAreaLight& light);

// The standard orientation: right (1, 0, 0), up (0, 0, 1), facing -y, one
// sided; width and height at least 0.01 (a NaN gives 0.01).
RectAreaLight standard_rect_area_light(const Vec3& position, float width, float height, const Vec3& color,
                                       float intensity);
// Right and up are normalised as given (not made perpendicular); the normal
// and power are filled in when the light is added.
RectAreaLight custom_rect_area_light(const Vec3& position, const Vec3& right, const Vec3& up, float width,
                                     float height, const Vec3& color, float intensity, bool two_sided);

struct LtcUniforms {
    std::uint32_t light_count = 0;
    std::uint32_t table_size = 64;  // edge of the two look-up tables
    float global_intensity = 1.0f;
    float approximation_enabled = 1.0f;  // 1 on, 0 off
    std::uint32_t reserved = 8;          // written as 8; the pass does not read it
    std::uint32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(LtcUniforms) == 32);

class RectAreaLightList {
public:
    static constexpr std::size_t kDefaultCapacity = 16;

    // Capacity: `requested` (16 when absent), without an upper bound.
    explicit RectAreaLightList(std::optional<std::size_t> requested = std::nullopt);

    // Refuses a full list ("Maximum number of lights (<capacity>)
    // exceeded") and an invalid light; otherwise fills in power and normal,
    // appends and returns the light's position, which is its identifier.
    Result<std::size_t> add(RectAreaLight light);
    // Replaces the light at `index` by the standard light of these values
    // (power recomputed); "Light index out of bounds" past the end.
    Result<void> update_standard(std::size_t index, const Vec3& position, float width, float height,
                                 const Vec3& color, float intensity);
    // Later lights move down by one; "Light index out of bounds" past the end.
    Result<void> remove(std::size_t index);

    void set_global_intensity(float intensity) noexcept;  // at least 0; NaN gives 0
    void set_approximation_enabled(bool enabled) noexcept;

    std::size_t count() const noexcept { return lights_.size(); }
    std::size_t capacity() const noexcept { return capacity_; }
    std::span<const RectAreaLight> lights() const noexcept { return lights_; }
    const LtcUniforms& uniforms() const noexcept { return uniforms_; }

private:
    std::size_t capacity_;
    std::vector<RectAreaLight> lights_;
    LtcUniforms uniforms_;
};

}  // namespace qv::scene::lights
