/*
 * Runs operand pairs through either the exact overlay or GEOS and returns both engines' results in
 * the same model types. For GEOS, a pair is converted to multipolygons, tested for validity and
 * combined, and the polygonal parts are converted back. Geometries under construction sit in
 * owning wrappers and are released only when a larger geometry takes them over. The first failure
 * ends a measurement and is returned as an error with a message.
 */
#include "vector/overlay/verification_oracle/oracle.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "vector/geos/geos_handles.hpp"
#include "vector/overlay/driver/overlay.hpp"

namespace qv::vector::overlay::verification_oracle {

namespace {

// One library context per measurement: no state is shared between calls;
// the library's verdicts are what counts, not its messages.
using Context = geos::Context;
using Geometry = geos::Geometry;

MeasureError failure(std::string message) { return MeasureError{std::move(message)}; }

// A ring as the library's linear ring, point for point; null when the
// library refuses it.
GEOSGeometry* to_ring(GEOSContextHandle_t context, const model::Ring& ring) {
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(ring.size()), 2);
    if (sequence == nullptr) return nullptr;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (GEOSCoordSeq_setXY_r(context, sequence, static_cast<unsigned>(i), ring[i].x, ring[i].y) == 0) {
            // The sequence still belongs to this function here; it is the ring creation below that
            // takes it over.
            GEOSCoordSeq_destroy_r(context, sequence);
            return nullptr;
        }
    }
    // Takes the sequence over, also when it fails.
    return GEOSGeom_createLinearRing_r(context, sequence);
}

// Returns null when the shell or a hole is refused, otherwise a geometry the caller owns. GEOS
// refuses rings that are not closed, so an exterior whose last point differs from its first ends
// as null here.
GEOSGeometry* to_polygon(GEOSContextHandle_t context, const model::Polygon& polygon) {
    Geometry shell(context, to_ring(context, polygon.exterior));
    if (!shell) return nullptr;
    std::vector<Geometry> holes;
    holes.reserve(polygon.holes.size());
    for (const model::Ring& ring : polygon.holes) {
        holes.emplace_back(context, to_ring(context, ring));
        if (!holes.back()) return nullptr;
    }
    std::vector<GEOSGeometry*> hole_pointers;
    hole_pointers.reserve(holes.size());
    // Ownership is given up only after every hole exists, because the polygon takes over the
    // geometries pointed to; the pointer array itself stays with this function.
    for (Geometry& hole : holes) hole_pointers.push_back(hole.release());
    return GEOSGeom_createPolygon_r(context, shell.release(), hole_pointers.data(),
                                    static_cast<unsigned>(hole_pointers.size()));
}

Result<model::Ring, MeasureError> from_ring(GEOSContextHandle_t context, const GEOSGeometry* ring) {
    // The ring and its sequence are borrowed from the parent geometry and must not be destroyed
    // here. A null ring ends in the same error as an unreadable sequence.
    const GEOSCoordSequence* sequence = ring == nullptr ? nullptr : GEOSGeom_getCoordSeq_r(context, ring);
    unsigned size = 0;
    if (sequence == nullptr || GEOSCoordSeq_getSize_r(context, sequence, &size) == 0)
        return unexpected(failure("oracle ring has no readable coordinates"));
    model::Ring out(size);
    for (unsigned i = 0; i < size; ++i)
        if (GEOSCoordSeq_getXY_r(context, sequence, i, &out[i].x, &out[i].y) == 0)
            return unexpected(failure("oracle ring has no readable coordinates"));
    return out;
}

