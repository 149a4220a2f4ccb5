/*
 * Keeps rectangular area lights in a vector addressed by position, together with the count and
 * global settings for the shader. Records come from the standard or custom builder, and both add
 * and update_standard validate them before the list changes. Power is derived from the other
 * fields, so it is recomputed whenever a record is built or added. Removal shifts later lights, so
 * an index is good only until an earlier light is removed.
 */
#include "scene/lights/rect_area_lights.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/lights/float_clamps.hpp"

namespace qv::scene::lights {

namespace {

// Divides by the length as given: a zero vector becomes NaNs, which the
// validation lets through like every other NaN.
Vec3 divided_by_length(const Vec3& v) noexcept {
    const float len = length(v);
    return {v[0] / len, v[1] / len, v[2] / len};
}

// Pi times intensity times area: intensity 2 on a 1 by 0.5 rectangle gives about 3.14.
float power_of(const RectAreaLight& light) noexcept {
    return kPi * light.intensity * light.width * light.height;
}

}  // namespace

Result<void> validate(const RectAreaLight& light) {
    if (light.width <= 0.0f) return unexpected(Error::render("Light width must be positive"));
    if (light.height <= 0.0f) return unexpected(Error::render("Light height must be positive"));
    if (light.intensity <= 0.0f) return unexpected(Error::render("Light intensity must be positive"));
    // For unit vectors the cross product's length is the sine of the angle between them, so this
    // refuses angles under about 0.06 degrees.
    if (length(cross(light.right, light.up)) < 0.001f)
        return unexpected(Error::render("Right and up vectors cannot be parallel"));
    return {};
}

RectAreaLight standard_rect_area_light(const Vec3& position, float width, float height, const Vec3& color,
                                       float intensity) {
    RectAreaLight light;
    light.position = position;
    light.intensity = intensity;
    // Sizes are raised to a small minimum, but intensity is not, so a zero intensity still fails
    // validation later.
    light.width = at_least(width, 0.01f);
    light.height = at_least(height, 0.01f);
    light.color = color;
    light.power = power_of(light);
    return light;
}

RectAreaLight custom_rect_area_light(const Vec3& position, const Vec3& right, const Vec3& up, float width,
                                     float height, const Vec3& color, float intensity, bool two_sided) {
    RectAreaLight light = standard_rect_area_light(position, width, height, color, intensity);
    // The axes are scaled to unit length but not made perpendicular; add derives the normal from
    // them.
    light.right = divided_by_length(right);
    light.up = divided_by_length(up);
    light.two_sided = two_sided ? 1.0f : 0.0f;
    return light;
}

RectAreaLightList::RectAreaLightList(std::optional<std::size_t> requested)
    : capacity_(requested.value_or(kDefaultCapacity)) {}

Result<std::size_t> RectAreaLightList::add(RectAreaLight light) {
    if (lights_.size() >= capacity_)
        return unexpected(Error::render("Maximum number of lights (" + std::to_string(capacity_) + ") exceeded"));
    QV_TRY(validate(light));
    // Power and normal supplied by the caller are overwritten. Right (1, 0, 0) and up (0, 1, 0)
    // give the normal (0, 0, 1), and the division is needed because axes that are not
    // perpendicular unit vectors generally give another length.
    light.power = power_of(light);
    light.normal = divided_by_length(cross(light.right, light.up));
    lights_.push_back(light);
    uniforms_.light_count = static_cast<std::uint32_t>(lights_.size());
    return lights_.size() - 1;
}

Result<void> RectAreaLightList::update_standard(std::size_t index, const Vec3& position, float width, float height,
                                                const Vec3& color, float intensity) {
    if (index >= lights_.size()) return unexpected(Error::render("Light index out of bounds"));
    // The whole record is replaced, so axes and sidedness set through a custom light return to
    // their defaults. A failed validation leaves the old light in place.
    const RectAreaLight light = standard_rect_area_light(position, width, height, color, intensity);
    QV_TRY(validate(light));
    lights_[index] = light;
    return {};
}

Result<void> RectAreaLightList::remove(std::size_t index) {
    if (index >= lights_.size()) return unexpected(Error::render("Light index out of bounds"));
    // Lights after this one move down by one, so a light at index 3 is found at 2 once index 1 is
    // removed.
    lights_.erase(lights_.begin() + static_cast<std::ptrdiff_t>(index));
    uniforms_.light_count = static_cast<std::uint32_t>(lights_.size());
    return {};
}

void RectAreaLightList::set_global_intensity(float intensity) noexcept {
    uniforms_.global_intensity = at_least(intensity, 0.0f);
}

void RectAreaLightList::set_approximation_enabled(bool enabled) noexcept {
    uniforms_.approximation_enabled = enabled ? 1.0f : 0.0f;
}

}  // namespace qv::scene::lights
