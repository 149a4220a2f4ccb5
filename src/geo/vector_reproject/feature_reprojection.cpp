/*
 * Runs a feature list through the geometry reprojection with one transform prepared for the whole
 * list. Each feature is checked, its geometry moved, its "bbox" updated from the new extent, and
 * that extent folded into the total. Geometry warnings gather in the result during the loop and
 * the datum warnings are appended after it. An error returns at once, so the partly filled result
 * is dropped.
 */
#include "geo/vector_reproject/feature_reprojection.hpp"

#include <utility>
#include <nlohmann/json.hpp>

#include "geo/crs/datum_steps.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/vector_reproject/bbox_member.hpp"
#include "geo/vector_reproject/geometry_reprojection.hpp"
#include "geo/vector_summary/coordinate_bounds.hpp"

namespace qv::geo::vector_reproject {

namespace {

using nlohmann::json;

gis::GisResult<void> check_feature_object(const json& feature) {
    if (!feature.is_object()) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: feature must be an object"));
    const auto type = feature.find("type");
    // The order of the tests matters: get_ref throws when the value is not a string, so is_string
    // has to come first.
    if (type == feature.end() || !type->is_string() || type->get_ref<const std::string&>() != "Feature") {
        return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: features must be Feature objects"));
    }
    return {};
}

// The datum steps the pair implies, as warnings; a CRS the datum table does
// not know (a planetary or WKT-only one) moves without them.
gis::GisResult<void> add_datum_step_warnings(const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target,
                                             std::vector<gis::RasterWarning>& warnings) {
    auto steps = geo::crs::datum_step_warnings(source, target);
    if (!steps.ok()) {
        if (steps.error().kind() == gis::GisError::Kind::BackendUnavailable) return {};
        return gis::fail(std::move(steps).error());
    }
    for (gis::RasterWarning& w : steps.value()) warnings.push_back(std::move(w));
    return {};
}

}  // namespace

gis::GisResult<ReprojectedFeatures> reproject_features(std::vector<json> features, const geo::crs::CrsSpec& source,
                                                       const geo::crs::CrsSpec& target) {
    ReprojectedFeatures out;
    if (features.empty()) {
        out.warnings.emplace_back("empty_feature_set", "vector source has zero features", "features");
        return out;
    }
    const geo::crs::PreparedTransform transform = geo::crs::PreparedTransform::prepare(source, target);
    out.features.reserve(features.size());
    for (json& feature : features) {
        auto checked = check_feature_object(feature);
        if (!checked.ok()) return gis::fail(std::move(checked).error());
        json geometry = json(nullptr);
        // The list is owned here, so the geometry is moved out instead of copied. The member
        // itself stays in the feature, emptied, until the new geometry is written over it below.
        if (const auto member = feature.find("geometry"); member != feature.end()) geometry = std::move(*member);
        auto moved = reproject_geometry_with_bounds(geometry, transform, out.warnings);
        if (!moved.ok()) return gis::fail(std::move(moved).error());
        // Indexing adds the member where the feature had none. Only `value` is moved from here, so
        // `bounds` can still be read in the lines that follow.
        feature["geometry"] = std::move(moved.value().value);
        // A null geometry has no bounds, so its feature loses any "bbox" it carried.
        auto boxed = update_bbox_member(feature, moved.value().bounds);
        if (!boxed.ok()) return gis::fail(std::move(boxed).error());
        vector_summary::extend_bounds(out.bounds, moved.value().bounds);
        out.features.push_back(std::move(feature));
    }
    auto datum = add_datum_step_warnings(source, target, out.warnings);
    if (!datum.ok()) return gis::fail(std::move(datum).error());
    return out;
}

}  // namespace qv::geo::vector_reproject
