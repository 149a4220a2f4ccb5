// simplify_geometry: one GeoJSON line or polygon geometry (or a Feature of
// one) with fewer positions within a tolerance in its coordinate units,
// with the CRS deciding the antimeridian handling, returned with its
// operation record.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// {"geometry", "operation"}. The tolerance must be finite and not negative
// (either zero passes), checked before the geometry is read; then the
// input is normalised (no FeatureCollection), validated and its CRS
// classified, and only then is its type checked.
// Without preserve_topology, rings are simplified as closed lines (see
// simplify_topology).
gis::GisResult<nlohmann::json> simplify_geometry_value(const nlohmann::json& geometry, double tolerance,
                                                       const std::optional<geo::crs::CrsSpec>& explicit_crs,
                                                       bool preserve_topology = true);

// The result object of an output, named "simplify_geometry": changed when
// the output differs from the input's first geometry (or its type does).
gis::GisResult<nlohmann::json> simplify_geometry_output(const NormalizedInput& input,
                                                        const vector::geometry::Geometry& output);

}  // namespace qv::geo::vector_geometry
