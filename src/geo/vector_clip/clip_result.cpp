/*
 * Assembles the FeatureCollection documents returned by clip and intersect. Both public builders
 * describe their input in a ResultParts and pass it to result_document, which derives the metadata
 * record from the output features through clip_vector_info and adds the operation record. Path,
 * driver, layer and CRS come from the source, whereas type, count, schema and bounds are computed
 * afresh, so they describe what was produced and not what was read.
 */
#include "geo/vector_clip/clip_result.hpp"

#include <string>
#include <utility>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;

// What differs between the two operations; everything else in the document is derived from the
// source and the output features.
struct ResultParts {
    std::string name;
    std::string input_geometry_type;
    std::uint64_t input_count = 0;
    bool changed = false;
};

json result_document(const ClipSourceData& source, std::vector<json> features, std::vector<gis::RasterWarning> warnings,
                     ResultParts parts) {
    // Must run before the features are moved into the document, since type, schema and bounds are
    // computed from them; the output count below depends on the same order.
    const vector_info::VectorInfo info = clip_vector_info(source, features, warnings);
    vector_geometry::OperationRecord record;
    record.name = std::move(parts.name);
    record.input_geometry_type = std::move(parts.input_geometry_type);
    // Taken from the metadata record, so the two records cannot disagree on the output type.
    record.output_geometry_type = info.geometry_type;
    record.input_count = parts.input_count;
    record.output_count = features.size();
    record.changed = parts.changed;
    record.crs = vector_crs::crs_json(source.crs);
    record.warnings = warnings;

    json out = json::object();
    out["features"] = json(std::move(features));
    out["info"] = vector_info::vector_info_json(info);
    out["operation"] = vector_geometry::operation_value(std::move(record));
    out["type"] = "FeatureCollection";
    out["warnings"] = vector_geometry::warnings_json(warnings);
    return out;
}

}  // namespace

vector_info::VectorInfo clip_vector_info(const ClipSourceData& source, const std::vector<json>& features,
                                         std::vector<gis::RasterWarning> warnings) {
    vector_info::VectorInfo info;
    info.path = source.path;
    info.driver = source.driver;
    info.layer_name = source.layer_name;
    info.layer_count = source.layer_count;
    info.geometry_type = vector_summary::geometry_type_for_features(features);
    info.feature_count = features.size();
    info.schema = vector_read::infer_schema(features);
    info.crs_wkt = source.crs.wkt;
    info.crs_authority = geo::crs::authority_map(source.crs);
    info.bounds = vector_read::bounds_for_features(features);
    // Depends on the bounds and not on the CRS: an output without bounds, such as an empty one, is
    // marked not georeferenced although its CRS is still recorded.
    info.is_georeferenced = info.bounds.has_value();
    info.warnings = std::move(warnings);
    return info;
}

json clip_result_value(const ClipSourceData& source, std::vector<json> features, std::vector<gis::RasterWarning> warnings,
                       bool changed) {
    ResultParts parts{"clip_vector", vector_summary::geometry_type_for_features(source.features), source.features.size(), changed};
    return result_document(source, std::move(features), std::move(warnings), std::move(parts));
}

json intersect_result_value(const ClipSourceData& left, const std::vector<json>& right_features,
                            std::vector<json> features, std::vector<gis::RasterWarning> warnings, bool changed) {
    // Type and count describe the inputs before the overlay: 3 left and 2 right features give a
    // count of 5, whatever number comes out. The right side contributes nothing else to the
    // document.
    ResultParts parts{"intersect_vectors",
                      vector_summary::geometry_type_for_features(left.features) + "+" + vector_summary::geometry_type_for_features(right_features),
                      left.features.size() + right_features.size(), changed};
    return result_document(left, std::move(features), std::move(warnings), std::move(parts));
}

}  // namespace qv::geo::vector_clip
