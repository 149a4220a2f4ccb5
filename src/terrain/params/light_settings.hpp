// The terrain's sun light: a unit direction from azimuth and elevation (+Z
// up), an intensity that is never negative, and a colour kept as given.
#pragma once

#include <span>

#include "foundation/core/error.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

// Degrees to radians in single precision, as every terrain angle is turned.
inline constexpr float kDegToRadF32 = 0.017453292f;

struct LightSettingsNative {
    foundation::math::Vec3 direction{0.0f, 0.0f, 1.0f};
    float intensity = 1.0f;
    foundation::math::Vec3 color{1.0f, 1.0f, 1.0f};

    bool operator==(const LightSettingsNative&) const = default;
};

// "light.color must be a sequence of three floats": the colour is no
// sequence of numbers.
Error light_color_type_error();

// Checks the colour's length ("light.color must contain exactly three
// components"; its values are kept unchecked), raises a negative intensity
// to 0 and turns the angles into the unit direction (cos el cos az, cos el
// sin az, sin el).
Result<LightSettingsNative> light_settings_from(float azimuth_deg, float elevation_deg, float intensity,
                                                std::span<const float> color);

}  // namespace qv::terrain::params
