#include "geo/vector_geometry/buffer_topology.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "geo/vector_geometry/buffer_reach.hpp"
#include "geo/vector_geometry/segment_grid.hpp"
#include "vector/geometry/planar_measure.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/overlay/validity/validity.hpp"
#include "vector/geos/geos_handles.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;

// One library context per call, so no state is shared between calls; the
// context keeps the library's last error text for the message.
class Library : public vector::geos::Context {
public:
    gis::GisError failure() const {
        return gis::GisError::invalid_geometry("invalid_geometry: buffer_geometry: " +
                                               (last_message().empty() ? std::string("the planar buffer failed")
                                                                  : last_message()));
    }
};

using Owned = vector::geos::Geometry;

gis::GisError empty_geometry() { return gis::GisError::invalid_geometry("empty_geometry: geometry is empty"); }

// The library counts positions and parts in unsigned ints.
bool fits_count(std::size_t count) { return count <= std::numeric_limits<unsigned>::max(); }

gis::GisError too_large() {
    return gis::GisError::invalid_geometry("invalid_geometry: buffer_geometry: geometry has too many parts or positions");
}

// Positions cross as one block of x, y pairs each way: the library copies
// them in one call rather than one call per position.
static_assert(sizeof(Coord) == 2 * sizeof(double) && std::is_standard_layout_v<Coord>,
              "a position is an x, y pair of doubles with nothing between");

gis::GisResult<GEOSCoordSequence*> sequence_to_geo(const Library& library, std::span<const Coord> positions) {
    if (!fits_count(positions.size())) return gis::fail(too_large());
    // No block to copy from for no positions.
    GEOSCoordSequence* sequence =
        positions.empty() ? GEOSCoordSeq_create_r(library.get(), 0, 2)
                          : GEOSCoordSeq_copyFromBuffer_r(library.get(), reinterpret_cast<const double*>(positions.data()),
                                                          static_cast<unsigned>(positions.size()), 0, 0);
    if (sequence == nullptr) return gis::fail(library.failure());
    return sequence;
}

// The constructors take the sequence over, also when they fail.
gis::GisResult<Owned> line_to_geo(const Library& library, std::span<const Coord> positions) {
    auto sequence = sequence_to_geo(library, positions);
    if (!sequence.ok()) return gis::fail(std::move(sequence).error());
    Owned line(library, GEOSGeom_createLineString_r(library.get(), sequence.value()));
    if (!line) return gis::fail(library.failure());
    return line;
}

gis::GisResult<Owned> ring_to_geo(const Library& library, std::span<const Coord> positions) {
    auto sequence = sequence_to_geo(library, positions);
    if (!sequence.ok()) return gis::fail(std::move(sequence).error());
    Owned ring(library, GEOSGeom_createLinearRing_r(library.get(), sequence.value()));
    if (!ring) return gis::fail(library.failure());
    return ring;
}

gis::GisResult<Owned> point_to_geo(const Library& library, const Coord& position) {
    Owned point(library, GEOSGeom_createPointFromXY_r(library.get(), position.x, position.y));
    if (!point) return gis::fail(library.failure());
    return point;
}

// The parts become the collection's; a collection the library refuses is
// lost with them rather than freed twice.
gis::GisResult<Owned> collection_to_geo(const Library& library, int type, std::vector<Owned> parts) {
    if (!fits_count(parts.size())) return gis::fail(too_large());
    std::vector<GEOSGeometry*> pointers;
    pointers.reserve(parts.size());
    for (Owned& part : parts) pointers.push_back(part.release());
    Owned collection(library, GEOSGeom_createCollection_r(library.get(), type, pointers.data(),
                                                          static_cast<unsigned>(pointers.size())));
    if (!collection) return gis::fail(library.failure());
    return collection;
}

// One ring as a polygon of its own, without holes.
gis::GisResult<Owned> ring_polygon_to_geo(const Library& library, std::span<const Coord> ring) {
    auto shell = ring_to_geo(library, ring);
    if (!shell.ok()) return gis::fail(std::move(shell).error());
    Owned polygon(library, GEOSGeom_createPolygon_r(library.get(), shell.value().release(), nullptr, 0));
    if (!polygon) return gis::fail(library.failure());
    return polygon;
}

