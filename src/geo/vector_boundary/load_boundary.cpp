/*
 * Loads a vector source and reduces it to one boundary geometry. The features are read, filtered
 * by the optional clause, reprojected if a target CRS is given, validated, and then passed
 * through, united or collected. Filtering comes before reprojection, so the clause is tested
 * against the features as read and only the kept ones are transformed. The info record travels
 * with the features and has to describe the current set at each step, since the union and the type
 * warning both read it. Any failing step ends the load with its error.
 */
#include "geo/vector_boundary/load_boundary.hpp"

#include <utility>
#include <vector>

#include "geo/vector_boundary/boundary_geometries.hpp"
#include "geo/vector_boundary/boundary_result.hpp"
#include "geo/vector_boundary/where_clause.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_geometry/boolean_operations.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_info/warning_once.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_values.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_reproject/vector_reproject.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::geo::vector_boundary {

namespace {

using nlohmann::json;

constexpr const char* kOperation = "load_boundary";

// The clause is read when the first feature is tested, so a file without
// features returns a result whatever the clause says.
gis::GisResult<std::vector<json>> kept_features(std::vector<json> features, const std::string& where) {
    if (features.empty()) return features;
    auto clause = parse_where_clause(where);
    if (!clause.ok()) return gis::fail(std::move(clause).error());
    std::vector<json> kept;
    // Each feature is tested before it is moved, and the kept ones stay in source order.
    for (json& feature : features) {
        if (where_clause_keeps(clause.value(), feature)) kept.push_back(std::move(feature));
    }
    return kept;
}

// The record's summaries of the kept features; where the data came from and
// its CRS stay.
void describe_kept(vector_info::VectorInfo& info, const std::vector<json>& kept) {
    info.feature_count = kept.size();
    info.geometry_type = vector_summary::geometry_type_for_features(kept);
    info.schema = vector_read::infer_schema(kept);
    info.bounds = vector_read::bounds_for_features(kept);
    // Reads the bounds set just above, so it must come last. A CRS without bounds does not count
    // as georeferenced.
    info.is_georeferenced = info.bounds.has_value() && (info.crs_wkt.has_value() || info.crs_authority.has_value());
}

// Stops at the first feature whose geometry is missing or not accepted. Later code relies on this
// check when it calls at("geometry"), which throws if the member is absent.
gis::GisResult<void> validate_kept(const std::vector<json>& kept) {
    for (const json& feature : kept) {
        auto geometry = vector_read::feature_geometry(feature);
        if (!geometry.ok()) return gis::fail(std::move(geometry).error());
        auto valid = vector_geometry::validate_polygonal_geometry_value(*geometry.value(), kOperation);
        if (!valid.ok()) return valid;
    }
    return {};
}

// The result may be empty even on success, so the caller must test it before use. The info must
// already carry the CRS the kept coordinates are in, as it decides how the union treats them.
gis::GisResult<std::optional<json>> united_boundary(const std::vector<json>& kept, const vector_info::VectorInfo& info) {
    auto geometries = boundary_geometries(kept);
    if (!geometries.ok()) return gis::fail(std::move(geometries).error());
    auto crs = vector_crs::crs_spec_from_vector_crs_fields(info);
    if (!crs.ok()) return gis::fail(std::move(crs).error());
    // Without any CRS the coordinates are treated as not geographic.
    bool geographic = false;
    if (crs.value()) {
        auto classified = vector_geometry::classify_crs(*crs.value(), "geometry operations");
        if (!classified.ok()) return gis::fail(std::move(classified).error());
        geographic = classified.value();
    }
    return vector_geometry::union_polygonal_geometry_values(geometries.value(), kOperation, geographic);
}

json geometry_collection(const std::vector<json>& kept) {
    json geometries = json::array();
    // Copies each geometry, because the features themselves are still returned in the result.
    for (const json& feature : kept) geometries.push_back(feature.at("geometry"));
    json collection = json::object();
    collection["geometries"] = std::move(geometries);
    collection["type"] = "GeometryCollection";
    return collection;
}

}  // namespace

gis::GisResult<json> load_boundary(BoundaryRequest request) {
    vector_read::VectorReadOptions options;
    options.layer = std::move(request.layer);
    auto read = vector_read::read_vector(request.path, std::move(options));
    if (!read.ok()) return gis::fail(std::move(read).error());
    vector_info::VectorInfo info = std::move(read.value().info);
    std::vector<json> kept = std::move(read.value().features);
    // Taken before filtering, as the changed flag and the operation record compare against the
    // number read.
    const std::uint64_t input_count = kept.size();

    if (request.where) {
        auto filtered = kept_features(std::move(kept), *request.where);
        if (!filtered.ok()) return gis::fail(std::move(filtered).error());
        kept = std::move(filtered).value();
        describe_kept(info, kept);
    }
    if (request.dst_crs) {
        // Both info and kept are moved from here and refilled from the result before anything
        // reads them again.
        vector_reproject::VectorReprojectData data{.info = std::move(info), .document_crs = std::nullopt, .features = std::move(kept)};
        auto moved = vector_reproject::reproject_vector(std::move(data), std::move(*request.dst_crs));
        if (!moved.ok()) return gis::fail(std::move(moved).error());
        info = std::move(moved.value().info);
        kept = std::move(moved.value().features);
    }

    BoundaryOutcome outcome;
    // A copy, so warnings added below go to the outcome and not into the info record.
    outcome.warnings = info.warnings;
    outcome.input_count = input_count;
    outcome.where = std::move(request.where);
    outcome.union_kept = request.union_kept;

    if (kept.empty()) {
        vector_info::warning_once(outcome.warnings, "empty_feature_set", "load_boundary source has zero features", "features");
        // An empty set is a result with a warning, not an error. With 5 features read and none
        // kept the flag is true; with none read it is false.
        outcome.changed = input_count != 0;
    } else {
        auto valid = validate_kept(kept);
        if (!valid.ok()) return gis::fail(std::move(valid).error());
        // A single feature keeps its geometry as it is, whatever union_kept says. The flag then
        // tells whether others were dropped: 3 read and 1 kept gives true, 1 read and 1 kept gives
        // false.
        if (kept.size() == 1) {
            outcome.geometry = kept.front().at("geometry");
            outcome.changed = input_count != 1;
        } else if (request.union_kept) {
            auto united = united_boundary(kept, info);
            if (!united.ok()) return gis::fail(std::move(united).error());
            outcome.geometry = std::move(united).value();
            outcome.changed = true;
        } else {
            outcome.geometry = geometry_collection(kept);
            outcome.changed = input_count != kept.size();
        }
        // A union without a geometry skips the comparison.
        if (outcome.geometry) {
            const std::string output_type = vector_summary::geometry_type_from_value(*outcome.geometry);
            // Compares with the type of the kept features, so Polygon features united into a
            // MultiPolygon give a warning.
            if (output_type != info.geometry_type) {
                vector_info::warning_once(outcome.warnings, "geometry_type_changed",
                                          "load_boundary output type changed from " + info.geometry_type + " to " + output_type,
                                          "geometry");
            }
        }
    }
    // Moved only now, since the branches above still read both info and kept.
    outcome.info = std::move(info);
    outcome.features = std::move(kept);
    return load_boundary_result_value(std::move(outcome));
}

}  // namespace qv::geo::vector_boundary
