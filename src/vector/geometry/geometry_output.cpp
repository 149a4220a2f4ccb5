/*
 * Turns linear and polygonal geometries into JSON coordinate arrays and typed objects. There are
 * two routes to the same nesting of arrays: line_value and rings_value test each position as they
 * write it and can fail midway, while geometry_value has check_writable test the whole geometry
 * first and then builds with helpers that have no way to fail. The finite test matters on both,
 * because nlohmann::json would print NaN or infinity as null.
 */
#include "vector/geometry/geometry_output.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vector/geometry/antimeridian.hpp"

namespace qv::vector::geometry {

namespace {

using nlohmann::json;

json typed_value(json coordinates, std::string_view type) {
    json out = json::object();
    // Moved, since a copy would duplicate the whole nested coordinate tree.
    out["coordinates"] = std::move(coordinates);
    out["type"] = type;
    return out;
}

// One array per item (a line, or a polygon's rings), the first failure
// ending the walk.
template <class Item, class Convert>
GeometryResult<json> array_of(std::span<const Item> items, Convert convert) {
    json out = json::array();
    for (const Item& item : items) {
        auto value = convert(item);
        // The failed result is passed on unchanged and the partly filled array is dropped.
        if (!value.ok()) return value;
        out.push_back(std::move(value).value());
    }
    return out;
}

}  // namespace

// An empty span succeeds and gives [].
GeometryResult<json> line_value(std::span<const Coord> positions) {
    json out = json::array();
    for (const Coord& c : positions) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return invalid_geometry("invalid_geometry: numeric result is not finite");
        out.push_back(json::array({c.x, c.y}));
    }
    return out;
}

GeometryResult<json> rings_value(std::span<const Ring> rings) {
    return array_of(rings, [](const Ring& ring) { return line_value(ring); });
}

namespace {

// True for an empty span, so a line without positions counts as writable and comes out as [].
bool all_finite(std::span<const Coord> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [](const Coord& c) { return std::isfinite(c.x) && std::isfinite(c.y); });
}

bool all_finite(std::span<const Ring> rings) {
    return std::all_of(rings.begin(), rings.end(), [](const Ring& ring) { return all_finite(std::span<const Coord>(ring)); });
}

// Every line and ring as one list of positions, x before y: the first
// non-finite number met this way is the one line_value would stop at.
json positions_value(std::span<const Coord> positions) {
    json out = json::array();
    // The underlying vector is reached directly because json itself has no reserve; the reference
    // must not be used once out has been moved from.
    auto& items = out.get_ref<json::array_t&>();
    items.reserve(positions.size());
    for (const Coord& c : positions) {
        json pair = json::array();
        auto& xy = pair.get_ref<json::array_t&>();
        xy.reserve(2);
        // No finite test here: the caller must have run check_writable before.
        xy.emplace_back(c.x);
        xy.emplace_back(c.y);
        items.push_back(std::move(pair));
    }
    return out;
}

// The counterpart of array_of for conversions that return plain json, so the size is reserved and
// no result is unwrapped per item.
template <class Item, class Convert>
json list_of(std::span<const Item> items, Convert convert) {
    json out = json::array();
    auto& list = out.get_ref<json::array_t&>();
    list.reserve(items.size());
    for (const Item& item : items) list.push_back(convert(item));
    return out;
}

json rings_list(std::span<const Ring> rings) {
    return list_of(rings, [](const Ring& ring) { return positions_value(ring); });
}

}  // namespace

GeometryResult<void> check_writable(const Geometry& geometry) {
    bool finite = true;
    // Tested first, or an empty geometry would fall through to the refusal below.
    if (geometry.get_if<EmptyGeometry>() != nullptr) return {};
    if (const auto* line = geometry.get_if<LineStringGeometry>()) {
        finite = all_finite(std::span<const Coord>(line->positions));
    } else if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        finite = all_finite(std::span<const Ring>(polygon->rings));
    } else if (const auto* lines = geometry.get_if<MultiLineStringGeometry>()) {
        finite = std::all_of(lines->lines.begin(), lines->lines.end(),
                             [](const Line& l) { return all_finite(std::span<const Coord>(l)); });
    } else if (const auto* polygons = geometry.get_if<MultiPolygonGeometry>()) {
        finite = std::all_of(polygons->polygons.begin(), polygons->polygons.end(),
                             [](const PolygonRings& p) { return all_finite(std::span<const Ring>(p)); });
    } else {
        // The type is refused before any number is looked at, so a Point holding NaN reports its
        // type. The error kind is still InvalidGeometry; only the code leading the message
        // differs.
        return invalid_geometry("unsupported_geometry_type: cannot serialize " + std::string(geometry.type_name()) +
                                " as polygonal output");
    }
    if (!finite) return invalid_geometry("invalid_geometry: numeric result is not finite");
    return {};
}

GeometryResult<json> geometry_value(const Geometry& geometry) {
    // The error is rewrapped because the two results hold different value types. Passing this
    // check also means that, once Empty is dealt with, one of the four branches below must fill
    // the coordinates.
    if (auto writable = check_writable(geometry); !writable.ok()) return unexpected(std::move(writable).error());
    if (geometry.get_if<EmptyGeometry>() != nullptr) return json(nullptr);
    json coordinates;
    if (const auto* line = geometry.get_if<LineStringGeometry>()) {
        coordinates = positions_value(line->positions);
    } else if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        coordinates = rings_list(polygon->rings);
    } else if (const auto* lines = geometry.get_if<MultiLineStringGeometry>()) {
        // Item is named because it can't be deduced through the conversion from the stored
        // container to a span.
        coordinates = list_of<Line>(lines->lines, [](const Line& l) { return positions_value(l); });
    } else if (const auto* polygons = geometry.get_if<MultiPolygonGeometry>()) {
        coordinates = list_of<PolygonRings>(polygons->polygons, [](const PolygonRings& p) { return rings_list(p); });
    }
    return typed_value(std::move(coordinates), geometry.type_name());
}

Geometry canonical_output(Geometry geometry, bool geographic) {
    // The planar case hands back the by-value parameter, which is moved out, not copied.
    if (!geographic) return geometry;
    return split_at_antimeridian(geometry);
}

std::string common_geometry_type(std::span<const Geometry> geometries) {
    if (geometries.empty()) return "Empty";
    const std::string_view first = geometries.front().type_name();
    for (const Geometry& g : geometries) {
        // Names must match exactly: Polygon, Polygon gives "Polygon", but Polygon, MultiPolygon
        // gives "Mixed".
        if (g.type_name() != first) return "Mixed";
    }
    return std::string(first);
}

}  // namespace qv::vector::geometry
