/*
 * Resolves the source of a dissolve, either a path or a GeoJSON-like document, into features, one
 * optional CRS, warnings and layer metadata. A path goes through read_vector and the metadata
 * record. A document is normalised, its features' missing properties are restored to missing, and
 * the CRSs found at its different levels are merged. Having no CRS is no error on either route but
 * adds a missing_crs warning.
 */
#include "geo/vector_dissolve/dissolve_source.hpp"

#include <string>
#include <utility>
#include <vector>

#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_info/warning_once.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/geojson_crs.hpp"
#include "geo/vector_read/info_members.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_dissolve {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

void add_missing_crs(std::vector<gis::RasterWarning>& warnings) {
    // The list may already hold this code, read from the file or carried over by the document,
    // hence warning_once and not a plain append.
    vector_info::warning_once(warnings, "missing_crs", "vector source has no CRS metadata", "crs_wkt");
}

gis::GisResult<DissolveSourceData> resolve_path(const std::string& path) {
    auto read = vector_read::read_vector(path);
    if (!read.ok()) return gis::fail(std::move(read).error());
    // A reference into `read`, so the moves below take its parts without copying; `read` is not
    // used afterwards.
    vector_read::VectorReadResult& result = read.value();
    auto crs = vector_crs::crs_spec_from_vector_crs_fields(result.info);
    if (!crs.ok()) return gis::fail(std::move(crs).error());
    DissolveSourceData data;
    data.crs = std::move(crs).value();
    data.features = std::move(result.features);
    data.warnings = std::move(result.warnings);
    if (!data.crs) add_missing_crs(data.warnings);
    data.path = std::move(result.info.path);
    data.driver = std::move(result.info.driver);
    data.layer_name = std::move(result.info.layer_name);
    data.layer_count = result.info.layer_count;
    return data;
}

// Accepts an object without a fitting "type" as long as it has a "features" member, whose content
// is not looked at here. A plain Feature is therefore refused.
bool is_collection_document(const json& document) {
    const json* type = json_member(document, "type");
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "FeatureCollection") return true;
    return json_member(document, "features") != nullptr;
}

// Normalisation gives every feature a properties object, but grouping by
// fields must refuse a feature that came without one rather than report its
// fields missing: a feature whose own "properties" is no object loses the
// member again. A bare geometry wrapped into a feature has empty properties.
// Which features have their own is noted before normalisation, which may
// move the features out of the document.
std::vector<bool> own_properties(const json& document) {
    const json* type = json_member(document, "type");
    // An empty result is enough here, since drop_filled_properties returns on the same condition
    // before it touches the vector.
    if (type == nullptr || !type->is_string()) return {};
    const std::string& name = type->get_ref<const std::string&>();
    const auto own = [](const json& original) {
        const json* properties = json_member(original, "properties");
        return properties != nullptr && properties->is_object();
    };
    std::vector<bool> out;
    if (name == "Feature") {
        // A Feature always gives exactly one entry, which the call to front() in
        // drop_filled_properties relies on.
        out.push_back(own(document));
    } else if (name == "FeatureCollection") {
        const json* originals = json_member(document, "features");
        if (originals != nullptr && originals->is_array())
            for (const json& original : *originals) out.push_back(own(original));
    }
    return out;
}

void drop_filled_properties(const json& document, const std::vector<bool>& own, std::vector<json>& features) {
    const json* type = json_member(document, "type");
    if (type == nullptr || !type->is_string()) return;
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "Feature" && features.size() == 1) {
        if (!own.front()) features.front().erase("properties");
    } else if (name == "FeatureCollection") {
        // Entries are matched by position: with own = {true, false} the second feature loses
        // "properties" and the first keeps them. Checking both sizes keeps the index in range,
        // also when "features" was no array and `own` is empty.
        for (std::size_t i = 0; i < features.size() && i < own.size(); ++i)
            if (!own[i]) features[i].erase("properties");
    }
}