// Ring 0 the exterior, the others the interiors in order.
gis::GisResult<Owned> polygon_to_geo(const Library& library, const geometry::PolygonRings& rings) {
    if (rings.empty()) return gis::fail(gis::GisError::invalid_geometry("empty_geometry: Polygon is empty"));
    if (!fits_count(rings.size())) return gis::fail(too_large());
    auto shell = ring_to_geo(library, rings.front());
    if (!shell.ok()) return gis::fail(std::move(shell).error());
    std::vector<Owned> holes;
    holes.reserve(rings.size() - 1);
    for (std::size_t r = 1; r < rings.size(); ++r) {
        auto hole = ring_to_geo(library, rings[r]);
        if (!hole.ok()) return gis::fail(std::move(hole).error());
        holes.push_back(std::move(hole).value());
    }
    std::vector<GEOSGeometry*> pointers;
    pointers.reserve(holes.size());
    for (Owned& hole : holes) pointers.push_back(hole.release());
    Owned polygon(library, GEOSGeom_createPolygon_r(library.get(), shell.value().release(), pointers.data(),
                                                    static_cast<unsigned>(pointers.size())));
    if (!polygon) return gis::fail(library.failure());
    return polygon;
}

// Variant by variant, coordinates copied unchanged; the first failing part
// ends the conversion.
gis::GisResult<Owned> geometry_to_geo(const Library& library, const Geometry& geometry) {
    return std::visit(
        [&](const auto& g) -> gis::GisResult<Owned> {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometry::EmptyGeometry>) {
                return gis::fail(empty_geometry());
            } else if constexpr (std::is_same_v<T, geometry::PointGeometry>) {
                return point_to_geo(library, g.position);
            } else if constexpr (std::is_same_v<T, geometry::LineStringGeometry>) {
                return line_to_geo(library, g.positions);
            } else if constexpr (std::is_same_v<T, geometry::PolygonGeometry>) {
                return polygon_to_geo(library, g.rings);
            } else {
                std::vector<Owned> parts;
                int type = GEOS_GEOMETRYCOLLECTION;
                const auto add = [&](gis::GisResult<Owned> part) {
                    if (!part.ok()) return gis::GisResult<void>(gis::fail(std::move(part).error()));
                    parts.push_back(std::move(part).value());
                    return gis::GisResult<void>();
                };
                gis::GisResult<void> added;
                if constexpr (std::is_same_v<T, geometry::MultiPointGeometry>) {
                    type = GEOS_MULTIPOINT;
                    for (const Coord& p : g.positions) {
                        if (added = add(point_to_geo(library, p)); !added.ok()) break;
                    }
                } else if constexpr (std::is_same_v<T, geometry::MultiLineStringGeometry>) {
                    type = GEOS_MULTILINESTRING;
                    for (const geometry::Line& line : g.lines) {
                        if (added = add(line_to_geo(library, line)); !added.ok()) break;
                    }
                } else if constexpr (std::is_same_v<T, geometry::MultiPolygonGeometry>) {
                    type = GEOS_MULTIPOLYGON;
                    for (const geometry::PolygonRings& rings : g.polygons) {
                        if (added = add(polygon_to_geo(library, rings)); !added.ok()) break;
                    }
                } else {
                    for (const Geometry& member : g.members) {
                        if (added = add(geometry_to_geo(library, member)); !added.ok()) break;
                    }
                }
                if (!added.ok()) return gis::fail(std::move(added).error());
                return collection_to_geo(library, type, std::move(parts));
            }
        },
        geometry.value());
}

gis::GisResult<geometry::Ring> ring_from_geo(const Library& library, const GEOSGeometry* ring) {
    const GEOSCoordSequence* sequence = ring != nullptr ? GEOSGeom_getCoordSeq_r(library.get(), ring) : nullptr;
    unsigned size = 0;
    if (sequence == nullptr || GEOSCoordSeq_getSize_r(library.get(), sequence, &size) == 0)
        return gis::fail(library.failure());
    geometry::Ring positions(size);
    if (size > 0 &&
        GEOSCoordSeq_copyToBuffer_r(library.get(), sequence, reinterpret_cast<double*>(positions.data()), 0, 0) == 0)
        return gis::fail(library.failure());
    return positions;
}

