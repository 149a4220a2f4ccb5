#include "terrain/globe_scene/probe_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "terrain/globe/globe_frame.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr double kProbeCameraStep = 0.001;
constexpr double kProbeSeparation = 0.002;
constexpr double kProbeSeparationTolerance = 1e-9;

std::string probe_base_failure(terrain::globe::GlobeFrameErrorKind kind) {
    return "RIDEV probe base coordinate failed: " + std::string(terrain::globe::GlobeFrameError(kind).message());
}

double probe_length(const Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

Result<Vec3d, std::string> elevated_probe_base(double lon_deg, double lat_deg) {
    using terrain::globe::GlobeFrameErrorKind;
    if (!std::isfinite(lon_deg)) return unexpected(probe_base_failure(GlobeFrameErrorKind::NonFiniteLongitude));
    if (!std::isfinite(lat_deg)) return unexpected(probe_base_failure(GlobeFrameErrorKind::NonFiniteLatitude));
    if (lat_deg < -90.0 || lat_deg > 90.0) return unexpected(probe_base_failure(GlobeFrameErrorKind::LatitudeOutOfRange));
    const double lon = lon_deg * std::numbers::pi / 180.0;
    const double lat = lat_deg * std::numbers::pi / 180.0;
    const Vec3d s = {kProbeSurfaceRadius * std::cos(lat) * std::cos(lon), kProbeSurfaceRadius * std::cos(lat) * std::sin(lon),
                     kProbeSurfaceRadius * std::sin(lat)};
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]))
        return unexpected(std::string("RIDEV probe base coordinate failed: ECEF position magnitude is out of range"));
    const double length = probe_length(s);
    if (!(length > 0.0) || std::isinf(length))
        return unexpected(std::string("RIDEV probe surface coordinate must be finite and non-zero"));
    return Vec3d{s[0] / length * kElevatedProbeBaseRadius, s[1] / length * kElevatedProbeBaseRadius,
                 s[2] / length * kElevatedProbeBaseRadius};
}

double probe_half_threshold(float reanchor_threshold_m) { return static_cast<double>(reanchor_threshold_m) * 0.5; }

Result<std::array<Vec3d, 2>, std::string> ridev_probe_cameras(const Vec3d& anchor, double half_threshold) {
    const double squared = anchor[0] * anchor[0] + anchor[1] * anchor[1] + anchor[2] * anchor[2];
    if (!std::isfinite(anchor[0]) || !std::isfinite(anchor[1]) || !std::isfinite(anchor[2]) || !std::isfinite(squared) ||
        squared == 0.0)
        return unexpected(std::string("RIDEV elevated probe anchor must be finite and non-zero"));
    if (!std::isfinite(half_threshold) || !(half_threshold > kProbeSeparation))
        return unexpected(std::string("RIDEV clipmap reanchor threshold is too small for the 2 mm probe"));
    const double length = std::sqrt(squared);
    std::array<Vec3d, 2> cameras{};
    const double offsets[2] = {half_threshold - kProbeCameraStep, half_threshold + kProbeCameraStep};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i) cameras[c][i] = anchor[i] + anchor[i] / length * offsets[c];
    const Vec3d gap = {cameras[1][0] - cameras[0][0], cameras[1][1] - cameras[0][1], cameras[1][2] - cameras[0][2]};
    if (std::abs(probe_length(gap) - kProbeSeparation) > kProbeSeparationTolerance)
        return unexpected(std::string("RIDEV physical probe cameras are not separated by exactly 2 mm"));
    return cameras;
}

Result<Mat4d, std::string> probe_capture_basis(const Vec3d& anchor) {
    const double length = probe_length(anchor);
    if (!std::isfinite(anchor[0]) || !std::isfinite(anchor[1]) || !std::isfinite(anchor[2]) || !std::isfinite(length) ||
        length == 0.0)
        return unexpected(std::string("RIDEV capture could not build its ENU-to-ECEF basis"));
    const Vec3d up = {anchor[0] / length, anchor[1] / length, anchor[2] / length};
    const double lon = std::atan2(up[1], up[0]);
    const double lat = std::asin(std::clamp(up[2], -1.0, 1.0));
    const Vec3d east = {-std::sin(lon), std::cos(lon), 0.0};
    const Vec3d north = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    Mat4d m{};
    for (int r = 0; r < 3; ++r) {
        m[0 * 4 + r] = east[r];
        m[1 * 4 + r] = north[r];
        m[2 * 4 + r] = up[r];
    }
    m[15] = 1.0;
    return m;
}

const GlobeWaypoint& probe_position(const std::optional<GlobeWaypoint>& current, const GlobeWaypoint& target) {
    return current ? *current : target;
}

Result<ProbeSetup, std::string> setup_probe_cameras(const GlobeWaypoint& position, const ProbeStreamer& streamer) {
    auto base = elevated_probe_base(position.lon_deg, position.lat_deg);
    if (!base) return unexpected(base.error());
    auto stepped = streamer.step(*base);
    if (!stepped) return unexpected(stepped.error());
    const std::optional<ProbeReanchorState> state = streamer.reanchor_state();
    if (!state)
        return unexpected(std::string("RIDEV reanchor probe state failed: RIDEV globe reanchor state is unavailable"));
    // Exact equality: the cameras are placed from this anchor, and a
    // streamer that kept an older one would measure across no reanchor.
    if (!(state->anchor[0] == (*base)[0] && state->anchor[1] == (*base)[1] && state->anchor[2] == (*base)[2]))
        return unexpected(std::string("RIDEV globe streamer did not reanchor at the requested elevated probe base"));
    auto cameras = ridev_probe_cameras(state->anchor, probe_half_threshold(state->reanchor_threshold_m));
    if (!cameras) return unexpected(cameras.error());
    return ProbeSetup{state->anchor, probe_length(state->anchor) - kProbeSurfaceRadius, *cameras};
}

}  // namespace qv::terrain::globe_scene
