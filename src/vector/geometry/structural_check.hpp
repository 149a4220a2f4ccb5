// The structural check every geometry operation runs on its input: counts,
// ring closure, self-intersections and zero-area rings, each ring decided
// exactly by the exact predicates, in time growing with n log n. It does not
// look at orientation or at how rings lie against each other: the overlay's
// exact check does.
// A failure is one reason text led by "empty_geometry: " (no content) or
// "invalid_geometry: " (a broken shape).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vector/geometry/geometry.hpp"
#include "vector/geometry/geometry_error.hpp"

namespace qv::vector::geometry {

struct Validity {
    std::optional<std::string> reason;  // none when valid

    bool valid() const noexcept { return !reason.has_value(); }
    static Validity ok() { return {}; }
    static Validity invalid(std::string reason) { return {std::move(reason)}; }
};

// How much of each ring the check tests. Without the self-intersection
// test a ring is still refused for too few positions, for not being closed
// and for lying on one line; the caller must then have the rings' crossings
// tested some other way (the overlay's operand check sweeps every ring of an
// operand at once), and must run the whole check for the message once that
// finds a fault, since an earlier ring's crossing comes before a later
// ring's other fault.
enum class RingTests { All, WithoutSelfIntersection };

// The first failure found, walking members and rings in order.
Validity validate_parsed_geometry(const Geometry& geometry, RingTests tests = RingTests::All);
// A line of `position_count` positions named `name` in messages
// ("LineString", "MultiLineString member"): at least two positions.
Validity validate_line(std::size_t position_count, std::string_view name);
// The rings of one polygon, named "Polygon ring {i}" in messages.
Validity validate_polygon(const PolygonRings& rings, RingTests tests = RingTests::All);
// Invalid with "empty_geometry: " and the text.
Validity invalid_state(std::string_view text);

// No geometry at all, or the first invalid one, as an InvalidGeometry
// error whose message is the reason.
GeometryResult<void> validate_input_or_error(std::span<const Geometry> geometries, RingTests tests = RingTests::All);

// Polygon and MultiPolygon pass; anything else is refused naming the
// operation and the geometry's type.
GeometryResult<void> require_polygonal_geometry(const Geometry& geometry, std::string_view operation);

}  // namespace qv::vector::geometry