// A collection's features move out of the document (the rest of it stays
// and is read below), so the call holds one copy of a large layer, not two.
gis::GisResult<DissolveSourceData> resolve_document(json& document) {
    DissolveSourceData data;
    // Must run before normalize_features, as the originals may be gone from the document
    // afterwards.
    const std::vector<bool> own = own_properties(document);
    const json* type = json_member(document, "type");
    const bool collection = type != nullptr && type->is_string() &&
                            type->get_ref<const std::string&>() == "FeatureCollection";
    // std::move and std::as_const choose between the overloads: a collection may be emptied of its
    // features, any other document is left as it is. After this, read only the other members of
    // `document`, never "features".
    auto features = collection ? vector_read::normalize_features(std::move(document))
                               : vector_read::normalize_features(std::as_const(document));
    if (!features.ok()) return gis::fail(vector_read::normalizer_refusal_as_geometry_error(std::move(features).error()));
    data.features = std::move(features).value();
    // Has to precede grouping, which tells a feature without properties from one that merely lacks
    // a field.
    drop_filled_properties(document, own, data.features);

    const json* info = json_member(document, "info");
    std::optional<geo::crs::CrsSpec> metadata_crs;
    if (info != nullptr) {
        auto crs = vector_crs::crs_spec_from_authority_wkt(json_member(*info, "crs_authority"), json_member(*info, "crs_wkt"));
        if (!crs.ok()) return gis::fail(std::move(crs).error());
        metadata_crs = std::move(crs).value();
    }
    auto document_crs = vector_read::geojson_crs(document);
    if (!document_crs.ok()) return gis::fail(std::move(document_crs).error());
    // The order sets precedence among equivalent CRSs: the info record's is kept over the
    // document's own, and either over those of the features. A CRS that differs from the one held
    // so far fails the call.
    auto merged = vector_crs::compatible_metadata_crs(std::move(metadata_crs), std::move(document_crs).value(), "source");
    if (!merged.ok()) return gis::fail(std::move(merged).error());
    // Reads the normalised features, since those in the document may have been moved out.
    auto crs = vector_crs::merge_feature_level_crs(data.features, std::move(merged).value());
    if (!crs.ok()) return gis::fail(std::move(crs).error());
    data.crs = std::move(crs).value();

    data.warnings = dissolve_metadata_warnings(document, info);
    // Decided after all levels are merged, so a CRS found only on a feature is enough to avoid
    // this addition.
    if (!data.crs) add_missing_crs(data.warnings);

    // An "info" that is no object counts as no record for the four fields below; path then becomes
    // empty and driver "GeoJSON".
    const json* fields = info != nullptr && info->is_object() ? info : nullptr;
    data.path = vector_read::info_member_text(fields, "path").value_or("");
    data.driver = vector_read::info_member_text(fields, "driver").value_or("GeoJSON");
    data.layer_name = vector_read::info_member_text(fields, "layer_name");
    data.layer_count = vector_read::info_layer_count(fields);
    return data;
}

}  // namespace

// Taken by value because resolve_document may move the features out of it; a caller that moves its
// document in avoids a copy of the layer.
gis::GisResult<DissolveSourceData> resolve_dissolve_source(json source) {
    // Any string is read as a path, so GeoJSON text passed as a string is not parsed here.
    if (source.is_string()) return resolve_path(source.get_ref<const std::string&>());
    if (!source.is_object()) {
        return gis::fail(gis::GisError::invalid_geometry(
            "invalid_geometry: dissolve_vector source must be a path or FeatureCollection"));
    }
    if (!is_collection_document(source)) {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: dissolve_vector source must be a FeatureCollection"));
    }
    return resolve_document(source);
}

// Of the warnings a document carries, only missing_crs survives, and at most once; the others are
// dropped. An absent or non-array member gives an empty list.
std::vector<gis::RasterWarning> dissolve_metadata_warnings(const json& document, const json* info) {
    const json* carried = json_member(document, "warnings");
    // A top-level member, whatever it holds, hides the record's.
    if (carried == nullptr && info != nullptr) carried = json_member(*info, "warnings");
    std::vector<gis::RasterWarning> warnings;
    if (carried == nullptr || !carried->is_array()) return warnings;
    for (const json& entry : *carried) {
        const json* code = json_member(entry, "code");
        if (code != nullptr && code->is_string() && code->get_ref<const std::string&>() == "missing_crs") {
            // Rebuilt with the fixed text, so the message and field of the carried entry do not
            // matter.
            warnings.emplace_back("missing_crs", "vector source has no CRS metadata", "crs_wkt");
            break;
        }
    }
    return warnings;
}

}  // namespace qv::geo::vector_dissolve
