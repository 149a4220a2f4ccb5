/*
 * Builds a scene's vector layers and building heights from one map query. prepare_osm_scene checks
 * the box, queries, parses the payload, then runs filter_features for each layer; heights_value
 * reads only the buildings layer that this produced. Each stage returns its error at once, so a
 * scene is handed back only when all of them succeed. Warnings are gathered along the way and do
 * not stop the work.
 */
#include "geo/scene_domain/osm_scene.hpp"

#include <utility>

#include "geo/gis/affine.hpp"
#include "geo/osm_features/osm_features.hpp"
#include "geo/osm_query/query_osm_features.hpp"
#include "geo/scene_domain/building_heights.hpp"
#include "geo/vector_read/feature_normalization.hpp"

namespace qv::geo::scene_domain {

namespace {

using nlohmann::json;

// Presence alone counts: a key with the value null or "no" still passes.
bool has(const json& properties, const char* key) { return properties.contains(key); }

bool in_layer(const json& feature, OsmSceneLayer layer) {
    if (!feature.is_object()) return false;
    const auto properties = feature.find("properties");
    if (properties == feature.end() || !properties->is_object()) return false;
    switch (layer) {
        case OsmSceneLayer::Roads: return has(*properties, "highway");
        case OsmSceneLayer::Buildings: return has(*properties, "building");
        case OsmSceneLayer::Water: {
            const auto natural = properties->find("natural");
            // The type is tested first because get_ref throws when the value is not a string.
            const bool water = natural != properties->end() && natural->is_string() &&
                               natural->get_ref<const std::string&>() == "water";
            return water || has(*properties, "waterway");
        }
        case OsmSceneLayer::Context: return has(*properties, "landuse");
    }
    return false;
}

}  // namespace

// The keys mirror the tests in in_layer. A tag added only here could fetch elements that raise
// feature_count yet land in no layer.
json default_osm_scene_tags() {
    return json{{"building", true}, {"highway", true}, {"landuse", true}, {"natural", "water"}, {"waterway", true}};
}

const char* osm_scene_layer_name(OsmSceneLayer layer) {
    switch (layer) {
        case OsmSceneLayer::Roads: return "roads";
        case OsmSceneLayer::Buildings: return "buildings";
        case OsmSceneLayer::Water: return "water";
        case OsmSceneLayer::Context: return "context";
    }
    return "";
}

std::vector<json> filter_features(const std::vector<json>& features, OsmSceneLayer layer) {
    std::vector<json> out;
    for (const json& feature : features)
        if (in_layer(feature, layer)) out.push_back(feature);
    return out;
}

// Both branches of the loop push one height and one attribute, so entry i of each vector belongs
// to normalized feature i.
gis::GisResult<OsmBuildingHeights> heights_value(const json& collection) {
    auto features = vector_read::normalize_features(collection);
    if (!features.ok()) return gis::fail(std::move(features).error());
    OsmBuildingHeights out;
    // Declared outside the loop, as props is a reference that may bind to it; a feature without a
    // properties object is then judged on an empty one.
    const json no_properties = json::object();
    std::vector<gis::RasterWarning> warnings;
    for (const json& feature : features.value()) {
        const auto properties = feature.find("properties");
        const json& props = properties != feature.end() && properties->is_object() ? *properties : no_properties;
        auto height = height_from_properties(props, kDefaultBuildingHeightM, kDefaultLevelHeightM);
        if (height.ok()) {
            out.heights_m.push_back(height.value().height_m);
            out.attributes.push_back(std::move(height.value().attribute));
            continue;
        }
        // The same warnings as extract_building_heights gives for the same
        // building: a default height is never handed out silently.
        warnings.emplace_back("invalid_height", height.error().message(), "height");
        warnings.emplace_back("height_fallback", "height_fallback: using default building height", "height");
        out.heights_m.push_back(kDefaultBuildingHeightM);
        out.attributes.push_back("default");
    }
    out.warnings = osm_features::warnings_to_json(warnings);
    return out;
}

gis::GisResult<OsmScene> prepare_osm_scene(const OsmSceneRequest& request) {
    QV_TRY(gis::affine::validate_bounds_tuple(request.aoi, true));
    // The default tags name alternatives (a road or a building or water ...);
    // a caller's tags keep their meaning of conditions all met at once.
    const json tags = request.tags ? *request.tags : default_osm_scene_tags();
    // The choice follows whether tags were given, not what they hold: passing the default set
    // explicitly asks for elements that meet all five conditions.
    const osm_query::OverpassConditions conditions = request.tags ? osm_query::OverpassConditions::All : osm_query::OverpassConditions::Any;
    auto queried = osm_query::query_osm_features_value(request.aoi, tags, request.cache, request.endpoint,
                                                       request.timeout_seconds, conditions);
    if (!queried.ok()) return gis::fail(std::move(queried).error());
    json& result = queried.value();
    const auto payload = result.is_object() ? result.find("osm_json") : result.end();
    if (!result.is_object() || payload == result.end())
        return gis::fail(gis::GisError::invalid_argument("malformed_payload: query_osm_features returned no osm_json"));
    auto parsed = osm_features::parse_osm_features_value(*payload, std::nullopt);
    if (!parsed.ok()) return gis::fail(std::move(parsed).error());

    OsmScene scene;
    scene.osm = std::move(parsed).value();
    std::vector<json> features;
    if (const auto found = scene.osm.find("features"); found != scene.osm.end() && found->is_array())
        features = found->get<std::vector<json>>();
    // Taken before sorting, so the layer sizes need not add up to it: a feature with both building
    // and landuse counts once here but sits in two layers.
    scene.feature_count = features.size();
    for (std::size_t i = 0; i < kOsmSceneLayers.size(); ++i)
        scene.layers[i] = ContextLayer{feature_collection(filter_features(features, kOsmSceneLayers[i]))};
    // The cast works as an index because kOsmSceneLayers lists the enumerators in their declared
    // order; reordering one alone would send another layer to heights_value.
    auto heights = heights_value(scene.layers[static_cast<std::size_t>(OsmSceneLayer::Buildings)].value);
    if (!heights.ok()) return gis::fail(std::move(heights).error());
    scene.building_heights = std::move(heights).value();
    if (const auto remote = result.find("remote"); remote != result.end()) scene.remote = std::move(*remote);
    // Assignment replaces the whole array, so it has to precede the loop that appends the height
    // warnings.
    if (const auto warned = scene.osm.find("warnings"); warned != scene.osm.end() && warned->is_array())
        scene.warnings = *warned;
    for (const json& warning : scene.building_heights.warnings) scene.warnings.push_back(warning);
    return scene;
}

}  // namespace qv::geo::scene_domain