// The exterior, then the interiors in order.
gis::GisResult<geometry::PolygonRings> polygon_from_geo(const Library& library, const GEOSGeometry* polygon) {
    const int holes = GEOSGetNumInteriorRings_r(library.get(), polygon);
    if (holes < 0) return gis::fail(library.failure());
    geometry::PolygonRings rings;
    rings.reserve(static_cast<std::size_t>(holes) + 1);
    auto exterior = ring_from_geo(library, GEOSGetExteriorRing_r(library.get(), polygon));
    if (!exterior.ok()) return gis::fail(std::move(exterior).error());
    rings.push_back(std::move(exterior).value());
    for (int h = 0; h < holes; ++h) {
        auto hole = ring_from_geo(library, GEOSGetInteriorRingN_r(library.get(), polygon, h));
        if (!hole.ok()) return gis::fail(std::move(hole).error());
        rings.push_back(std::move(hole).value());
    }
    return rings;
}

// The polygons of a buffer result, in the library's order; empty ones are
// no polygon.
gis::GisResult<std::vector<geometry::PolygonRings>> polygons_from_geo(const Library& library,
                                                                      const GEOSGeometry* result) {
    std::vector<geometry::PolygonRings> polygons;
    const auto add = [&](const GEOSGeometry* polygon) -> gis::GisResult<void> {
        if (GEOSGeomTypeId_r(library.get(), polygon) != GEOS_POLYGON) {
            return gis::fail(gis::GisError::invalid_geometry(
                "invalid_geometry: buffer_geometry: the planar buffer returned a non-polygonal part"));
        }
        if (GEOSisEmpty_r(library.get(), polygon) == 1) return {};
        auto rings = polygon_from_geo(library, polygon);
        if (!rings.ok()) return gis::fail(std::move(rings).error());
        polygons.push_back(std::move(rings).value());
        return {};
    };
    const int type = GEOSGeomTypeId_r(library.get(), result);
    if (type == GEOS_POLYGON) {
        auto added = add(result);
        if (!added.ok()) return gis::fail(std::move(added).error());
        return polygons;
    }
    if (type != GEOS_MULTIPOLYGON && type != GEOS_GEOMETRYCOLLECTION) {
        return gis::fail(gis::GisError::invalid_geometry(
            "invalid_geometry: buffer_geometry: the planar buffer returned a non-polygonal part"));
    }
    const int count = GEOSGetNumGeometries_r(library.get(), result);
    if (count < 0) return gis::fail(library.failure());
    polygons.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto added = add(GEOSGetGeometryN_r(library.get(), result, i));
        if (!added.ok()) return gis::fail(std::move(added).error());
    }
    return polygons;
}

// Below this many vertices the library grows a polygon whole as fast as
// the kept stretches would be found.
constexpr std::size_t kFewVertices = 3000;
// Rounds of growing the kept stretches and checking what was left out
// before the polygons are grown whole instead.
constexpr int kReachRounds = 6;
// From this many vertices a polygon grown whole is first thinned of the
// vertices deep under their neighbours' discs; smaller ones the library
// grows quickly as they are.
constexpr std::size_t kThinVertices = 500;
// Rounds of growing the thinned polygons and checking what was dropped
// before they are grown as given: a round costs about one growth.
constexpr int kThinRounds = 2;
// A copy is grown only when it drops at least one vertex in this many.
constexpr std::size_t kThinSaving = 20;

gis::GisResult<Geometry> from_polygons(std::vector<geometry::PolygonRings> parts) {
    if (parts.size() == 1) return Geometry(geometry::PolygonGeometry{std::move(parts.front())});
    return Geometry(geometry::MultiPolygonGeometry{std::move(parts)});
}

// The polygons of a Polygon or MultiPolygon; none for anything else.
std::span<const geometry::PolygonRings> buffered_polygons(const Geometry& geometry) {
    if (const auto* polygon = geometry.get_if<geometry::PolygonGeometry>()) return {&polygon->rings, 1};
    if (const auto* multi = geometry.get_if<geometry::MultiPolygonGeometry>()) return multi->polygons;
    return {};
}

std::size_t polygon_vertex_count(std::span<const geometry::PolygonRings> polygons) {
    std::size_t count = 0;
    for (const geometry::PolygonRings& rings : polygons)
        for (const geometry::Ring& ring : rings) count += ring.size();
    return count;
}

std::vector<GridSegment> boundary_segments(std::span<const geometry::PolygonRings> polygons) {
    std::vector<GridSegment> segments;
    segments.reserve(polygon_vertex_count(polygons));
    for (const geometry::PolygonRings& rings : polygons)
        for (const geometry::Ring& ring : rings)
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) segments.push_back({ring[i], ring[i + 1]});
    return segments;
}

