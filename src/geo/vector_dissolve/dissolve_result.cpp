/*
 * Assembles the dissolve document from parts its caller hands over. It first describes the output
 * features in a metadata record, then fills the operation record from that description and the
 * input summary, and finally moves the features into the document. Whatever is derived from the
 * features must be computed before that move.
 */
#include "geo/vector_dissolve/dissolve_result.hpp"

#include <utility>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "geo/vector_info/vector_info.hpp"
#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::geo::vector_dissolve {

using nlohmann::json;

json dissolve_result_value(DissolveSourceData source, DissolveInput input, std::vector<json> features,
                           std::vector<gis::RasterWarning> warnings, bool changed) {
    vector_info::VectorInfo info;
    info.path = std::move(source.path);
    info.driver = std::move(source.driver);
    info.layer_name = std::move(source.layer_name);
    info.layer_count = source.layer_count;
    if (source.crs) {
        // Both fields come from the resolved CRS, not from the texts the source carried, so they
        // agree with the CRS in the operation record.
        info.crs_wkt = source.crs->wkt;
        info.crs_authority = geo::crs::authority_map(*source.crs);
    }
    info.feature_count = features.size();
    info.geometry_type = vector_summary::geometry_type_for_features(features);
    info.schema = vector_read::infer_schema(features);
    info.bounds = vector_read::bounds_for_features(features);
    // Without any output bounds the record is not georeferenced, even when the source has a CRS.
    info.is_georeferenced = info.bounds.has_value() && source.crs.has_value();
    // Copied, not moved: the same list is needed again for the operation record and for the
    // top-level member.
    info.warnings = warnings;

    vector_geometry::OperationRecord record;
    record.name = "dissolve_vector";
    record.input_geometry_type = std::move(input.geometry_type);
    // Taken from the record above, so the two parts of the document cannot name different output
    // types.
    record.output_geometry_type = info.geometry_type;
    record.input_count = input.count;
    record.output_count = features.size();
    record.changed = changed;
    if (source.crs) record.crs = vector_crs::crs_json(*source.crs);
    record.warnings = warnings;

    json out = json::object();
    out["info"] = vector_info::vector_info_json(info);
    // From here on `features` is moved from; its size and summaries were taken above.
    out["features"] = std::move(features);
    out["operation"] = vector_geometry::operation_value(std::move(record));
    out["type"] = "FeatureCollection";
    out["warnings"] = vector_geometry::warnings_json(warnings);
    return out;
}

}  // namespace qv::geo::vector_dissolve
