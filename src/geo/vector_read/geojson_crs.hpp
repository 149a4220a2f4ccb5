// The CRS a GeoJSON document names in its legacy "crs" member:
// {"crs": {"type": "name", "properties": {"name": ...}}}. Only EPSG names
// (plain codes, OGC URNs and web identifiers) and the two OGC names of
// longitude-latitude WGS 84 are understood; any other name is an error, not
// a silent fallback.
#pragma once

#include <nlohmann/json.hpp>

#include "geo/vector_crs/vector_crs.hpp"

namespace qv::geo::vector_read {

// No CRS (and no error) when the document has no object "crs" with an
// object "properties" holding a string "name", or when the name is blank.
// After trimming: a name beginning "EPSG:" in any letter case is parsed
// whole; "urn:ogc:def:crs:OGC:1.3:CRS84" and "OGC:CRS84" are EPSG:4326 (the
// same longitude-first axes); otherwise the last "EPSG::", "EPSG/0/" or
// "EPSG/" (tried in this order, case-sensitive) followed only by digits
// gives "EPSG:" and those digits. Parse refusals are InvalidCrs
// "invalid_crs: ..." (parse_vector_crs_spec); a name of no such form is
// InvalidCrs "invalid_crs: unsupported GeoJSON CRS name {name}", quoted.
vector_crs::OptionalCrs geojson_crs(const nlohmann::json& document);

}  // namespace qv::geo::vector_read