// Copies the coordinates out, so the returned polygon does not depend on the GEOS geometry's
// lifetime. One unreadable ring fails the whole polygon.
Result<model::Polygon, MeasureError> from_polygon(GEOSContextHandle_t context, const GEOSGeometry* polygon) {
    auto exterior = from_ring(context, GEOSGetExteriorRing_r(context, polygon));
    if (!exterior) return unexpected(std::move(exterior).error());
    model::Polygon out{std::move(*exterior), {}};
    const int holes = GEOSGetNumInteriorRings_r(context, polygon);
    for (int i = 0; i < holes; ++i) {
        auto hole = from_ring(context, GEOSGetInteriorRingN_r(context, polygon, i));
        if (!hole) return unexpected(std::move(hole).error());
        out.holes.push_back(std::move(*hole));
    }
    return out;
}

// The polygonal part of a result: its polygons, those of a multipolygon, and
// those of a collection one level deep. Points and lines where the operands
// only touch carry no area and are left out.
Result<model::MultiPolygon, MeasureError> from_oracle(GEOSContextHandle_t context, const GEOSGeometry* geometry) {
    model::MultiPolygon out;
    const auto add_polygons = [&](const GEOSGeometry* part) -> Result<void, MeasureError> {
        const int type = GEOSGeomTypeId_r(context, part);
        if (type == GEOS_POLYGON) {
            // Disjoint operands can intersect to an empty polygon; without this test it would be
            // added as a polygon with an empty exterior.
            if (GEOSisEmpty_r(context, part) == 1) return {};
            auto polygon = from_polygon(context, part);
            if (!polygon) return unexpected(std::move(polygon).error());
            out.polygons.push_back(std::move(*polygon));
        } else if (type == GEOS_MULTIPOLYGON) {
            const int count = GEOSGetNumGeometries_r(context, part);
            for (int i = 0; i < count; ++i) {
                auto polygon = from_polygon(context, GEOSGetGeometryN_r(context, part, i));
                if (!polygon) return unexpected(std::move(polygon).error());
                out.polygons.push_back(std::move(*polygon));
            }
        }
        // Other types, a nested collection among them, reach this point as a success that adds
        // nothing.
        return {};
    };
    // A collection holding one polygon and one line yields a single polygon.
    if (GEOSGeomTypeId_r(context, geometry) == GEOS_GEOMETRYCOLLECTION) {
        const int count = GEOSGetNumGeometries_r(context, geometry);
        for (int i = 0; i < count; ++i) {
            auto added = add_polygons(GEOSGetGeometryN_r(context, geometry, i));
            if (!added.ok()) return unexpected(std::move(added).error());
        }
    } else {
        auto added = add_polygons(geometry);
        if (!added.ok()) return unexpected(std::move(added).error());
    }
    return out;
}

// The polygons as the library's multipolygon, point for point.
Geometry to_oracle(GEOSContextHandle_t context, const model::MultiPolygon& polygons) {
    std::vector<Geometry> parts;
    parts.reserve(polygons.polygons.size());
    for (const model::Polygon& polygon : polygons.polygons) {
        parts.emplace_back(context, to_polygon(context, polygon));
        // One refused polygon makes the whole set null, which oracle_pair and round_trip test
        // before using it.
        if (!parts.back()) return Geometry(context, nullptr);
    }
    std::vector<GEOSGeometry*> pointers;
    pointers.reserve(parts.size());
    // As in to_polygon, the release waits until every part exists, since the multipolygon takes
    // the parts over.
    for (Geometry& part : parts) pointers.push_back(part.release());
    return Geometry(context, GEOSGeom_createCollection_r(context, GEOS_MULTIPOLYGON, pointers.data(),
                                                          static_cast<unsigned>(pointers.size())));
}

bool oracle_valid(GEOSContextHandle_t context, const Geometry& geometry) {
    // GEOSisValid_r returns 2 when it hits an exception, so comparing with 1 counts that as not
    // valid too. The null test must come first, because a null wrapper has no geometry to examine.
    return geometry && GEOSisValid_r(context, geometry.get()) == 1;
}

