/*
 * Assembles the result document from a finished BoundaryOutcome. The outcome is taken by value so
 * that its features and geometry can be moved into the JSON; the operation record, which still
 * reads the geometry, is therefore built first.
 */
#include "geo/vector_boundary/boundary_result.hpp"

#include <utility>

#include "geo/vector_geometry/result_values.hpp"
#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::geo::vector_boundary {

namespace {

using nlohmann::json;

// One CRS field is enough for a record, the other then being null; the whole record is null only
// when both are absent.
json crs_record(const vector_info::VectorInfo& info) {
    if (!info.crs_wkt && !info.crs_authority) return nullptr;
    json record = json::object();
    record["authority"] = info.crs_authority ? json(*info.crs_authority) : json(nullptr);
    record["source_kind"] = "vector";
    record["wkt"] = info.crs_wkt ? json(*info.crs_wkt) : json(nullptr);
    return record;
}

}  // namespace

json load_boundary_result_value(BoundaryOutcome outcome) {
    const json warnings = vector_geometry::warnings_json(outcome.warnings);
    json operation = json::object();
    operation["changed"] = outcome.changed;
    operation["crs"] = crs_record(outcome.info);
    operation["filtered_count"] = outcome.info.feature_count;
    operation["input_count"] = outcome.input_count;
    operation["input_geometry_type"] = outcome.info.geometry_type;
    operation["name"] = "load_boundary";
    // Count and type must be read before the geometry is moved out below.
    operation["output_count"] = outcome.geometry ? 1 : 0;
    operation["output_geometry_type"] = outcome.geometry ? vector_summary::geometry_type_from_value(*outcome.geometry) : "Empty";
    operation["union"] = outcome.union_kept;
    operation["warnings"] = warnings;
    operation["where"] = outcome.where ? json(*outcome.where) : json(nullptr);

    json collection = json::object();
    // With no kept features this is still an array, [], not null.
    collection["features"] = std::move(outcome.features);
    collection["type"] = "FeatureCollection";

    json out = json::object();
    out["features"] = std::move(collection);
    out["geometry"] = outcome.geometry ? std::move(*outcome.geometry) : json(nullptr);
    out["info"] = vector_info::vector_info_json(outcome.info);
    out["operation"] = std::move(operation);
    // The same list also stands in the operation record, so a reader of either finds every
    // warning.
    out["warnings"] = warnings;
    return out;
}

}  // namespace qv::geo::vector_boundary
