// Whether a geometry operation treats its coordinates as WGS 84 longitude
// and latitude or as planar coordinates of a projected CRS. The CRS is never
// guessed from coordinate ranges: it comes from the operation's crs=
// argument, the input's CRS metadata, or both when they agree, and it must
// be in a small built-in table. The working copies of an operation's
// geometries are made continuous across the antimeridian when geographic.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// True for EPSG:4326, false for the curated projected codes and for any
// custom projection; InvalidCrs naming `operation` for everything else
// (no EPSG code, another geographic CRS, a geocentric one, or a code
// outside the table).
gis::GisResult<bool> classify_crs(const geo::crs::CrsSpec& spec, std::string_view operation);

// The refusal a geometry operation gives a CRS text the CRS parser could
// not read: for "EPSG:<code>" outside the classification table the
// classification's own refusal of that code, for anything else the
// parser's refusal.
gis::GisError unparsed_crs_refusal(std::string_view text, std::string_view operation, gis::GisError parser_refusal);

// The CRS of the input's metadata and the explicit one merged (equivalent
// ones give the explicit one, different ones are a mismatch), neither is
// MissingCrs, then classified for "geometry operations". An input without
// CRS metadata takes the explicit CRS as its metadata, so that the result's
// record names the CRS it was computed in.
gis::GisResult<bool> resolve_geographic(NormalizedInput& input, const std::optional<geo::crs::CrsSpec>& explicit_crs);

// Copies of the geometries, in order; when geographic each is unwrapped
// across the antimeridian on its own.
std::vector<vector::geometry::Geometry> dateline_normalized(std::span<const vector::geometry::Geometry> geometries,
                                                            bool geographic);

}  // namespace qv::geo::vector_geometry
