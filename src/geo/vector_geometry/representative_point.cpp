#include "geo/vector_geometry/representative_point.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/line_interpolation.hpp"
#include "geo/vector_geometry/measure_limits.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/point_result.hpp"
#include "vector/geometry/antimeridian.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;

bool is_polygonal(const Geometry& g) {
    return g.get_if<geometry::PolygonGeometry>() || g.get_if<geometry::MultiPolygonGeometry>();
}

// A point inside a polygon and the width of the stretch it is the middle of.
struct InteriorPoint {
    Coord at;
    double width = -1.0;
};

// A point inside the polygon: on the horizontal line halfway between the two
// vertex heights nearest the middle of its height range (so that the line
// passes through no vertex), the middle of the widest stretch of the line
// inside the polygon by the even-odd rule over all its rings.
std::optional<InteriorPoint> interior_point(const geometry::PolygonRings& rings) {
    std::vector<double> heights;
    for (const geometry::Ring& ring : rings)
        for (const Coord& c : ring) heights.push_back(c.y);
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    if (heights.size() < 2) return std::nullopt;
    const double middle = 0.5 * heights.front() + 0.5 * heights.back();
    const auto above = std::upper_bound(heights.begin(), heights.end(), middle);
    const auto high = above == heights.end() ? above - 1 : above;
    const auto low = high == heights.begin() ? high : high - 1;
    const double y = 0.5 * *low + 0.5 * *high;
    std::vector<double> crossings;
    for (const geometry::Ring& ring : rings) {
        for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
            const Coord& a = ring[k];
            const Coord& b = ring[k + 1];
            if ((a.y < y) == (b.y < y)) continue;
            crossings.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
        }
    }
    std::sort(crossings.begin(), crossings.end());
    double best = -1.0;
    Coord at{};
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
        const double width = crossings[k + 1] - crossings[k];
        if (width > best) {
            best = width;
            at = {0.5 * crossings[k] + 0.5 * crossings[k + 1], y};
        }
    }
    if (best < 0.0) return std::nullopt;
    return InteriorPoint{at, best};
}

// Every polygon with an exterior of every polygonal part, in order,
// collections walked with a list of pending members, not by recursion.
std::vector<const geometry::PolygonRings*> polygons_of(const Geometry& g) {
    std::vector<const geometry::PolygonRings*> out;
    std::vector<const Geometry*> pending{&g};
    while (!pending.empty()) {
        const Geometry* next = pending.back();
        pending.pop_back();
        const auto add = [&](const geometry::PolygonRings& rings) {
            if (!rings.empty() && rings.front().size() >= 4) out.push_back(&rings);
        };
        if (const auto* polygon = next->get_if<geometry::PolygonGeometry>()) add(polygon->rings);
        if (const auto* multi = next->get_if<geometry::MultiPolygonGeometry>())
            for (const geometry::PolygonRings& rings : multi->polygons) add(rings);
        if (const auto* collection = next->get_if<geometry::GeometryCollectionGeometry>())
            // Pushed last first, so that members come off in their order.
            for (auto it = collection->members.rbegin(); it != collection->members.rend(); ++it) pending.push_back(&*it);
    }
    return out;
}

// Of each polygon's interior point, the one in the widest stretch (the
// first of equally wide ones): the point the farthest from the boundary
// along its line, whichever polygon holds it.
gis::GisResult<Coord> polygonal_representative(std::span<const geometry::PolygonRings* const> polygons) {
    std::optional<InteriorPoint> best;
    const geometry::PolygonRings* holder = polygons.front();
    for (const geometry::PolygonRings* rings : polygons) {
        const std::optional<InteriorPoint> here = interior_point(*rings);
        if (here && (!best || here->width > best->width)) {
            best = here;
            holder = rings;
        }
    }
    // The polygon the point is taken from must be a polygon.
    auto valid = require_valid_geometry(Geometry(geometry::PolygonGeometry{*holder}));
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    if (!best) return gis::fail(empty_geometry_error());
    return best->at;
}

// The member a collection stands for, when it holds no polygon: the first
// Point or non-empty line, multi-point, multi-line or collection.
gis::GisResult<const Geometry*> collection_member(const geometry::GeometryCollectionGeometry& collection) {
    if (collection.members.empty()) return gis::fail(empty_geometry_error());
    for (const Geometry& member : collection.members) {
        if (member.get_if<geometry::PointGeometry>()) return &member;
        if (member.is_empty() || is_polygonal(member)) continue;
        return &member;
    }
    return gis::fail(empty_geometry_error());
}

}  // namespace

gis::GisResult<Coord> representative_of(const Geometry& input, bool geographic) {
    // A polygon anywhere wins, as the part of the highest dimension.
    if (const auto polygons = polygons_of(input); !polygons.empty()) return polygonal_representative(polygons);
    const Geometry* g = &input;
    while (const auto* collection = g->get_if<geometry::GeometryCollectionGeometry>()) {
        auto member = collection_member(*collection);
        if (!member.ok()) return gis::fail(std::move(member).error());
        g = member.value();
    }
    if (const auto* point = g->get_if<geometry::PointGeometry>()) return point->position;
    if (const auto* points = g->get_if<geometry::MultiPointGeometry>()) {
        if (points->positions.empty()) return gis::fail(empty_geometry_error());
        return points->positions.front();
    }
    if (g->is_empty()) return gis::fail(empty_geometry_error());

    auto valid = require_valid_geometry(*g);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto lines = lines_for_interpolation(*g);
    if (!lines.ok()) return gis::fail(std::move(lines).error());
    return representative_for_lines(lines.value(), geographic);
}

gis::GisResult<json> representative_point_value(const json& value, const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    auto normalized = normalize_input(value, false);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    NormalizedInput& input = normalized.value();
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    const std::vector<Geometry> copies =
        dateline_normalized(std::span(input.geometries).first(1), geographic.value());
    auto point = representative_of(copies.front(), geographic.value());
    if (!point.ok()) return gis::fail(std::move(point).error());
    Coord at = point.value();
    if (geographic.value()) at.x = geometry::wrap_longitude(at.x);
    return point_result("representative_point", input, at);
}

}  // namespace qv::geo::vector_geometry