// The polygons united with the round-capped offset of their kept
// stretches, in the library's order. Each stretch is grown alone: grown
// together, the library nodes every stretch's offset against every other's.
gis::GisResult<std::vector<geometry::PolygonRings>> grow_kept(const Library& library, const GEOSGeometry* polygons,
                                                              const PolygonReach& reach, int segments,
                                                              double distance) {
    std::vector<Owned> parts;
    Owned whole(library, GEOSGeom_clone_r(library.get(), polygons));
    if (!whole) return gis::fail(library.failure());
    parts.push_back(std::move(whole));
    for (const RingReach& ring : reach.rings) {
        for (const geometry::Line& run : kept_runs(ring)) {
            auto line = line_to_geo(library, run);
            if (!line.ok()) return gis::fail(std::move(line).error());
            Owned grown(library, GEOSBufferWithStyle_r(library.get(), line.value().get(), distance, segments,
                                                       GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_ROUND, 5.0));
            if (!grown) return gis::fail(library.failure());
            parts.push_back(std::move(grown));
        }
    }
    auto collection = collection_to_geo(library, GEOS_GEOMETRYCOLLECTION, std::move(parts));
    if (!collection.ok()) return gis::fail(std::move(collection).error());
    const Owned united(library, GEOSUnaryUnion_r(library.get(), collection.value().get()));
    if (!united) return gis::fail(library.failure());
    return polygons_from_geo(library, united.get());
}

// The outward offset of long polygons (kFewVertices or more) grown through
// their kept stretches alone; none when the polygons are better grown whole
// (most of their vertices near the outline, a piece the library refuses, or
// no agreement within the rounds).
std::optional<std::vector<geometry::PolygonRings>> grow_through_reach(
    const Library& library, const GEOSGeometry* input, std::span<const geometry::PolygonRings> polygons,
    int segments, double distance) {
    using Grown = std::optional<std::vector<geometry::PolygonRings>>;
    const std::size_t vertices = polygon_vertex_count(polygons);
    auto reach = guess_reach(polygons, distance, segments);
    if (!reach) return Grown();
    std::size_t kept = 0;
    for (const RingReach& ring : reach->rings)
        for (const char k : ring.kept) kept += k != 0;
    if (2 * kept > vertices) return Grown();
    for (int round = 0; round < kReachRounds; ++round) {
        bridge_shallow_gaps(*reach, distance);
        // What the library refuses in the pieces, it is asked again whole.
        auto grown = grow_kept(library, input, *reach, segments, distance);
        if (!grown.ok()) return Grown();
        const std::vector<GridSegment> boundary = boundary_segments(grown.value());
        const auto added = keep_what_reaches(*reach, boundary, distance);
        if (!added) return Grown();
        if (*added == 0) return Grown(std::move(grown).value());
    }
    return Grown();
}

gis::GisResult<std::vector<geometry::PolygonRings>> buffered_whole(const Library& library, const GEOSGeometry* input,
                                                                   int segments, double distance) {
    // The mitre limit is unused with round joins.
    const Owned buffered(library, GEOSBufferWithStyle_r(library.get(), input, distance, segments, GEOSBUF_CAP_ROUND,
                                                        GEOSBUF_JOIN_ROUND, 5.0));
    if (!buffered) return gis::fail(library.failure());
    return polygons_from_geo(library, buffered.get());
}

