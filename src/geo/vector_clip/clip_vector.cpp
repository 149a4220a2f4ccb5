#include "geo/vector_clip/clip_vector.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"
#include "geo/vector_clip/clip_crs.hpp"
#include "geo/vector_clip/clip_result.hpp"
#include "geo/vector_clip/clip_source.hpp"
#include "geo/vector_clip/crs_agreement.hpp"
#include "geo/vector_geometry/boolean_operations.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/geometry_validation.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_values.hpp"
#include "geo/vector_reproject/bbox_member.hpp"
#include "vector/geometry/antimeridian.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/geometry/prepared_region.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;
namespace geometry = vector::geometry;

constexpr const char* kClipOperation = "clip_vector";

// Features a thread takes at a time: enough to outweigh handing them out.
constexpr std::size_t kFeaturesPerChunk = 32;

// The region as one geometry: a single one as given; several unioned
// (each made continuous across the antimeridian first) and, when
// geographic, wrapped back into (-180, 180]. Checked here once (a
// collection of none is refused as empty); every feature then meets the
// parsed region.
gis::GisResult<geometry::Geometry> clip_region(const json& clip_geometry, bool geographic) {
    auto input = vector_geometry::normalize_input(clip_geometry, true);
    if (!input.ok()) return gis::fail(std::move(input).error());
    std::vector<geometry::Geometry>& geometries = input.value().geometries;
    auto valid = vector_geometry::validate_input_or_error(geometries);
    if (!valid.ok()) return gis::fail(std::move(valid).error());
    for (const geometry::Geometry& g : geometries) {
        auto polygonal = vector_geometry::require_polygonal_geometry(g, kClipOperation);
        if (!polygonal.ok()) return gis::fail(std::move(polygonal).error());
    }
    geometry::Geometry region;
    if (geometries.size() == 1) {
        region = std::move(geometries.front());
    } else {
        auto united = vector_geometry::to_gis_result(
            geometry::union_polygonal(vector_geometry::dateline_normalized(geometries, geographic), !geographic));
        if (!united.ok()) return gis::fail(std::move(united).error());
        region = std::move(united).value();
        if (geographic) geometry::wrap_geometry_lons(region);
    }
    return region;
}

// The feature with its geometry cut to the region; none when nothing is
// left.
gis::GisResult<std::optional<json>> clipped_feature(const json& feature, const geometry::Geometry& region,
                                                    const std::optional<geometry::PreparedRegion>& prepared,
                                                    bool geographic) {
    auto geometry = vector_read::feature_geometry(feature);
    if (!geometry.ok()) return gis::fail(std::move(geometry).error());
    auto checked = vector_geometry::first_polygonal_geometry(*geometry.value(), kClipOperation);
    if (!checked.ok()) return gis::fail(std::move(checked).error());
    auto met = prepared ? vector_geometry::intersect_prepared_region(checked.value(), *prepared, kClipOperation)
                        : vector_geometry::intersect_polygonal_geometries(checked.value(), region, kClipOperation, geographic);
    if (!met.ok()) return gis::fail(std::move(met).error());
    if (!met.value()) return std::optional<json>();
    json out = feature;
    out["geometry"] = std::move(*met.value());
    auto bbox = vector_reproject::update_bbox_member(out, vector_read::geometry_bounds(out["geometry"]));
    if (!bbox.ok()) return gis::fail(std::move(bbox).error());
    return std::optional<json>(std::move(out));
}

}  // namespace

gis::GisResult<json> clip_vector_value(const json& source_value, const json& clip_geometry,
                                       const std::optional<json>& clip_crs) {
    auto resolved = resolve_clip_source(source_value);
    if (!resolved.ok()) return gis::fail(std::move(resolved).error());
    const ClipSourceData& source = resolved.value();
    auto region_crs = resolve_clip_crs(clip_geometry, clip_crs);
    if (!region_crs.ok()) return gis::fail(std::move(region_crs).error());
    auto same = require_equivalent_crs(source.crs, "source", region_crs.value(), "clip");
    if (!same.ok()) return gis::fail(std::move(same).error());

    std::vector<gis::RasterWarning> warnings;
    if (source.features.empty()) {
        warnings.emplace_back("empty_feature_set", "clip_vector source has zero features", "features");
        return clip_result_value(source, {}, std::move(warnings), false);
    }
    auto geographic = vector_geometry::classify_crs(source.crs, "geometry operations");
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());
    auto region = clip_region(clip_geometry, geographic.value());
    if (!region.ok()) return gis::fail(std::move(region).error());

    // A planar region is indexed once, so that each feature pays for the
    // part of it nearby.
    std::optional<geometry::PreparedRegion> prepared;
    if (!geographic.value()) prepared = geometry::PreparedRegion::prepare(region.value());

    // Each feature meets the region on its own: in chunks on the process's
    // threads, the results kept in feature order, and the first failure in
    // that order reported, as if they ran one after another.
    const std::size_t count = source.features.size();
    std::vector<std::optional<gis::GisResult<std::optional<json>>>> clipped(count);
    foundation::util::parallel_chunks(count, kFeaturesPerChunk, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            clipped[k] = clipped_feature(source.features[k], region.value(), prepared, geographic.value());
    });
    std::vector<json> features;
    for (std::optional<gis::GisResult<std::optional<json>>>& one : clipped) {
        if (!one->ok()) return gis::fail(std::move(*one).error());
        if (one->value()) features.push_back(std::move(*one->value()));
    }
    if (features.empty()) {
        warnings.emplace_back("empty_output", "clip_vector produced no output features", "features");
    }
    return clip_result_value(source, std::move(features), std::move(warnings), true);
}

}  // namespace qv::geo::vector_clip
