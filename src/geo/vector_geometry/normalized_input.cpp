/*
 * Reduces a GeoJSON geometry, Feature or FeatureCollection to one form: parsed geometries with a
 * type label, a count and optional CRS metadata. normalize_input picks the path from the "type"
 * string, or from the presence of "features" when there is no such string. Single inputs take
 * their metadata from their own top-level "info" object. Collections parse every feature first and
 * then reconcile the CRS of the collection with those of its features, so a bad geometry is
 * reported before a CRS conflict.
 */
#include "geo/vector_geometry/normalized_input.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "vector/geometry/geojson_parse.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
using vector::geometry::json_member;
namespace geometry = vector::geometry;

// Counts only direct members: a collection of two points and a nested collection gives 3, and an
// empty one gives 0. The geometry list still holds a single entry in these cases.
std::uint64_t count_of(const geometry::Geometry& g) {
    if (const auto* collection = g.get_if<geometry::GeometryCollectionGeometry>()) return collection->members.size();
    return 1;
}

// The metadata comes from the outer object, so for a Feature an "info" inside its "geometry" is
// not consulted.
NormalizedInput single(geometry::Geometry g, const json& value) {
    NormalizedInput input = bare_geometry_input(std::move(g));
    input.crs_metadata = extract_crs_metadata(value);
    return input;
}

// The CRS that a metadata object names, by the JSON reader's rule.
vector_crs::OptionalCrs json_metadata_crs(const json& metadata) {
    return vector_crs::crs_spec_from_authority_wkt(json_member(metadata, "authority"), json_member(metadata, "wkt"));
}

gis::GisResult<NormalizedInput> feature_collection(const json& value, bool allowed) {
    if (!allowed) {
        return gis::fail(gis::GisError::invalid_geometry(
            "unsupported_geometry_type: FeatureCollection is not supported for this operation"));
    }
    const json* features = json_member(value, "features");
    if (features == nullptr || !features->is_array())
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: FeatureCollection requires a features array"));
    NormalizedInput input;
    input.geometries.reserve(features->size());
    // The first feature that fails to parse fails the whole collection. An empty array succeeds
    // with no geometries and a count of 0, so callers that allow collections can't assume a first
    // geometry.
    for (const json& feature : *features) {
        auto g = to_gis_result(geometry::parse_feature_geometry(feature));
        if (!g.ok()) return gis::fail(std::move(g).error());
        input.geometries.push_back(std::move(g).value());
    }
    auto metadata = merged_feature_collection_crs(extract_crs_metadata(value), *features);
    if (!metadata.ok()) return gis::fail(std::move(metadata).error());
    input.crs_metadata = std::move(metadata).value();
    input.input_geometry_type = "FeatureCollection";
    input.input_count = features->size();
    return input;
}

}  // namespace

gis::GisResult<NormalizedInput> normalize_input(const json& value, bool allow_feature_collection) {
    if (!value.is_object()) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: geometry input must be an object"));
    if (value.empty()) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: GeoJSON object requires a type string"));
    const json* type = json_member(value, "type");
    if (type != nullptr && type->is_string()) {
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "FeatureCollection") return feature_collection(value, allow_feature_collection);
        auto g = to_gis_result(name == "Feature" ? geometry::parse_feature_geometry(value)
                                                 : geometry::parse_geometry(value));
        if (!g.ok()) return gis::fail(std::move(g).error());
        return single(std::move(g).value(), value);
    }
    // Also reached when "type" is present but not a string, so {"type": 5, "features": []} is
    // handled as a FeatureCollection.
    if (json_member(value, "features") != nullptr) return feature_collection(value, allow_feature_collection);
    return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: GeoJSON object requires a type string"));
}

NormalizedInput bare_geometry_input(geometry::Geometry geometry) {
    NormalizedInput input;
    // The label and the count must be read before the geometry is moved into the list.
    input.input_geometry_type = std::string(geometry.type_name());
    input.input_count = count_of(geometry);
    input.geometries.push_back(std::move(geometry));
    return input;
}

std::optional<json> extract_crs_metadata(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const json* info = json_member(value, "info");
    if (info == nullptr || !info->is_object()) return std::nullopt;
    const json* wkt = json_member(*info, "crs_wkt");
    const json* authority = json_member(*info, "crs_authority");
    // An explicit null counts as absent. If only one of the two is given, the metadata is still
    // built, with null for the other.
    const bool no_wkt = wkt == nullptr || wkt->is_null();
    const bool no_authority = authority == nullptr || authority->is_null();
    if (no_wkt && no_authority) return std::nullopt;
    json metadata = json::object();
    metadata["authority"] = authority != nullptr ? *authority : json(nullptr);
    metadata["source_kind"] = "vector";
    metadata["wkt"] = wkt != nullptr ? *wkt : json(nullptr);
    return metadata;
}

// The running CRS serves only to detect conflicts; what is returned is metadata JSON, the
// collection's own or else that of the first feature that has some. If only the second and third
// of three features carry metadata and they agree, the second's is returned.
gis::GisResult<std::optional<json>> merged_feature_collection_crs(const std::optional<json>& own, const json& features) {
    std::optional<geo::crs::CrsSpec> running;
    if (own) {
        auto resolved = json_metadata_crs(*own);
        if (!resolved.ok()) return gis::fail(std::move(resolved).error());
        running = std::move(resolved).value();
    }
    std::optional<json> first_feature_metadata;
    for (const json& feature : features) {
        std::optional<json> metadata = extract_crs_metadata(feature);
        if (!metadata) continue;
        auto resolved = json_metadata_crs(*metadata);
        if (!resolved.ok()) return gis::fail(std::move(resolved).error());
        // The running CRS is moved out here and refilled from the merged result below, so each
        // later feature is compared with everything merged so far.
        auto merged = vector_crs::compatible_metadata_crs(std::move(running), std::move(resolved).value(), "FeatureCollection");
        if (!merged.ok()) return gis::fail(std::move(merged).error());
        running = std::move(merged).value();
        if (!first_feature_metadata) first_feature_metadata = std::move(metadata);
    }
    // The collection's own metadata wins, but only after every feature's CRS has been merged with
    // it without an error.
    if (own) return own;
    return first_feature_metadata;
}

}  // namespace qv::geo::vector_geometry
