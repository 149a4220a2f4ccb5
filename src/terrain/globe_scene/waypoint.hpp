// What a descent target and a waypoint over the Earth may be, where a
// waypoint's camera sits in ECEF, and how that placement becomes the orbit
// pose of the terrain camera in a camera-relative globe frame.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/math/vector.hpp"
#include "terrain/globe/globe_frame.hpp"

namespace qv::terrain::globe_scene {

// One camera placement: degrees and metres, all f64. The altitude is the
// height above the target along its radial direction, the heading a compass
// bearing of the view direction and the pitch the angle from the nadir.
struct GlobeWaypoint {
    double lon_deg = 0.0;
    double lat_deg = 0.0;
    double altitude_m = 0.0;
    double heading_deg = 0.0;
    double pitch_deg = 0.0;
};

// The orbit pose handed to the terrain camera: the orbit centre in the local
// coordinates of the globe frame, its radius and its two angles.
struct GlobeCameraPose {
    float radius = 1.0f;
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
    foundation::math::Vec3 target{0.0f, 0.0f, -1.0f};
};

inline constexpr double kMaxWaypointAltitudeM = 9000000.0;
inline constexpr double kMaxWaypointSlantM = 9800000.0;

// From orbit (408 km) to the ground: altitude + 1 falls geometrically from
// 408001 to 1 in 24 equal ratios. Kept as written, not recomputed.
inline constexpr std::array<double, 25> kDefaultDescentAltitudes = {
    408000.0,           238167.14624148843, 139028.2324874377,  81156.48386624063,  47374.19635012181,
    27653.987837125525, 16142.433931532278, 9422.633112284013,  5499.989529958499,  3210.1697737114696,
    1873.5011710058568, 1093.2288597968284, 637.7495596867365,  371.8662394042104,  216.6584396482749,
    126.05681379419318, 73.16865598053195,  42.29550982499059,  24.27349520123278,  13.753251833012113,
    7.612122617597354,  4.027275126868708,  1.9346418210059921, 0.7130796306669422, 0.0,
};

// Finite coordinates inside [-180, 180] x [-90, 90] and a name that is not
// blank; invalid-argument errors.
Result<void> validate_target(std::string_view name, double lon, double lat);

// The target rules for lon and lat, then altitude, heading, pitch and the
// slant distance altitude / cos(pitch); the heading comes back in [0, 360).
Result<GlobeWaypoint> validate_waypoint(double lon, double lat, double altitude, double heading, double pitch);

// The camera `altitude_m` above `target_ecef` along its radial direction,
// pulled back against the heading by tan(pitch) * altitude.
Result<foundation::math::DVec3, std::string> oriented_camera_ecef(const foundation::math::DVec3& target_ecef, const GlobeWaypoint& waypoint);

// The orbit pose that puts the eye at the frame's anchor looking at
// `target_ecef`; altitude 0 gives the default pose without using the frame.
Result<GlobeCameraPose, std::string> camera_pose(const terrain::globe::GlobeFrame& frame, const foundation::math::DVec3& target_ecef,
                                                 double altitude_m);

// "RIDEV {stage} failed for COG source {source:?}, target {target:?},
// waypoint ({lon}, {lat}, {altitude} m): {detail}".
std::string waypoint_context(std::string_view stage, std::string_view source, std::string_view target_name,
                             const GlobeWaypoint& waypoint, std::string_view detail);

}  // namespace qv::terrain::globe_scene