// The outward offset of polygons grown whole, as the library grows them,
// from a copy without the vertices whose discs lie deep under their
// neighbours': the library's noding costs time in the crossings of every
// vertex's offset with its neighbours', and the vertices dropped add
// crossings only inside the result. A vertex is dropped only when both its
// neighbours are left out too, so every kept vertex keeps its neighbours
// and draws the joins it draws grown whole. The result is then checked as
// the kept stretches' growth is: every vertex and edge left out, and each
// edge drawn across dropped ones, must stay clear of its boundary by the
// distance; what comes nearer is kept and the copy grown again. None when
// too little would be dropped, when the copy is not a valid polygon set,
// when the library refuses it, or when no round passes the check (the
// caller then grows the polygons as given).
std::optional<std::vector<geometry::PolygonRings>> grow_thinned(const Library& library,
                                                                std::span<const geometry::PolygonRings> polygons,
                                                                int segments, double distance) {
    using Grown = std::optional<std::vector<geometry::PolygonRings>>;
    auto reach = guess_rolled(polygons, distance, segments);
    if (!reach) return Grown();
    const std::size_t vertices = polygon_vertex_count(polygons);
    for (int round = 0; round < kThinRounds; ++round) {
        std::vector<geometry::PolygonRings> thinned;
        thinned.reserve(polygons.size());
        std::size_t ring = 0, dropped = 0;
        for (const geometry::PolygonRings& rings : polygons) {
            geometry::PolygonRings& out = thinned.emplace_back();
            out.reserve(rings.size());
            for (std::size_t r = 0; r < rings.size(); ++r, ++ring) {
                out.push_back(thinned_ring(reach->rings[ring]));
                dropped += rings[r].size() - out.back().size();
            }
        }
        // Each growth of a copy is checked, which costs about what a few
        // dropped vertices save the library.
        if (dropped * kThinSaving < vertices) return Grown();
        const Geometry copy = thinned.size() == 1 ? Geometry(geometry::PolygonGeometry{std::move(thinned.front())})
                                                  : Geometry(geometry::MultiPolygonGeometry{std::move(thinned)});
        // An edge across dropped vertices may cross another ring; the
        // library's offset of such a copy is not the polygons'.
        const auto model = geometry::polygonal_to_overlay(copy, "buffer_geometry");
        if (!model.ok() || !vector::overlay::validity::is_valid_polygonal(model.value().polygons).valid) return Grown();
        auto input = geometry_to_geo(library, copy);
        if (!input.ok()) return Grown();
        auto grown = buffered_whole(library, input.value().get(), segments, distance);
        if (!grown.ok()) return Grown();
        const std::vector<GridSegment> boundary = boundary_segments(grown.value());
        const auto added = keep_what_reaches(*reach, boundary, distance, Shortcuts::Drawn);
        if (!added) return Grown();
        if (*added == 0) return Grown(std::move(grown).value());
    }
    return Grown();
}

// Polygons grown whole by the distance: thinned first where they are long
// and the distance outward.
gis::GisResult<std::vector<geometry::PolygonRings>> grown_whole(const Library& library, const GEOSGeometry* input,
                                                                std::span<const geometry::PolygonRings> polygons,
                                                                int segments, double distance) {
    if (distance > 0.0 && polygon_vertex_count(polygons) >= kThinVertices) {
        if (auto thinned = grow_thinned(library, polygons, segments, distance)) return std::move(*thinned);
    }
    return buffered_whole(library, input, segments, distance);
}

struct Box {
    double low_x, low_y, high_x, high_y;
};

Box box_of(std::span<const Coord> ring) {
    Box box{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const Coord& c : ring) {
        box.low_x = std::min(box.low_x, c.x);
        box.low_y = std::min(box.low_y, c.y);
        box.high_x = std::max(box.high_x, c.x);
        box.high_y = std::max(box.high_y, c.y);
    }
    return box;
}

bool strictly_within(const Box& inner, const Box& outer) {
    return inner.low_x > outer.low_x && inner.low_y > outer.low_y && inner.high_x < outer.high_x &&
           inner.high_y < outer.high_y;
}

