// An analytic sky (Python class SkySettings): sun direction, turbidity,
// ground albedo, model name, sun intensity and exposure. Nothing is checked
// or normalised here; the sky passes check what they consume.
#pragma once

#include <array>
#include <string>

namespace qv::render::lighting_settings {

// The unit direction toward the sun, y up, from an azimuth (0 along +z, 90
// along +x) and an elevation above the horizon, both in degrees. Computed in
// single precision throughout.
std::array<float, 3> sun_direction_from_angles(float azimuth_deg, float elevation_deg) noexcept;

struct PySkySettings {
    // Not a unit vector (length about 0.99): kept as it has always been.
    std::array<float, 3> sun_direction{0.3f, 0.8f, 0.5f};
    float turbidity = 2.5f;
    float ground_albedo = 0.2f;
    std::string model = "hosek-wilkie";
    float sun_intensity = 20.0f;
    float exposure = 1.0f;

    static PySkySettings preetham(float turbidity, float ground_albedo);
    static PySkySettings hosek_wilkie(float turbidity, float ground_albedo);

    void with_sun_angles(float azimuth_deg, float elevation_deg) noexcept {
        sun_direction = sun_direction_from_angles(azimuth_deg, elevation_deg);
    }
};

}  // namespace qv::render::lighting_settings
