/*
 * Brings an existing "bbox" in line with the given bounds, with one of three outcomes: left alone,
 * erased or overwritten.
 */
#include "geo/vector_reproject/bbox_member.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_reproject {

gis::GisResult<void> update_bbox_member(nlohmann::json& object, const std::optional<gis::Bounds>& bounds) {
    if (!object.is_object()) return {};
    const auto bbox = object.find("bbox");
    if (bbox == object.end()) return {};
    if (!bounds) {
        object.erase(bbox);
        return {};
    }
    // All four are checked before the assignment, which is what leaves the old member whole on
    // failure.
    for (const double v : {bounds->left, bounds->bottom, bounds->right, bounds->top}) {
        if (!std::isfinite(v)) {
            return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: transformed coordinate is not finite"));
        }
    }
    *bbox = nlohmann::json::array({bounds->left, bounds->bottom, bounds->right, bounds->top});
    return {};
}

}  // namespace qv::geo::vector_reproject
