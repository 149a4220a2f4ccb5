// Where the physical probe puts its two cameras: an elevated base over a
// longitude and latitude, and two eyes 2 mm apart on the base's vertical
// that straddle the globe streamer's reanchor distance.
#pragma once

#include <array>
#include <string>

#include "foundation/core/result.hpp"
#include "terrain/globe_scene/exact_selection.hpp"

namespace qv::globe_scene {

inline constexpr double kProbeSurfaceRadius = 6371000.0;
inline constexpr double kElevatedProbeBaseRadius = 6377000.0;  // 6 km above the sphere

// The base at the elevated radius over (lon, lat) in degrees.
Result<Vec3d, std::string> elevated_probe_base(double lon_deg, double lat_deg);

// Half the streamer's f32 reanchor threshold, widened first.
double probe_half_threshold(float reanchor_threshold_m);

// The lower and the upper camera, `half_threshold` -/+ 1 mm along the
// anchor's unit vector.
Result<std::array<Vec3d, 2>, std::string> ridev_probe_cameras(const Vec3d& anchor, double half_threshold);

}  // namespace qv::globe_scene
