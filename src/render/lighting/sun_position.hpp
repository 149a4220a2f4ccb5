// Where the Sun stands for lighting: azimuth and elevation in degrees, and
// the two light-direction conventions the renderers take.
#pragma once

#include <array>
#include <string>

namespace qv::render::lighting {

struct SunPosition {
    double azimuth = 0.0;    // from north towards east, [0, 360)
    double elevation = 0.0;  // above the horizon, [-90, 90]

    // The Sun is up: elevation above 0 (0 itself is night).
    bool is_daytime() const noexcept { return elevation > 0.0; }
    // Towards the Sun in a Y-up frame whose north is -Z:
    // (-sin A cos E, sin E, -cos A cos E).
    std::array<float, 3> to_direction() const noexcept;
    // Towards the Sun in the scenes' frame, north +Z and east +X:
    // (sin A cos E, sin E, cos A cos E).
    std::array<float, 3> to_scene_direction() const noexcept;
    // "SunPosition(azimuth=180.00°, elevation=45.50°)".
    std::string repr() const;
};

}  // namespace qv::render::lighting