// The whole body runs inside the time that measure takes, so the oracle's figure covers the
// conversions and validity tests as well as the two overlays.
Result<ResultPair, MeasureError> oracle_pair(GEOSContextHandle_t context, const CasePair& pair) {
    const Geometry a = to_oracle(context, pair.a);
    const Geometry b = to_oracle(context, pair.b);
    if (!oracle_valid(context, a) || !oracle_valid(context, b))
        return unexpected(failure("oracle check failed: both inputs valid before the union"));
    const Geometry united(context, GEOSUnion_r(context, a.get(), b.get()));
    if (!oracle_valid(context, united)) return unexpected(failure("oracle check failed: union valid"));
    if (!oracle_valid(context, a) || !oracle_valid(context, b))
        return unexpected(failure("oracle check failed: both inputs valid before the intersection"));
    const Geometry common(context, GEOSIntersection_r(context, a.get(), b.get()));
    if (!oracle_valid(context, common)) return unexpected(failure("oracle check failed: intersection valid"));
    auto union_polygons = from_oracle(context, united.get());
    if (!union_polygons) return unexpected(std::move(union_polygons).error());
    auto intersection_polygons = from_oracle(context, common.get());
    if (!intersection_polygons) return unexpected(std::move(intersection_polygons).error());
    ResultPair out;
    out.union_result.geometry = std::move(*union_polygons);
    out.intersection_result.geometry = std::move(*intersection_polygons);
    return out;
}

Result<ResultPair, MeasureError> exact_pair(const CasePair& pair) {
    // The operands are already in the model's types, so no conversion adds to the exact engine's
    // time. A failed union returns before the intersection is tried.
    auto united = driver::overlay(pair.a.polygons, pair.b.polygons, model::BooleanOp::Union);
    if (!united) return unexpected(failure("exact union failed: " + united.error().message));
    auto common = driver::overlay(pair.a.polygons, pair.b.polygons, model::BooleanOp::Intersection);
    if (!common) return unexpected(failure("exact intersection failed: " + common.error().message));
    return ResultPair{std::move(*united), std::move(*common)};
}

double elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    if (end <= start) return 0.0;
    // Whole seconds and the remainder are converted apart: 1,500,000,000 ns splits into 1 and
    // 500,000,000, which gives 1.5 s and then 1500 ms.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    const auto seconds = nanoseconds / 1'000'000'000;
    const auto rest = nanoseconds % 1'000'000'000;
    return (static_cast<double>(seconds) + static_cast<double>(rest) / 1e9) * 1000.0;
}

}  // namespace

Result<Measurement, MeasureError> measure(std::span<const CasePair> pairs, Engine engine) {
    // Must outlive the geometries made with it, which need it when they are destroyed; they are
    // local to oracle_pair and gone before this is. It is created for the exact engine too, ahead
    // of the clock.
    Context context;
    Measurement out;
    // Reserved before the clock starts, so growth of this list is not timed.
    out.results.reserve(pairs.size());
    const auto start = std::chrono::steady_clock::now();
    for (const CasePair& pair : pairs) {
        auto results = engine == Engine::Exact ? exact_pair(pair) : oracle_pair(context.get(), pair);
        // Results gathered so far are dropped: the caller gets every pair or an error.
        if (!results) return unexpected(std::move(results).error());
        out.results.push_back(std::move(*results));
    }
    const auto end = std::chrono::steady_clock::now();
    out.elapsed_ms = elapsed_ms(start, end);
    return out;
}

// A set that GEOS can build but finds invalid is not an error here: its polygons come back with
// valid set to false. A failed conversion in either direction is an error.
Result<RoundTrip, MeasureError> round_trip(const model::MultiPolygon& polygons) {
    Context context;
    const Geometry converted = to_oracle(context.get(), polygons);
    if (!converted) return unexpected(failure("oracle refused the polygons"));
    auto back = from_oracle(context.get(), converted.get());
    if (!back) return unexpected(std::move(back).error());
    return RoundTrip{std::move(*back), oracle_valid(context.get(), converted)};
}

}  // namespace qv::vector::overlay::verification_oracle
