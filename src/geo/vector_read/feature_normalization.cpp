/*
 * Turns a GeoJSON document into a flat list of Feature objects of one shape, so that later code
 * need not test for missing members. Both normalize_features overloads enter one template, which
 * branches on the document's type string: a Feature, or each element of a collection, goes through
 * normalize_feature, while a bare geometry is wrapped on the spot. The argument's value category
 * decides whether features are copied or moved out, and the first refusal drops the list built so
 * far.
 */
#include "geo/vector_read/feature_normalization.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// A copy (or the moved object) completed.
gis::GisResult<json> normalized(json feature) {
    const json* type = json_member(feature, "type");
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "Feature") {
        return gis::fail(gis::GisError::invalid_argument("invalid_geometry: features array entries must be Feature objects"));
    }
    const json* properties = json_member(feature, "properties");
    if (properties == nullptr || !properties->is_object()) feature["properties"] = json::object();
    // feature_geometry refuses a Feature that lacks this member, so the explicit null lets a
    // feature without a shape pass it.
    if (json_member(feature, "geometry") == nullptr) feature["geometry"] = nullptr;
    return feature;
}

gis::GisError not_an_object() { return gis::GisError::invalid_argument("invalid_geometry: feature must be an object"); }

// Both forms share the walk; `Document` is `const json&` (copies) or
// `json` (moves).
template <class Document>
gis::GisResult<std::vector<json>> normalized_features(Document&& document) {
    constexpr bool kMoves = !std::is_lvalue_reference_v<Document>;
    const json* type = json_member(document, "type");
    if (type == nullptr || !type->is_string()) {
        return gis::fail(gis::GisError::invalid_argument("invalid_geometry: GeoJSON object requires a type string"));
    }
    // A reference into the document, not a copy: once a branch below has moved from the document,
    // it must not read the name again.
    const std::string& name = type->template get_ref<const std::string&>();
    std::vector<json> features;
    if (name == "Feature") {
        auto feature = normalize_feature(std::forward<Document>(document));
        if (!feature.ok()) return gis::fail(std::move(feature).error());
        features.push_back(std::move(feature).value());
        return features;
    }
    if (name == "FeatureCollection") {
        auto members = document.find("features");
        if (members == document.end() || !members->is_array()) {
            return gis::fail(gis::GisError::invalid_argument("invalid_geometry: FeatureCollection requires a features array"));
        }
        features.reserve(members->size());
        for (auto& element : *members) {
            // When moving, a refusal at the third element leaves the first two already taken out
            // of the caller's document.
            auto feature = kMoves ? normalize_feature(std::move(element)) : normalize_feature(std::as_const(element));
            if (!feature.ok()) return gis::fail(std::move(feature).error());
            features.push_back(std::move(feature).value());
        }
        return features;
    }
    // The type string is not checked against the known geometry names, so a "Point" and an unknown
    // type are wrapped alike. Members beside the coordinates, such as "crs", stay inside the
    // geometry.
    json wrapped = json::object();
    wrapped["geometry"] = std::forward<Document>(document);
    wrapped["properties"] = json::object();
    wrapped["type"] = "Feature";
    features.push_back(std::move(wrapped));
    return features;
}

}  // namespace

gis::GisResult<json> normalize_feature(const json& value) {
    if (!value.is_object()) return gis::fail(not_an_object());
    return normalized(value);
}

// The object test runs before the move, so a value that is no object is left intact; an object
// that is not a Feature has been consumed by the time it is refused.
gis::GisResult<json> normalize_feature(json&& value) {
    if (!value.is_object()) return gis::fail(not_an_object());
    return normalized(std::move(value));
}

gis::GisResult<std::vector<json>> normalize_features(const json& document) { return normalized_features(document); }

gis::GisResult<std::vector<json>> normalize_features(json&& document) { return normalized_features(std::move(document)); }

gis::GisError normalizer_refusal_as_geometry_error(gis::GisError error) {
    // Both tests matter: a "property_collision: ..." refusal is InvalidArgument too, but lacks the
    // marker and so keeps its kind.
    if (error.kind() == gis::GisError::Kind::InvalidArgument &&
        error.message().find("invalid_geometry") != std::string::npos) {
        return gis::GisError::invalid_geometry(error.message());
    }
    return error;
}

}  // namespace qv::geo::vector_read
