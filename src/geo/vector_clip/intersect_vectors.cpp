/*
 * Overlays each feature of one polygon layer with each feature of another and turns the pairs that
 * meet into output features. The cheaper refusals come first: both sources are resolved, their
 * CRSs compared, empty layers answered, all geometries checked and the CRS classified before the
 * first overlay runs. Warnings travel into the result document, while an error at any step ends
 * the call without partial output.
 */
#include "geo/vector_clip/intersect_vectors.hpp"

#include <string>
#include <utility>
#include <vector>

#include "geo/vector_clip/clip_result.hpp"
#include "geo/vector_clip/clip_source.hpp"
#include "geo/vector_clip/crs_agreement.hpp"
#include "geo/vector_geometry/boolean_operations.hpp"
#include "geo/vector_geometry/crs_classification.hpp"
#include "geo/vector_read/feature_values.hpp"

namespace qv::geo::vector_clip {

namespace {

using nlohmann::json;

constexpr const char* kIntersectOperation = "intersect_vectors";

// Every geometry parsed and checked once, before the first pair is
// computed, so a bad feature late in either layer costs no overlay work.
gis::GisResult<std::vector<vector::geometry::Geometry>> checked_geometries(const std::vector<json>& features) {
    std::vector<vector::geometry::Geometry> geometries;
    geometries.reserve(features.size());
    for (const json& feature : features) {
        auto geometry = vector_read::feature_geometry(feature);
        if (!geometry.ok()) return gis::fail(std::move(geometry).error());
        auto checked = vector_geometry::first_polygonal_geometry(*geometry.value(), kIntersectOperation);
        if (!checked.ok()) return gis::fail(std::move(checked).error());
        // One entry per feature with none skipped, because the pair loop uses the same index for a
        // geometry and for the feature it came from.
        geometries.push_back(std::move(checked).value());
    }
    return geometries;
}

}  // namespace

SuffixPair default_suffixes() { return {"_left", "_right"}; }

gis::GisResult<json> intersect_vectors_value(const json& left_value, const json& right_value, const SuffixPair& suffixes) {
    auto left_resolved = resolve_clip_source(left_value);
    if (!left_resolved.ok()) return gis::fail(std::move(left_resolved).error());
    auto right_resolved = resolve_clip_source(right_value);
    if (!right_resolved.ok()) return gis::fail(std::move(right_resolved).error());
    const ClipSourceData& left = left_resolved.value();
    const ClipSourceData& right = right_resolved.value();
    auto same = require_equivalent_crs(left.crs, "left", right.crs, "right");
    if (!same.ok()) return gis::fail(std::move(same).error());

    std::vector<gis::RasterWarning> warnings;
    // Placed after the CRS check, so layers in different CRSs are refused even when one of them is
    // empty.
    if (left.features.empty() || right.features.empty()) {
        warnings.emplace_back("empty_feature_set", "intersect_vectors input has zero features", "features");
        return intersect_result_value(left, right.features, {}, std::move(warnings), false);
    }
    auto left_geometries = checked_geometries(left.features);
    if (!left_geometries.ok()) return gis::fail(std::move(left_geometries).error());
    auto right_geometries = checked_geometries(right.features);
    if (!right_geometries.ok()) return gis::fail(std::move(right_geometries).error());
    // The CRSs are known to be equivalent here, so classifying the left one settles the matter for
    // every pair.
    auto geographic = vector_geometry::classify_crs(left.crs, "geometry operations");
    if (!geographic.ok()) return gis::fail(std::move(geographic).error());

    std::vector<json> features;
    // With 2 left and 3 right features this runs 6 overlays, in the order (0,0), (0,1), (0,2),
    // (1,0), (1,1), (1,2); output features keep that order.
    for (std::size_t i = 0; i < left.features.size(); ++i) {
        for (std::size_t j = 0; j < right.features.size(); ++j) {
            auto met = vector_geometry::intersect_polygonal_geometries(left_geometries.value()[i], right_geometries.value()[j],
                                                                       kIntersectOperation, geographic.value());
            if (!met.ok()) return gis::fail(std::move(met).error());
            // An empty optional means the pair has no output; it is not a failure.
            if (!met.value()) continue;
            // Properties are first looked at here, so a feature without a properties object fails
            // the call only when it meets a feature of the other layer.
            auto feature = intersection_feature(left.features[i], right.features[j], std::move(*met.value()), suffixes);
            if (!feature.ok()) return gis::fail(std::move(feature).error());
            features.push_back(std::move(feature).value());
        }
    }
    // Finding nothing is a warning, and changed is still true below, unlike the answer for an
    // empty input.
    if (features.empty()) {
        warnings.emplace_back("empty_output", "intersect_vectors produced no output features", "features");
    }
    return intersect_result_value(left, right.features, std::move(features), std::move(warnings), true);
}

}  // namespace qv::geo::vector_clip
