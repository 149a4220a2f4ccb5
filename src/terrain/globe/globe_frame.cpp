/*
 * Builds a local basis at an anchor and re-expresses double-precision positions in it. A planetary
 * frame derives its rotation from the anchor's direction, while a flat one keeps the identity, so
 * camera_relative can run the same subtract, rotate and narrow steps for both. Range checks follow
 * the steps that can overflow, so a position it returns is finite. Failures carry a kind, which
 * message() turns into text.
 */
#include "terrain/globe/globe_frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::terrain::globe {

namespace {

using Kind = GlobeFrameErrorKind;

Unexpected<GlobeFrameError> fail(Kind kind) { return unexpected(GlobeFrameError(kind)); }

using foundation::math::all_finite;
using foundation::math::dot;
using foundation::math::length;

// Summed x, y, z in this order so that the length is the same on every
// machine.
double squared_length(const foundation::math::DVec3& v) { return dot(v, v); }

}  // namespace

std::string_view GlobeFrameError::message() const noexcept {
    switch (kind_) {
        case Kind::InvalidRadius: return "globe radius must be finite and positive";
        case Kind::NonFiniteAnchor: return "camera anchor must contain only finite ECEF values";
        case Kind::ZeroAnchor: return "globe camera anchor must be non-zero";
        case Kind::AnchorOutOfRange: return "camera anchor magnitude is out of range";
        case Kind::AnchorUnrepresentable: return "camera anchor could not be represented";
        case Kind::NonFiniteLongitude: return "longitude must be finite";
        case Kind::NonFiniteLatitude: return "latitude must be finite";
        case Kind::LatitudeOutOfRange: return "latitude must be in -90..=90 degrees";
        case Kind::NonFiniteAltitude: return "altitude must be finite";
        case Kind::AltitudeBelowCentre: return "altitude must be greater than negative globe radius";
        case Kind::NonFinitePosition: return "ECEF position must contain only finite values";
        case Kind::ZeroPosition: return "globe ECEF position must be non-zero";
        case Kind::PositionOutOfRange: return "ECEF position magnitude is out of range";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown globe frame error";
}

Result<GlobeFrame, GlobeFrameError> GlobeFrame::globe(const foundation::math::DVec3& anchor, double radius) {
    if (!all_finite(anchor)) return fail(Kind::NonFiniteAnchor);
    // Anchors so small that every square underflows count as zero too.
    if (squared_length(anchor) == 0.0) return fail(Kind::ZeroAnchor);
    const double len = length(anchor);
    // Finite components can still have a length beyond the double range: three of 1.7e308 give
    // about 2.9e308.
    if (std::isinf(len)) return fail(Kind::AnchorOutOfRange);
    // Written as a negated comparison so that NaN is refused too. Lengths at or below the smallest
    // normal double are refused because subnormals lose precision, which would spoil the unit
    // vector.
    if (!(len > std::numeric_limits<double>::min())) return fail(Kind::AnchorUnrepresentable);

    const foundation::math::DVec3 u{anchor[0] / len, anchor[1] / len, anchor[2] / len};
    // atan2 accepts (0, 0), so an anchor on the polar axis still gets a full basis: (0, 0, r)
    // gives longitude 0, east +y and north about -x.
    const double lon = std::atan2(u[1], u[0]);
    // Rounding in the division can leave u[2] slightly beyond 1, where asin would return NaN.
    const double lat = std::asin(std::clamp(u[2], -1.0, 1.0));
    const double sin_lon = std::sin(lon), cos_lon = std::cos(lon);
    const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);

    GlobeFrame frame;
    frame.radius = radius;
    frame.anchor = anchor;
    // For an anchor on the +x axis both angles are 0, so east is (0, 1, 0), north (0, 0, 1) and up
    // (1, 0, 0).
    frame.world_to_local = foundation::math::DMat4::from_rows({-sin_lon, cos_lon, 0.0, 0.0},
                                                  {-sin_lat * cos_lon, -sin_lat * sin_lon, cos_lat, 0.0},
                                                  {u[0], u[1], u[2], 0.0}, {0.0, 0.0, 0.0, 1.0});
    frame.kind = GlobeFrameKind::Planetary;
    return frame;
}

