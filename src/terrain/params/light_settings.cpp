#include "terrain/params/light_settings.hpp"

#include <cmath>

namespace qv::terrain::params {

Error light_color_type_error() { return Error::invalid_argument("light.color must be a sequence of three floats"); }

Result<LightSettingsNative> light_settings_from(float azimuth_deg, float elevation_deg, float intensity,
                                                std::span<const float> color) {
    if (color.size() != 3)
        return unexpected(Error::invalid_argument("light.color must contain exactly three components"));
    LightSettingsNative light;
    light.intensity = intensity < 0.0f ? 0.0f : intensity;
    const float az = azimuth_deg * kDegToRadF32;
    const float el = elevation_deg * kDegToRadF32;
    const foundation::math::Vec3 d{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    light.direction = {d[0] / length, d[1] / length, d[2] / length};
    light.color = {color[0], color[1], color[2]};
    return light;
}

}  // namespace qv::terrain::params
