// The checks WKT texts pass before the CRS layer keeps them. The engine
// reads no WKT grammar: a text is recognised by its leading CRS keyword,
// checked for balanced square brackets, and (where a CRS must be one the
// engine can compute) for naming the WGS 84 datum. Every scan is a single
// pass over the text, however deeply its brackets nest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// What the leading keyword says a WKT is.
enum class WktKind : std::uint8_t { Geographic, Projected, NotWkt };

// After leading white space, ASCII case ignored: "GEOGCRS[" or "GEOGCS["
// is geographic, "PROJCRS[" or "PROJCS[" projected.
WktKind wkt_kind(std::string_view text);

// The checks of the GeoTIFF tag reader, which keeps any well-formed CRS WKT.
namespace raster_tags {

bool looks_like_wkt(std::string_view text);

// The text trimmed of white space, or InvalidCrs: "CRS WKT must start with
// a supported WKT CRS token" when it does not look like WKT, "CRS WKT has
// unbalanced brackets" when "]" ever closes more than was opened or the
// count does not end at zero.
gis::GisResult<std::string> validate_wkt_literal(std::string_view text);

}  // namespace raster_tags

// The check of every WKT a caller hands in as a CRS (and of the writer):
// the engine computes WGS 84 only.
namespace raster_write {

// raster_tags::validate_wkt_literal, then the upper-cased text must hold
// "WGS 84" or "WGS_1984" and "DATUM[" or "ENSEMBLE[", else InvalidCrs "only
// WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS".
// Returns the trimmed text in its own letter case.
gis::GisResult<std::string> validate_wkt_literal(std::string_view text);

}  // namespace raster_write

// Whether a WKT stands for geographic WGS 84 (EPSG:4326): a geographic
// keyword and a text naming "WGS 84". A projected WGS 84 WKT does not: its
// coordinates are metres of some projection the engine cannot identify,
// and reading them as degrees would be silently wrong.
bool wkt_is_geographic_wgs84(std::string_view text);

}  // namespace qv::geo::crs
