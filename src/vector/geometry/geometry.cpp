#include "vector/geometry/geometry.hpp"

#include <type_traits>

namespace qv::vector::geometry {

namespace {

bool same(const Coord& a, const Coord& b) { return a.x == b.x && a.y == b.y; }

bool same(const std::vector<Coord>& a, const std::vector<Coord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

template <class T>
bool same(const std::vector<std::vector<T>>& a, const std::vector<std::vector<T>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

}  // namespace

std::string_view Geometry::type_name() const noexcept {
    constexpr std::string_view kNames[] = {"Empty",      "Point",           "LineString",   "Polygon",
                                           "MultiPoint", "MultiLineString", "MultiPolygon", "GeometryCollection"};
    return kNames[value_.index()];
}

bool Geometry::is_empty() const noexcept {
    return std::visit(
        [](const auto& g) -> bool {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, EmptyGeometry>) return true;
            else if constexpr (std::is_same_v<T, PointGeometry>) return false;
            else if constexpr (std::is_same_v<T, LineStringGeometry> || std::is_same_v<T, MultiPointGeometry>)
                return g.positions.empty();
            else if constexpr (std::is_same_v<T, PolygonGeometry>) return g.rings.empty();
            else if constexpr (std::is_same_v<T, MultiLineStringGeometry>) return g.lines.empty();
            else if constexpr (std::is_same_v<T, MultiPolygonGeometry>) return g.polygons.empty();
            else return g.members.empty();
        },
        value_);
}

// Recursion follows collection nesting, which the parser bounds.
bool operator==(const Geometry& a, const Geometry& b) {
    if (a.value().index() != b.value().index()) return false;
    return std::visit(
        [&b](const auto& left) -> bool {
            using T = std::decay_t<decltype(left)>;
            const T& right = *b.get_if<T>();
            if constexpr (std::is_same_v<T, EmptyGeometry>) return true;
            else if constexpr (std::is_same_v<T, PointGeometry>) return same(left.position, right.position);
            else if constexpr (std::is_same_v<T, LineStringGeometry> || std::is_same_v<T, MultiPointGeometry>)
                return same(left.positions, right.positions);
            else if constexpr (std::is_same_v<T, PolygonGeometry>) return same(left.rings, right.rings);
            else if constexpr (std::is_same_v<T, MultiLineStringGeometry>) return same(left.lines, right.lines);
            else if constexpr (std::is_same_v<T, MultiPolygonGeometry>) return same(left.polygons, right.polygons);
            else {
                if (left.members.size() != right.members.size()) return false;
                for (std::size_t i = 0; i < left.members.size(); ++i)
                    if (!(left.members[i] == right.members[i])) return false;
                return true;
            }
        },
        a.value());
}

}  // namespace qv::vector::geometry