// Does not validate the anchor; a non-finite one surfaces in camera_relative, where the difference
// fails as NonFinitePosition.
GlobeFrame GlobeFrame::flat(const foundation::math::DVec3& anchor) noexcept {
    GlobeFrame frame;
    frame.anchor = anchor;
    frame.kind = GlobeFrameKind::Flat;
    return frame;
}

// Unlike camera_relative, accepts a zero vector, which stays zero.
Result<foundation::math::DVec3, GlobeFrameError> GlobeFrame::ecef_to_local_vector(const foundation::math::DVec3& vector) const {
    if (!all_finite(vector)) return fail(Kind::NonFinitePosition);
    if (std::isinf(length(vector))) return fail(Kind::PositionOutOfRange);
    const foundation::math::DVec3 local{dot(east(), vector), dot(north(), vector), dot(up(), vector)};
    if (!all_finite(local)) return fail(Kind::PositionOutOfRange);
    return local;
}

Result<CameraRelative, GlobeFrameError> GlobeFrame::camera_relative(const foundation::math::DVec3& point) const {
    if (!all_finite(point)) return fail(Kind::NonFinitePosition);
    const bool planetary = kind == GlobeFrameKind::Planetary;
    // The globe's centre has no up direction, and the length of `point` is a divisor further down.
    // A flat frame has neither concern and accepts the origin.
    if (planetary) {
        if (squared_length(point) == 0.0) return fail(Kind::ZeroPosition);
        if (std::isinf(length(point))) return fail(Kind::PositionOutOfRange);
    }
    // Near 6.4e6 m neighbouring floats are 0.5 m apart, so the subtraction has to happen in double
    // to keep small offsets.
    const foundation::math::DVec3 d{point[0] - anchor[0], point[1] - anchor[1], point[2] - anchor[2]};
    if (!all_finite(d)) return fail(Kind::NonFinitePosition);
    if (std::isinf(length(d))) return fail(Kind::PositionOutOfRange);
    foundation::math::DVec3 l{dot(east(), d), dot(north(), d), dot(up(), d)};
    if (!all_finite(l)) return fail(Kind::PositionOutOfRange);
    // Rounding each component once more against the anchor's magnitude drops
    // the sub-ulp noise the rotation added, so that a point one metre from the
    // anchor narrows to exactly one metre.
    for (int i = 0; i < 3; ++i) l[i] = (l[i] + anchor[i]) - anchor[i];
    CameraRelative result{};
    for (int i = 0; i < 3; ++i) {
        result.position[i] = static_cast<float>(l[i]);
        // An offset beyond about 3.4e38 is finite as a double but does not fit a float.
        if (!std::isfinite(result.position[i])) return fail(Kind::PositionOutOfRange);
    }

    if (!planetary) {
        result.up = {0.0f, 0.0f, 1.0f};
        return result;
    }
    // Up is the direction from the globe's centre through the point, not the anchor's up. With the
    // anchor on +x, a point on +y gets a local up of (1, 0, 0), which is the anchor's east.
    const double plen = length(point);
    auto local_up = ecef_to_local_vector({point[0] / plen, point[1] / plen, point[2] / plen});
    if (!local_up) return unexpected(local_up.error());
    foundation::math::Vec3 up32{static_cast<float>((*local_up)[0]), static_cast<float>((*local_up)[1]),
               static_cast<float>((*local_up)[2])};
    // Narrowing to float shifts the length slightly off 1, so the vector is normalized again; a
    // zero length would show up as a non-finite component in the check below.
    const float up_len = length(up32);
    for (int i = 0; i < 3; ++i) {
        result.up[i] = up32[i] / up_len;
        if (!std::isfinite(result.up[i])) return fail(Kind::PositionOutOfRange);
    }
    return result;
}

}  // namespace qv::terrain::globe
