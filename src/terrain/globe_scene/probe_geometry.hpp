// Where the physical probe puts its two cameras: an elevated base over a
// longitude and latitude, and two eyes 2 mm apart on the base's vertical
// that straddle the globe streamer's reanchor distance.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"
#include "terrain/globe_scene/waypoint.hpp"

namespace qv::terrain::globe_scene {

inline constexpr double kProbeSurfaceRadius = 6371000.0;
inline constexpr double kElevatedProbeBaseRadius = 6377000.0;  // 6 km above the sphere

// The base at the elevated radius over (lon, lat) in degrees.
Result<Vec3d, std::string> elevated_probe_base(double lon_deg, double lat_deg);

// Half the streamer's f32 reanchor threshold, widened first.
double probe_half_threshold(float reanchor_threshold_m);

// The lower and the upper camera, `half_threshold` -/+ 1 mm along the
// anchor's unit vector.
Result<std::array<Vec3d, 2>, std::string> ridev_probe_cameras(const Vec3d& anchor, double half_threshold);

// The capture's local-to-ECEF matrix at `anchor`, column-major: columns
// east, north and up of the anchor's longitude and latitude, then
// (0, 0, 0, 1). The anchor must be finite with a finite, non-zero length.
Result<Mat4d, std::string> probe_capture_basis(const Vec3d& anchor);

// What the probe reads of the globe streamer after a step: the anchor its
// frame sits at and the f32 distance it reanchors across.
struct ProbeReanchorState {
    Vec3d anchor{};
    float reanchor_threshold_m = 0.0f;
};

// The globe streamer as the probe drives it. `step` moves the camera to a
// position and fails with its text already in the waypoint's context;
// `reanchor_state` is nothing when the streamer exposes none.
struct ProbeStreamer {
    std::function<Result<void, std::string>(const Vec3d& camera)> step;
    std::function<std::optional<ProbeReanchorState>()> reanchor_state;
};

// The anchor the probe measures from, its height above the sphere and the
// two cameras.
struct ProbeSetup {
    Vec3d anchor{};
    double anchor_altitude_m = 0.0;
    std::array<Vec3d, 2> cameras{};
};

// The waypoint the probe stands over: the last rendered one, or the target
// before any was rendered.
const GlobeWaypoint& probe_position(const std::optional<GlobeWaypoint>& current, const GlobeWaypoint& target);

// Steps the streamer at the elevated base over `position`, requires it to
// have reanchored exactly there and places the two cameras across half its
// threshold. The first failure wins.
Result<ProbeSetup, std::string> setup_probe_cameras(const GlobeWaypoint& position, const ProbeStreamer& streamer);

}  // namespace qv::terrain::globe_scene