// The outward offset of one polygon with holes, its shell and each hole
// grown apart. A point in a hole is nearest the polygon on that hole's
// ring, so the offset is the shell's offset less each hole's inward offset
// by the distance; the library draws those from the same ring curves it
// draws grown whole, and the pieces lie apart (a hole's inward offset
// inside the hole, the shell's offset reaching outward), so no overlay is
// needed to put them together. Grown whole, the library finds the depth of
// every piece of every ring's curve against the pieces of all the others,
// which costs more than the rings apart. None when the pieces do not come
// back as that reasoning expects (the caller then grows the polygon whole).
std::optional<geometry::PolygonRings> grow_holes_apart(const Library& library, const geometry::PolygonRings& rings,
                                                       int segments, double distance) {
    using Grown = std::optional<geometry::PolygonRings>;
    // What the library could not take whole is refused whole, by the caller.
    if (!fits_count(rings.size())) return Grown();
    auto shell = ring_polygon_to_geo(library, rings.front());
    if (!shell.ok()) return Grown();
    // The shell alone, as a polygon, only where it is long enough to be
    // thinned: a shorter one goes to the library as it is.
    std::optional<geometry::PolygonRings> shell_alone;
    if (rings.front().size() >= kThinVertices) shell_alone.emplace(geometry::PolygonRings{rings.front()});
    const std::span<const geometry::PolygonRings> shell_rings =
        shell_alone ? std::span<const geometry::PolygonRings>(&*shell_alone, 1) : std::span<const geometry::PolygonRings>();
    auto grown = grown_whole(library, shell.value().get(), shell_rings, segments, distance);
    if (!grown.ok() || grown.value().size() != 1) return Grown();
    geometry::PolygonRings out = std::move(grown.value().front());
    // Rings wind as the library winds a grown polygon's holes: against its
    // exterior.
    const bool exterior_counter_clockwise = geometry::signed_ring_area(out.front()) > 0.0;
    for (std::size_t r = 1; r < rings.size(); ++r) {
        if (rings[r].size() < 4) return Grown();
        auto hole = ring_polygon_to_geo(library, rings[r]);
        if (!hole.ok()) return Grown();
        auto shrunk = buffered_whole(library, hole.value().get(), segments, -distance);
        if (!shrunk.ok()) return Grown();
        const Box hole_box = box_of(rings[r]);
        for (geometry::PolygonRings& part : shrunk.value()) {
            // The inward offset of a ring has no holes of its own, and lies
            // inside the hole.
            if (part.size() != 1 || part.front().empty() || !strictly_within(box_of(part.front()), hole_box))
                return Grown();
            geometry::Ring& ring = part.front();
            if ((geometry::signed_ring_area(ring) > 0.0) == exterior_counter_clockwise)
                std::reverse(ring.begin(), ring.end());
            out.push_back(std::move(ring));
        }
    }
    // Grown whole, the library lists the holes about from the one reaching
    // farthest right to the one reaching least far (it orders the pieces of
    // its curves, which may reach past the rings it keeps); the same order
    // keeps most results ring for ring what they were.
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(out.size() - 1);
    for (std::size_t r = 1; r < out.size(); ++r) order.emplace_back(box_of(out[r]).high_x, r);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    geometry::PolygonRings sorted;
    sorted.reserve(out.size());
    sorted.push_back(std::move(out.front()));
    for (const auto& entry : order) sorted.push_back(std::move(out[entry.second]));
    return Grown(std::move(sorted));
}

}  // namespace

gis::GisResult<Geometry> buffer_topology(const Geometry& geometry, std::int64_t quad_segs, double distance) {
    const Library library;
    if (library.get() == nullptr) {
        return gis::fail(gis::GisError::backend_unavailable("backend_unavailable: buffer_geometry could not start GEOS"));
    }
    const int segments = static_cast<int>(std::clamp<std::int64_t>(quad_segs, 1, kMaxBufferQuadSegs));
    // The geometry is handed to the library whole only where it is grown
    // whole or through its kept stretches: a polygon whose shell and holes
    // are grown apart hands each ring over on its own, and a whole copy
    // would be made and destroyed unused. Each ring the whole copy would
    // refuse, the rings apart refuse too, so the refusal is the same.
    std::optional<Owned> whole;
    if (distance > 0.0) {
        const std::span<const geometry::PolygonRings> polygons = buffered_polygons(geometry);
        if (polygon_vertex_count(polygons) >= kFewVertices) {
            auto input = geometry_to_geo(library, geometry);
            if (!input.ok()) return gis::fail(std::move(input).error());
            whole.emplace(std::move(input).value());
            auto reached = grow_through_reach(library, whole->get(), polygons, segments, distance);
            if (reached) return from_polygons(std::move(*reached));
        }
        if (const auto* polygon = geometry.get_if<geometry::PolygonGeometry>(); polygon && polygon->rings.size() > 1) {
            auto apart = grow_holes_apart(library, polygon->rings, segments, distance);
            if (apart) return Geometry(geometry::PolygonGeometry{std::move(*apart)});
        }
    }
    if (!whole) {
        auto input = geometry_to_geo(library, geometry);
        if (!input.ok()) return gis::fail(std::move(input).error());
        whole.emplace(std::move(input).value());
    }
    auto polygons = grown_whole(library, whole->get(), buffered_polygons(geometry), segments, distance);
    if (!polygons.ok()) return gis::fail(std::move(polygons).error());
    return from_polygons(std::move(polygons).value());
}

}  // namespace qv::geo::vector_geometry
