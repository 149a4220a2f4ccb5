// The value types of the exact polygon overlay: points, segments, rings,
// polygons, polygon sets, the four boolean operations, the result with its
// snapping figures and the error. Every stage of the overlay exchanges these;
// none keeps state, and every operation returns new values.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::vector::overlay::model {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Equal when both coordinates compare equal as numbers: 0.0 equals -0.0 and
// a point with a NaN coordinate equals no point, itself included.
inline bool operator==(const Point& a, const Point& b) noexcept {
    return a.x == b.x && a.y == b.y;
}
inline bool operator!=(const Point& a, const Point& b) noexcept { return !(a == b); }

// Directed from start to end.
struct Segment {
    Point start;
    Point end;
};

// Stored closed: the last point repeats the first, so a triangle holds four
// points. Nothing adds a closing edge when a ring is walked.
using Ring = std::vector<Point>;

struct Polygon {
    Ring exterior;
    std::vector<Ring> holes;
};

struct MultiPolygon {
    std::vector<Polygon> polygons;
};

enum class BooleanOp : std::uint8_t {
    Union = 0,
    Intersection = 1,
    Difference = 2,  // first operand minus second
    SymmetricDifference = 3,
};

struct OverlayResult {
    MultiPolygon geometry;
    double max_snap_motion = 0.0;    // largest distance an input vertex moved when snapped
    double snap_motion_bound = 0.0;  // half a grid cell's diagonal: sqrt(2)/2 * snap_step
    double snap_step = 0.0;          // spacing of the snap grid, a power of two
};

// The one failure of the overlay: a message, shown exactly as it is.
struct OverlayError {
    std::string message;
};

template <class T>
using OverlayOutcome = Result<T, OverlayError>;

inline Unexpected<OverlayError> overlay_error(std::string message) {
    return unexpected(OverlayError{std::move(message)});
}

// The IEEE 754 totalOrder of doubles as a signed integer key:
// -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
// Inline: the sweep and the sorts along segments compare by it in their
// innermost loops.
inline std::int64_t total_order_key(double value) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(value);
    // Negative patterns grow as their magnitude does: flipping the 63 low
    // bits turns that into the signed order.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}
// -1, 0 or 1 as a is before, the same as or after b in the total order.
inline int total_order_compare(double a, double b) noexcept {
    const std::int64_t ka = total_order_key(a);
    const std::int64_t kb = total_order_key(b);
    return (ka > kb) - (ka < kb);
}

// Rounds v to the grid of step s (a power of two): rint(v / s) * s with ties to
// even, three double operations. A negative value that rounds to zero stays
// -0.0, as -0.0 itself does.
double snap(double v, double step) noexcept;
Point snap(const Point& p, double step) noexcept;

}  // namespace qv::vector::overlay::model
