/*
 * Moves a whole vector source into a target CRS and describes the result. Either kind of source is
 * first brought to one in-memory form, so the steps after loading do not depend on where the
 * features came from. The source CRS is then settled, the features are moved, and a new record is
 * built from the moved features. Each step hands its values on by move and returns the first
 * error, so a failure yields no partial result.
 */
#include "geo/vector_reproject/vector_reproject.hpp"

#include <utility>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "geo/vector_read/schema_inference.hpp"
#include "geo/vector_reproject/feature_reprojection.hpp"
#include "geo/vector_reproject/reproject_normalization.hpp"
#include "geo/vector_reproject/source_crs.hpp"
#include "geo/vector_summary/geometry_type_summary.hpp"

namespace qv::geo::vector_reproject {

namespace {

using nlohmann::json;

// What a source holds once it is in memory: its features, its record, and
// the CRS its metadata settles on (before any explicit CRS is weighed).
struct LoadedSource {
    std::vector<json> features;
    std::optional<vector_info::VectorInfo> info;
    // Empty when the metadata names no CRS; that is still a loaded source, since the caller may
    // supply one.
    std::optional<geo::crs::CrsSpec> metadata_crs;
};

gis::GisResult<LoadedSource> load_path(const std::string& path) {
    // No filters: every feature is moved. The read's warnings describe the
    // input, not the result, and are dropped.
    auto read = vector_read::read_vector(path);
    if (!read.ok()) return gis::fail(std::move(read).error());
    LoadedSource loaded;
    // The CRS is worked out while the record is still in place; the record is moved out of the
    // read result further down. A record whose CRS fields cannot be turned into a spec fails the
    // load, even if the caller gave an explicit CRS.
    auto crs = vector_crs::crs_spec_from_vector_crs_fields(read.value().info);
    if (!crs.ok()) return gis::fail(std::move(crs).error());
    loaded.metadata_crs = std::move(crs).value();
    loaded.features = std::move(read.value().features);
    loaded.info = std::move(read.value().info);
    return loaded;
}

gis::GisResult<LoadedSource> load_data(VectorReprojectData data) {
    LoadedSource loaded;
    loaded.features.reserve(data.features.size());
    for (json& feature : data.features) {
        // Features are normalised before any CRS is looked at, so with both a bad feature and a
        // CRS conflict the feature's error is the one reported.
        auto normalized = normalize_reproject_feature(std::move(feature));
        if (!normalized.ok()) return gis::fail(std::move(normalized).error());
        loaded.features.push_back(std::move(normalized).value());
    }
    std::optional<geo::crs::CrsSpec> info_crs;
    if (data.info) {
        auto crs = vector_crs::crs_spec_from_vector_crs_fields(*data.info);
        if (!crs.ok()) return gis::fail(std::move(crs).error());
        info_crs = std::move(crs).value();
    }
    // Data from memory can carry two CRS statements, the record's and the document's; they must
    // agree before the result counts as metadata.
    auto metadata = reprojection_metadata_crs(std::move(info_crs), std::move(data.document_crs));
    if (!metadata.ok()) return gis::fail(std::move(metadata).error());
    loaded.metadata_crs = std::move(metadata).value();
    loaded.info = std::move(data.info);
    return loaded;
}

gis::GisResult<LoadedSource> load_source(VectorReprojectSource source) {
    if (auto* path = std::get_if<std::string>(&source)) return load_path(*path);
    return load_data(std::move(std::get<VectorReprojectData>(source)));
}

// The record of the output: where the input came from, and everything else
// from the new features and the target CRS.
vector_info::VectorInfo output_info(const std::optional<vector_info::VectorInfo>& input, const ReprojectedFeatures& moved,
                                    const geo::crs::CrsSpec& target) {
    vector_info::VectorInfo info;
    if (input) {
        info.path = input->path;
        info.driver = input->driver;
        info.layer_name = input->layer_name;
        info.layer_count = input->layer_count;
    }
    info.geometry_type = vector_summary::geometry_type_for_features(moved.features);
    info.feature_count = moved.features.size();
    info.schema = vector_read::infer_schema(moved.features);
    info.crs_wkt = target.wkt;
    info.crs_authority = geo::crs::authority_map(target);
    info.bounds = moved.bounds;
    // Follows the bounds and not the CRS: output without bounds is marked as not georeferenced
    // although its CRS fields are filled in.
    info.is_georeferenced = moved.bounds.has_value();
    info.warnings = moved.warnings;
    return info;
}

}  // namespace

gis::GisResult<VectorReprojectResult> reproject_vector(VectorReprojectSource source, geo::crs::CrsSpec dst_crs,
                                                       std::optional<geo::crs::CrsSpec> src_crs) {
    auto loaded = load_source(std::move(source));
    if (!loaded.ok()) return gis::fail(std::move(loaded).error());
    // Only the CRS is moved out of the loaded source here; its features and record stay intact for
    // the steps below.
    auto source_crs = reprojection_source_crs(std::move(loaded.value().metadata_crs), std::move(src_crs));
    if (!source_crs.ok()) return gis::fail(std::move(source_crs).error());

    auto moved = reproject_features(std::move(loaded.value().features), source_crs.value(), dst_crs);
    if (!moved.ok()) return gis::fail(std::move(moved).error());

    // Initialisers run in the order written, and the order matters: the record reads the moved
    // features, the warnings and dst_crs, so it has to be built before the later lines move them
    // away.
    VectorReprojectResult result{
        .info = output_info(loaded.value().info, moved.value(), dst_crs),
        .bounds = moved.value().bounds,
        .src_crs = std::move(source_crs).value(),
        .dst_crs = std::move(dst_crs),
        .features = std::move(moved.value().features),
        .warnings = std::move(moved.value().warnings),
        .feature_count = 0,
    };
    // Counted from the result's own list, because the list it came from has been moved out by now.
    result.feature_count = result.features.size();
    return result;
}

}  // namespace qv::geo::vector_reproject
