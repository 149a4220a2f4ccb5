// The description of one CRS that the Python inspection functions return
// as a dictionary: what was inspected, whether any CRS is known, its WKT and
// authority, and the axis order (always x then y: easting or longitude
// first).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::crs {

// Fields in the order of the dictionary form.
struct CrsInspection {
    std::string source_kind;  // "crs" for a CRS record, else the caller's text
    bool missing = false;     // neither a WKT nor an authority is known
    std::optional<std::string> wkt;
    std::optional<std::map<std::string, std::string>> authority;
    std::optional<std::string> axis_order;  // "xy"
    std::string axis_order_policy;           // "traditional_gis_xy"
    std::vector<gis::RasterWarning> warnings;
};

// Source kind "crs", never missing (a projection-only CRS shows
// neither WKT nor authority), axis order "xy", no warnings.
CrsInspection inspect_crs_spec(const CrsSpec& spec);
// What the metadata records; the axis order only with an authority (a
// WKT alone does not say it), and of its warnings only "missing_crs".
CrsInspection inspect_info_crs(const gis::RasterInfo& info, std::string_view source_kind);

}  // namespace qv::geo::crs
