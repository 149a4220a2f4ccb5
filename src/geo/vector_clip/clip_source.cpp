/*
 * Reduces the accepted forms of a vector source to one ClipSourceData. resolve_clip_source sends a
 * string to file_source, which relies on read_vector for features and metadata, and an object to
 * collection_source, which normalises the features itself and merges the CRS statements found at
 * document and feature level. Both paths refuse a source without a CRS, so later steps can use the
 * crs field without checking. The first failure ends the call, and no partly filled record is
 * returned.
 */
#include "geo/vector_clip/clip_source.hpp"

#include <utility>

#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/info_members.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "geo/vector_reproject/reproject_normalization.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

gis::GisError no_crs() { return gis::GisError::missing_crs("missing_crs: vector source has no CRS metadata"); }

gis::GisResult<ClipSourceData> file_source(const std::string& path) {
    auto read = vector_read::read_vector(path);
    if (!read.ok()) return gis::fail(std::move(read).error());
    vector_read::VectorReadResult& result = read.value();
    // The CRS is worked out while the info record is still whole; the return below moves its
    // strings away.
    auto spec = vector_crs::crs_spec_from_vector_crs_fields(result.info);
    if (!spec.ok()) return gis::fail(std::move(spec).error());
    if (!spec.value()) return gis::fail(no_crs());
    // The initialisers are positional, so they must follow the member order of ClipSourceData; a
    // new member placed in the middle would shift them.
    return ClipSourceData{std::move(*spec.value()), std::move(result.features), std::move(result.info.path),
                          std::move(result.info.driver), std::move(result.info.layer_name),
                          result.info.layer_count};
}

// Either sign is enough. An object typed "FeatureCollection" without "features" passes here and is
// refused by collection_features, with the message about the missing array.
bool accepted_collection(const json& value) {
    const json* type = json_member(value, "type");
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "FeatureCollection") {
        return true;
    }
    return json_member(value, "features") != nullptr;
}

// The "features" array whatever the object's "type" says: an object
// accepted for having "features" is read as the collection it holds, not
// as one feature wrapping the whole document.
gis::GisResult<std::vector<json>> collection_features(const json& value) {
    const json* members = json_member(value, "features");
    if (members == nullptr || !members->is_array()) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: FeatureCollection requires a features array"));
    }
    std::vector<json> features;
    features.reserve(members->size());
    for (const json& element : *members) {
        // One element that cannot be normalised refuses the whole source; none is skipped, so the
        // output keeps the length and order of the array.
        auto feature = vector_reproject::normalize_reproject_feature(element);
        if (!feature.ok()) return gis::fail(std::move(feature).error());
        features.push_back(std::move(feature).value());
    }
    return features;
}

// An "info" member that is a non-empty object names its CRS through
// "crs_authority" and "crs_wkt"; any other form names none, but is still
// checked like an empty record.
vector_crs::OptionalCrs info_crs(const json* info) {
    // No record at all is not an error: the CRS may still come from the "crs" member or from the
    // features.
    if (info == nullptr) return std::optional<geo::crs::CrsSpec>();
    if (info->is_object() && !info->empty()) {
        return vector_crs::crs_spec_from_authority_wkt(json_member(*info, "crs_authority"), json_member(*info, "crs_wkt"));
    }
    return vector_crs::crs_spec_from_authority_wkt(nullptr, nullptr);
}

gis::GisResult<ClipSourceData> collection_source(const json& value) {
    auto features = collection_features(value);
    if (!features.ok()) return gis::fail(std::move(features).error());
    const json* info = json_member(value, "info");
    auto recorded = info_crs(info);
    if (!recorded.ok()) return gis::fail(std::move(recorded).error());
    auto declared = vector_read::geojson_crs(value);
    if (!declared.ok()) return gis::fail(std::move(declared).error());
    // The two document-level statements are merged first, and the result is then merged with what
    // the features record, so a conflict within the document is reported before one involving a
    // feature.
    auto document = vector_crs::compatible_metadata_crs(std::move(recorded).value(), std::move(declared).value(), "source");
    if (!document.ok()) return gis::fail(std::move(document).error());
    // Needs the normalised features in place, so it has to come before they are moved into the
    // source below.
    auto merged = vector_crs::merge_feature_level_crs(features.value(), std::move(document).value());
    if (!merged.ok()) return gis::fail(std::move(merged).error());
    if (!merged.value()) return gis::fail(no_crs());

    // Starts with the values for an unknown origin; the lines below replace them with what the
    // "info" record states. info may be null here and is passed on as it is.
    ClipSourceData source{std::move(*merged.value()), std::move(features).value(), {}, default_driver_name(), {}, 1};
    source.path = vector_read::info_member_text(info, "path").value_or("");
    source.driver = vector_read::info_member_text(info, "driver").value_or(default_driver_name());
    source.layer_name = vector_read::info_member_text(info, "layer_name");
    source.layer_count = vector_read::info_layer_count(info);
    return source;
}

}  // namespace

std::string default_driver_name() { return "GeoJSON"; }

gis::GisResult<ClipSourceData> resolve_clip_source(const json& value) {
    // A string is taken as a path and is not examined for GeoJSON text.
    if (value.is_string()) return file_source(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (!accepted_collection(value)) {
            return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: clip_vector source must be a FeatureCollection"));
        }
        return collection_source(value);
    }
    return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: clip_vector source must be a path or FeatureCollection"));
}

}  // namespace qv::geo::vector_clip
