/*
 * Turns parsed GeoJSON into normalised features ready to be moved, with invalid geometry reported
 * as a geometry error. A document holding a feature list is split here and each element goes
 * through the single-feature function; any other document goes whole to the reader's normaliser,
 * whose errors pass through unconverted.
 */
#include "geo/vector_reproject/reproject_normalization.hpp"

#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_read/feature_normalization.hpp"

namespace qv::geo::vector_reproject {

namespace {

using nlohmann::json;

// A collection by its "type", or, without a "type" text, by its "features".
bool is_feature_collection(const json& document) {
    if (!document.is_object()) return false;
    const auto type = document.find("type");
    // A "type" text decides alone: {"type":"Feature","features":[]} is no collection, while
    // {"type":5,"features":[]} is one through the member test below.
    if (type != document.end() && type->is_string()) return type->get_ref<const std::string&>() == "FeatureCollection";
    return document.contains("features");
}

}  // namespace

gis::GisResult<json> normalize_reproject_feature(json value) {
    auto normalized = vector_read::normalize_feature(std::move(value));
    if (!normalized.ok()) return gis::fail(vector_read::normalizer_refusal_as_geometry_error(std::move(normalized).error()));
    return normalized;
}

gis::GisResult<std::vector<json>> normalize_reproject_features(json document) {
    if (!is_feature_collection(document)) return vector_read::normalize_features(std::move(document));
    // On a FeatureCollection without the member, operator[] inserts a null, which the array test
    // then refuses.
    json& features = document["features"];
    if (!features.is_array()) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: FeatureCollection requires a features array"));
    }
    std::vector<json> out;
    out.reserve(features.size());
    for (json& feature : features) {
        auto normalized = normalize_reproject_feature(std::move(feature));
        if (!normalized.ok()) return gis::fail(std::move(normalized).error());
        out.push_back(std::move(normalized).value());
    }
    return out;
}

}  // namespace qv::geo::vector_reproject
