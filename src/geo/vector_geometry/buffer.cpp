/*
 * Turns one normalized geometry into its buffered form and an operation record. The JSON entry
 * point normalizes its value, hands it to the parts entry point and writes the parts back as JSON.
 * The parts entry point checks the arguments, validates the geometry, settles geographic or planar
 * handling, and only then computes. Each step returns a result object, and the first failure is
 * moved out and ends the call.
 */
#include "geo/vector_geometry/buffer.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/vector_geometry/buffer_topology.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/single_geometry_result.hpp"
#include "vector/geometry/geometry_output.hpp"

namespace qv::geo::vector_geometry {

namespace {

namespace geometry = vector::geometry;
using nlohmann::json;

bool polygonal(const geometry::Geometry& g) {
    return g.get_if<geometry::PolygonGeometry>() != nullptr || g.get_if<geometry::MultiPolygonGeometry>() != nullptr;
}

gis::GisResult<void> check_arguments(double distance, std::int64_t quad_segs) {
    // Rejects NaN and both infinities; negative distances pass.
    if (!std::isfinite(distance))
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: buffer distance must be finite"));
    if (quad_segs < 1) return gis::fail(gis::GisError::invalid_argument("invalid_argument: quad_segs must be at least 1"));
    return {};
}

}  // namespace

gis::GisResult<SingleGeometryParts> buffer_geometry_parts(NormalizedInput input, double distance,
                                                          std::int64_t quad_segs,
                                                          const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    if (auto checked = check_arguments(distance, quad_segs); !checked.ok()) return gis::fail(std::move(checked).error());
    auto valid = validate_input_or_error(input.geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    // Refers into input, so input must stay unmoved while first is in use: the comparison and the
    // planar buffer below both read it.
    const geometry::Geometry& first = input.geometries.front();
    // Negative zero compares equal to 0.0 and also lands here; a point or line with distance 0
    // goes on to the buffer.
    if (distance == 0.0 && polygonal(first)) {
        std::vector<geometry::Geometry> copies = dateline_normalized({&first, 1}, geographic.value());
        geometry::Geometry output = geometry::canonical_output(std::move(copies.front()), geographic.value());
        // Compared before output is moved from; written as an argument beside that move, it could
        // read an emptied geometry.
        const bool changed = output != first;
        return single_geometry_parts("buffer_geometry", input, std::move(output), changed);
    }
    // Only EPSG:4326 needs a working copy, unwrapped across the
    // antimeridian; planar coordinates are buffered as given.
    std::vector<geometry::Geometry> copies;
    if (geographic.value()) copies = dateline_normalized({&first, 1}, true);
    // In the planar case copies is empty, so front() may be called only when geographic is true.
    auto buffered = buffer_topology(geographic.value() ? copies.front() : first, quad_segs, distance);
    if (!buffered.ok()) return gis::fail(std::move(buffered).error());
    return single_geometry_parts("buffer_geometry", input,
                                 geometry::canonical_output(std::move(buffered).value(), geographic.value()), true);
}

gis::GisResult<json> buffer_geometry_value(const json& value, double distance, std::int64_t quad_segs,
                                           const std::optional<geo::crs::CrsSpec>& explicit_crs) {
    // Checked ahead of normalization so that a bad distance is reported before a malformed
    // geometry; the parts call repeats the check for callers that arrive with normalized input.
    if (auto checked = check_arguments(distance, quad_segs); !checked.ok()) return gis::fail(std::move(checked).error());
    auto normalized = normalize_input(value, false);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    auto parts = buffer_geometry_parts(std::move(normalized).value(), distance, quad_segs, explicit_crs);
    if (!parts.ok()) return gis::fail(std::move(parts).error());
    return single_geometry_value(parts.value());
}

}  // namespace qv::geo::vector_geometry
