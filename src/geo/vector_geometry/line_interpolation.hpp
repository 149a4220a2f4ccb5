// Points along lines: the lines of a LineString or MultiLineString walked
// in order as one path (gaps between lines do not count), planar in a
// projected CRS and geodesic on WGS 84 for longitude/latitude.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// Views of a geometry's lines, in order; valid while the geometry is.
using LineViews = std::vector<std::span<const vector::geometry::Coord>>;

// A LineString's positions, or a MultiLineString's lines. Empty fails
// ("empty_geometry: geometry is empty"); every other kind fails with
// "unsupported_geometry_type: interpolate_line requires LineString or
// MultiLineString, got {kind}".
gis::GisResult<LineViews> lines_for_interpolation(const vector::geometry::Geometry& geometry);

// The sum of the lines' lengths, planar or geodesic.
double total_line_length(std::span<const std::span<const vector::geometry::Coord>> lines, bool geographic);

// The distance to walk. A normalized distance is a fraction of `total`
// (above 1 fails); a plain one may pass `total` by 1e-12 of rounding and is
// then held at `total`. The caller has already refused negative and
// non-finite distances.
gis::GisResult<double> normalized_target_distance(bool normalized, double distance, double total);

// The point `target` along the lines: the first position for a target of
// about 0, the last for one of about the total length, else the point on
// the segment that target falls in (segments of length at most 1e-12 are
// passed over). No position at all fails ("empty_geometry: geometry is
// empty").
gis::GisResult<vector::geometry::Coord> interpolate_lines(std::span<const std::span<const vector::geometry::Coord>> lines,
                                                          bool geographic, double target);

// The point half way along the lines; lines of no length fail
// ("invalid_geometry: line length must be positive").
gis::GisResult<vector::geometry::Coord> representative_for_lines(
    std::span<const std::span<const vector::geometry::Coord>> lines, bool geographic);

// The structural check of one geometry as an error: its reason (led by its
// own code), or "invalid_geometry: invalid geometry" when it gives none.
gis::GisResult<void> require_valid_geometry(const vector::geometry::Geometry& geometry);

// The result of interpolate_line: {"distance" (as given), "geometry" (a
// Point), "normalized", "operation"}. FeatureCollections are refused.
gis::GisResult<nlohmann::json> interpolate_line_value(const nlohmann::json& value, double distance, bool normalized,
                                                      const std::optional<geo::crs::CrsSpec>& explicit_crs);

}  // namespace qv::geo::vector_geometry
