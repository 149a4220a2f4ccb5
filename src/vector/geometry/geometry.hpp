// The geometry model the geometry operations work on: coordinate pairs and
// the GeoJSON geometry types, plus Empty, the model's "no geometry". The
// model enforces nothing about closure, counts or orientation; validation
// judges those. A Geometry owns its contents: copies are deep.
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::vector::geometry {

// Only x and y: further numbers of a position are dropped on input.
struct Coord {
    double x = 0.0;
    double y = 0.0;
};

using Line = std::vector<Coord>;
using Ring = std::vector<Coord>;
// The first ring is the exterior, the others are holes.
using PolygonRings = std::vector<Ring>;

class Geometry;

struct EmptyGeometry {};
struct PointGeometry {
    Coord position;
};
struct LineStringGeometry {
    Line positions;
};
struct PolygonGeometry {
    PolygonRings rings;
};
struct MultiPointGeometry {
    std::vector<Coord> positions;
};
struct MultiLineStringGeometry {
    std::vector<Line> lines;
};
struct MultiPolygonGeometry {
    std::vector<PolygonRings> polygons;
};
struct GeometryCollectionGeometry {
    std::vector<Geometry> members;
};

class Geometry {
public:
    // In the order of the variants.
    using Variant = std::variant<EmptyGeometry, PointGeometry, LineStringGeometry, PolygonGeometry, MultiPointGeometry,
                                 MultiLineStringGeometry, MultiPolygonGeometry, GeometryCollectionGeometry>;

    Geometry() = default;
    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&> &&
                                                !std::is_same_v<std::decay_t<V>, Geometry>>>
    Geometry(V&& value) : value_(std::forward<V>(value)) {}

    const Variant& value() const noexcept { return value_; }
    Variant& value() noexcept { return value_; }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&value_); }

    // "Empty", "Point", ..., "GeometryCollection".
    std::string_view type_name() const noexcept;
    // True for Empty; false for a Point; otherwise whether the top-level
    // list (positions, rings, lines, polygons or members) has no element.
    bool is_empty() const noexcept;

private:
    Variant value_;
};

// Same variant, same lengths at every level, coordinates equal as numbers
// (a NaN equals nothing).
bool operator==(const Geometry& a, const Geometry& b);
inline bool operator!=(const Geometry& a, const Geometry& b) { return !(a == b); }

}  // namespace qv::vector::geometry
