// The source of a dissolve, resolved once before any feature is looked at:
// a local GeoJSON file, a FeatureCollection document, or the result of an
// earlier vector operation (a document that also carries "info" and
// "warnings"). The CRS comes from every place the source may record one,
// and the places must agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_dissolve {

struct DissolveSourceData {
    std::vector<nlohmann::json> features;  // normalised, in source order
    std::string path;                      // empty when the source names none
    std::string driver = "GeoJSON";
    std::optional<std::string> layer_name;
    std::optional<geo::crs::CrsSpec> crs;
    // What the source carries forward: the read's warnings for a file, at
    // most a "missing_crs" for a document; "missing_crs" whenever there is
    // no CRS.
    std::vector<gis::RasterWarning> warnings;
    std::uint32_t layer_count = 1;
};

// A string is a path, read whole (its errors unchanged), with the CRS of
// the read's record. An object whose "type" is "FeatureCollection", or
// that has "features", is a document: its features normalised (an argument
// refusal naming invalid geometry becomes InvalidGeometry; a feature whose
// own "properties" is no object stays without the member), its CRS that of
// its "info" member's "crs_authority"/"crs_wkt", its "crs" member and its
// features' "info" members, merged under the label "source"; path, driver,
// layer name and layer count from "info" when it holds them. Other objects:
// InvalidGeometry "invalid_geometry: dissolve_vector source must be a
// FeatureCollection"; other values: "... must be a path or
// FeatureCollection".
gis::GisResult<DissolveSourceData> resolve_dissolve_source(nlohmann::json source);

// A "missing_crs" warning carried over from an earlier result: when the
// document's top-level "warnings" array (or, without that member, the
// "warnings" array of `info` when it is an object) holds an object whose
// "code" is "missing_crs", the one warning ("missing_crs", "vector source
// has no CRS metadata", field "crs_wkt"), whatever that entry's own message;
// otherwise none. Other carried warnings describe the earlier operation, not
// this one, and are dropped.
std::vector<gis::RasterWarning> dissolve_metadata_warnings(const nlohmann::json& document, const nlohmann::json* info);

}  // namespace qv::geo::vector_dissolve
