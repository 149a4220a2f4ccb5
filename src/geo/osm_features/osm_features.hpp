// An Overpass JSON payload as a GeoJSON FeatureCollection in longitude and
// latitude: tagged nodes become points, tagged ways lines or single-ring
// polygons, relations are only counted. Elements that cannot become a
// feature are counted and warned about rather than failing the call; only a
// payload without elements, a node without a valid id, lat or lon, and a
// wanted way without its node list are errors. No OpenStreetMap id reaches
// the output.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::osm_features {

// {"bounds" ([min lon, min lat, max lon, max lat], null without features),
// "crs", "features", "skipped" (the "incomplete_way" and
// "unsupported_relation" counters that counted something), "type",
// "warnings"}. `filter` as tags_match reads it.
gis::GisResult<nlohmann::json> parse_osm_features_value(const nlohmann::json& payload,
                                                        const std::optional<nlohmann::json>& filter);

// True when the filter is missing, not an object or empty; otherwise every
// filter key must be among `tags`, and a filter value that is a string asks
// for that exact string value (any other filter value only for the key).
bool tags_match(const nlohmann::json& tags, const std::optional<nlohmann::json>& filter);

// {"geometry", "properties", "type": "Feature"}.
nlohmann::json feature(nlohmann::json properties, nlohmann::json geometry);

// The counter `name` of `counters` plus one; a missing counter, or one that
// holds anything but a non-negative integer, becomes 1.
void increment(nlohmann::json& counters, std::string_view name);

// One {"code", "field" (null when none), "message"} per warning, in order:
// the same form every geospatial result gives its warnings.
nlohmann::json warnings_to_json(const std::vector<gis::RasterWarning>& warnings);

}  // namespace qv::geo::osm_features
