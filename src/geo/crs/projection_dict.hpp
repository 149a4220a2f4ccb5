// Custom projections described by a dictionary of a method and its
// parameters, as Python callers write them ({"method": "tmerc", "a": ...}).
// The method names and the parameters each one reads live here; the caller
// reads the values in the given order, so the first missing one is the one
// reported.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/projection/projection_definition.hpp"

namespace qv::geo::crs {

struct ProjectionMethod {
    projection::ProjectionKind kind;
    // The dictionary keys the method reads, in reading order ("a", "inv_f",
    // "lat0", ...); empty for Web Mercator, whose parameters are fixed.
    std::span<const std::string_view> keys;
};

// By exact text: a short name ("tmerc") or the EPSG method code in decimal
// ("9807"). Any other text is InvalidCrs 'unsupported projection method
// "TMERC"'.
gis::GisResult<ProjectionMethod> projection_method(std::string_view text);

// InvalidCrs "projection CRS requires inv_f".
gis::GisError missing_projection_parameter(std::string_view key);

// The CRS holding the method's projection, from one value per key
// in the method's order; the flattening is 1 / inv_f (an infinite inv_f is a
// sphere). The ellipsoid is checked here, since no formula can say what a
// negative axis means: InvalidCrs "invalid ellipsoid: a must be positive and
// finite, got -1" or "invalid ellipsoid: inv_f must be greater than 1, or
// infinite for a sphere, got 1" (an inv_f of 1 or less is no flattening of
// an ellipsoid). The other values are the projections' to check.
gis::GisResult<CrsSpec> projection_spec(const ProjectionMethod& method, std::span<const double> values);

}  // namespace qv::geo::crs
