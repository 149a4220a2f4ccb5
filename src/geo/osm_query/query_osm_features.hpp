// Map features of a rectangle from a caller-named endpoint, or from a
// payload the caller already holds. There is no built-in address: without a
// cached payload and without an endpoint the call fails. Blocks its thread
// for the download; holds no lock and keeps nothing between calls (but the
// disk cache the caller names).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/osm_query/overpass_query.hpp"

namespace qv::geo::osm_query {

// {"bounds", "osm_json", "query", "remote", "warnings"}. `cache` may hold
// "osm_json" (JSON text or a decoded value, used as it is and nothing
// downloaded) and "cache_dir" (a str: the download's disk cache). A
// download's answer must be an object with an "elements" array.
// `conditions` says whether an element must carry every tag condition or
// any one of them.
gis::GisResult<nlohmann::json> query_osm_features_value(const gis::Bounds& aoi, const nlohmann::json& tags,
                                                        const std::optional<nlohmann::json>& cache,
                                                        const std::optional<std::string>& endpoint,
                                                        std::optional<double> timeout_seconds,
                                                        OverpassConditions conditions = OverpassConditions::All);

}  // namespace qv::geo::osm_query
