#include "terrain/globe_scene/waypoint.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "terrain/globe_scene/source_tiles.hpp"

namespace qv::terrain::globe_scene {

namespace {

Unexpected<Error> invalid(std::string_view message) { return unexpected(Error::invalid_argument(message)); }

}  // namespace

Result<void> validate_target(std::string_view name, double lon, double lat) {
    if (!std::isfinite(lon) || !std::isfinite(lat)) return invalid("target longitude and latitude must be finite");
    if (std::abs(lon) > 180.0) return invalid("target longitude must be in [-180, 180]");
    if (std::abs(lat) > 90.0) return invalid("target latitude must be in [-90, 90]");
    if (foundation::util::trim_white_space(name).empty()) return invalid("target_name must not be empty");
    return {};
}

Result<GlobeWaypoint> validate_waypoint(double lon, double lat, double altitude, double heading, double pitch) {
    QV_TRY(validate_target("waypoint", lon, lat));
    if (!std::isfinite(altitude) || altitude < 0.0 || altitude > kMaxWaypointAltitudeM)
        return invalid("waypoint altitude must be finite and in [0, 9000000] metres");
    if (!std::isfinite(heading)) return invalid("waypoint heading must be finite");
    if (!std::isfinite(pitch) || pitch < 0.0 || pitch >= 90.0)
        return invalid("waypoint pitch must be finite and in [0, 90) degrees");
    // The terrain camera's far plane and the globe frame's range are sized
    // for cameras within this distance of what they look at.
    const double slant = altitude / std::cos(pitch * kDegToRad);
    if (slant > kMaxWaypointSlantM)
        return invalid("waypoint camera sits " + foundation::util::fixed_number(slant, 0) +
                       " m from its target (altitude / cos(pitch)); the maximum is " +
                       foundation::util::fixed_number(kMaxWaypointSlantM, 0) + " m");
    double h = std::fmod(heading, 360.0);
    if (h < 0.0) h += 360.0;
    return GlobeWaypoint{lon, lat, altitude, h, pitch};
}

Result<foundation::math::DVec3, std::string> oriented_camera_ecef(const foundation::math::DVec3& t, const GlobeWaypoint& w) {
    const double s = 1.0 / std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    if (!std::isfinite(s) || !(s > 0.0)) return unexpected(std::string("camera target ECEF must be non-zero"));
    const foundation::math::DVec3 up{t.x * s, t.y * s, t.z * s};
    const double lambda = w.lon_deg * kDegToRad;
    const double phi = w.lat_deg * kDegToRad;
    const double h = w.heading_deg * kDegToRad;
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double sh = std::sin(h), ch = std::cos(h);
    const foundation::math::DVec3 forward{-sp * cl * ch - sl * sh, cl * sh - sp * sl * ch, ch * cp};
    const double d = std::tan(w.pitch_deg * kDegToRad) * w.altitude_m;
    const foundation::math::DVec3 camera{up.x * w.altitude_m + t.x - forward.x * d, up.y * w.altitude_m + t.y - forward.y * d,
                             up.z * w.altitude_m + t.z - forward.z * d};
    if (!std::isfinite(camera.x) || !std::isfinite(camera.y) || !std::isfinite(camera.z))
        return unexpected(std::string("oriented camera ECEF is non-finite"));
    return camera;
}

Result<GlobeCameraPose, std::string> camera_pose(const terrain::globe::GlobeFrame& frame, const foundation::math::DVec3& target_ecef,
                                                 double altitude_m) {
    if (altitude_m == 0.0) return GlobeCameraPose{};
    auto relative = frame.camera_relative(target_ecef);
    if (!relative)
        return unexpected("camera target rebase failed: " + std::string(relative.error().message()));
    const foundation::math::Vec3 e = relative->position;
    const float r2 = e.z * e.z + (e.y * e.y + e.x * e.x);
    const float r = std::sqrt(r2);
    if (r2 == 0.0f || !std::isfinite(r)) return unexpected(std::string("oriented camera radius must be finite and positive"));
    const float phi = std::atan2(-e.y, -e.x);
    const float theta = std::acos(std::min(1.0f, std::max(-1.0f, -e.z / r)));
    constexpr float kRadToDeg = 57.29578f;
    return GlobeCameraPose{r, phi * kRadToDeg, theta * kRadToDeg, e};
}

std::string waypoint_context(std::string_view stage, std::string_view source, std::string_view target_name,
                             const GlobeWaypoint& w, std::string_view detail) {
    std::string out = "RIDEV ";
    out += stage;
    out += " failed for COG source ";
    out += foundation::util::debug_quote(source);
    out += ", target ";
    out += foundation::util::debug_quote(target_name);
    out += ", waypoint (" + foundation::util::plain_number(w.lon_deg) + ", " + foundation::util::plain_number(w.lat_deg) + ", " +
           foundation::util::plain_number(w.altitude_m) + " m): ";
    out += detail;
    return out;
}

}  // namespace qv::terrain::globe_scene
