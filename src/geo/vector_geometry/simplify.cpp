/*
 * Runs one simplification from JSON value to JSON result. Each step hands back its error at once,
 * so later steps work only on input that passed the earlier ones. The geometry is brought into its
 * dateline form, simplified, put into canonical form and wrapped with its operation record.
 */
#include "geo/vector_geometry/simplify.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/simplify_topology.hpp"
#include "geo/vector_geometry/single_geometry_result.hpp"
#include "vector/geometry/geometry_output.hpp"

namespace qv::geo::vector_geometry {

namespace geometry = vector::geometry;
using nlohmann::json;

gis::GisResult<json> simplify_geometry_output(const NormalizedInput& input, const geometry::Geometry& output) {
    // The comparison is with the geometry as it was read, so a difference made by dateline
    // handling or canonical form counts as a change too, even at tolerance 0.
    return single_geometry_result("simplify_geometry", input, output, output != input.geometries.front());
}

gis::GisResult<json> simplify_geometry_value(const json& value, double tolerance,
                                             const std::optional<geo::crs::CrsSpec>& explicit_crs, bool preserve_topology) {
    // NaN < 0.0 is false, so the isfinite test is what stops a NaN.
    if (!std::isfinite(tolerance) || tolerance < 0.0) {
        return gis::fail(
            gis::GisError::invalid_argument("invalid_argument: simplify tolerance must be finite and non-negative"));
    }
    auto normalized = normalize_input(value, false);
    if (!normalized.ok()) return gis::fail(std::move(normalized).error());
    // A reference into `normalized`, which must therefore stay alive until the return.
    NormalizedInput& input = normalized.value();
    auto valid = vector_geometry::validate_input_or_error(input.geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    auto geographic = resolve_geographic(input, explicit_crs);
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    std::vector<geometry::Geometry> copies = dateline_normalized({&input.geometries.front(), 1}, geographic.value());
    auto simplified = simplify_topology(copies.front(), tolerance, preserve_topology);
    if (!simplified.ok()) return gis::fail(std::move(simplified).error());
    const geometry::Geometry output = geometry::canonical_output(std::move(simplified).value(), geographic.value());
    return simplify_geometry_output(input, output);
}

}  // namespace qv::geo::vector_geometry
