#include "render/lighting/sun_position.hpp"

#include <cmath>
#include <numbers>

#include "foundation/util/number_text.hpp"

namespace qv::render::lighting {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Each component is computed in double precision and handed out in single
// precision, the precision of the renderers' light uniforms.
std::array<float, 3> direction(double azimuth, double elevation, double north_sign_x, double north_sign_z) {
    const double a = azimuth * kRadiansPerDegree;
    const double e = elevation * kRadiansPerDegree;
    return {static_cast<float>(north_sign_x * std::sin(a) * std::cos(e)), static_cast<float>(std::sin(e)),
            static_cast<float>(north_sign_z * std::cos(a) * std::cos(e))};
}

}  // namespace

std::array<float, 3> SunPosition::to_direction() const noexcept { return direction(azimuth, elevation, -1.0, -1.0); }

std::array<float, 3> SunPosition::to_scene_direction() const noexcept {
    return direction(azimuth, elevation, 1.0, 1.0);
}

std::string SunPosition::repr() const {
    return "SunPosition(azimuth=" + foundation::util::fixed_number(azimuth, 2) + "\u00b0, elevation=" +
           foundation::util::fixed_number(elevation, 2) + "\u00b0)";
}

}  // namespace qv::render::lighting
