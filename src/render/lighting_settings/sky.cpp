/*
 * Converts sun angles to a direction and builds the two sky presets, of which hosek_wilkie reuses
 * preetham and replaces only the model name.
 */
#include "render/lighting_settings/sky.hpp"

#include <cmath>

namespace qv::render::lighting_settings {

std::array<float, 3> sun_direction_from_angles(float azimuth_deg, float elevation_deg) noexcept {
    constexpr float kDegToRad = 0.017453292f;
    const float a = azimuth_deg * kDegToRad;
    const float e = elevation_deg * kDegToRad;
    const float y = std::sin(e);
    const float c = std::cos(e);
    // The cosine of the elevation shortens the horizontal part to keep unit length: azimuth 90,
    // elevation 30 gives about (0.87, 0.5, 0).
    return {std::sin(a) * c, y, c * std::cos(a)};
}

PySkySettings PySkySettings::preetham(float turbidity, float ground_albedo) {
    PySkySettings sky;
    sky.model = "preetham";
    sky.turbidity = turbidity;
    sky.ground_albedo = ground_albedo;
    return sky;
}

PySkySettings PySkySettings::hosek_wilkie(float turbidity, float ground_albedo) {
    PySkySettings sky = preetham(turbidity, ground_albedo);
    sky.model = "hosek-wilkie";
    return sky;
}

}  // namespace qv::render::lighting_settings
