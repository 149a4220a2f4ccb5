// The vector layers of a scene from map features: one query for the box
// (or the caller's cached payload), the parsed features sorted into roads,
// buildings, water and context, and a height for every building.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/scene_domain/context_layers.hpp"

namespace qv::geo::scene_domain {

// {"building": true, "highway": true, "landuse": true, "natural": "water",
// "waterway": true}: an element with any one of them is wanted.
nlohmann::json default_osm_scene_tags();

enum class OsmSceneLayer { Roads, Buildings, Water, Context };
inline constexpr std::array<OsmSceneLayer, 4> kOsmSceneLayers{OsmSceneLayer::Roads, OsmSceneLayer::Buildings,
                                                              OsmSceneLayer::Water, OsmSceneLayer::Context};
// "roads", "buildings", "water", "context".
const char* osm_scene_layer_name(OsmSceneLayer layer);

// Copies of the features whose "properties" (an object) put them in the
// layer: "highway", "building", "natural" = "water" or "waterway", "landuse"
// members. A feature may be in several layers or none.
std::vector<nlohmann::json> filter_features(const std::vector<nlohmann::json>& features, OsmSceneLayer layer);

struct OsmBuildingHeights {
    std::vector<double> heights_m;
    std::vector<std::string> attributes;
    // {"code", "field", "message"} records: "invalid_height" then
    // "height_fallback" for each building whose height is invalid.
    nlohmann::json warnings = nlohmann::json::array();
};

// Heights by height_from_properties with 10 m and 3 m a level; an invalid
// one gives 10 m, "default" and its two warnings. Normalisation's refusal
// is the result.
gis::GisResult<OsmBuildingHeights> heights_value(const nlohmann::json& collection);

struct OsmSceneRequest {
    gis::Bounds aoi;
    std::optional<nlohmann::json> tags;  // none: the default tags, any of which an element may carry
    std::optional<nlohmann::json> cache;
    std::optional<std::string> endpoint;
    std::optional<double> timeout_seconds;
};

struct OsmScene {
    // In the order of kOsmSceneLayers, each a feature collection.
    std::array<ContextLayer, 4> layers;
    OsmBuildingHeights building_heights;
    nlohmann::json osm;                   // the parsed document
    std::optional<nlohmann::json> remote;  // the query's record of the fetch
    std::size_t feature_count = 0;
    // The parsed document's warnings, then those of the building heights.
    nlohmann::json warnings = nlohmann::json::array();
};

// Bounds finite with top above bottom (left and right not compared: a box
// may cross the antimeridian), then the query and the parse, whose errors
// pass unchanged; a query result without "osm_json" is InvalidArgument
// "malformed_payload: query_osm_features returned no osm_json". Blocks for
// the download; touches nothing but the caller's cache folder.
gis::GisResult<OsmScene> prepare_osm_scene(const OsmSceneRequest& request);

}  // namespace qv::geo::scene_domain
