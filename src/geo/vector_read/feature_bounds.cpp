/*
 * Computes the box around the coordinates of a GeoJSON geometry, or of a run of features, straight
 * from the JSON without building geometry objects. bounds_for_features joins the boxes that
 * geometry_bounds finds, and a value without coordinates is passed over, not reported as an error.
 * The result stays unset when no coordinates member is met.
 */
#include "geo/vector_read/feature_bounds.hpp"

#include <string>
#include <vector>

#include "geo/vector_summary/coordinate_bounds.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

// The string test must come first, as get_ref throws on a value of another type.
bool is_collection(const json& geometry) {
    const json* type = json_member(geometry, "type");
    return type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "GeometryCollection";
}

}  // namespace

std::optional<gis::Bounds> geometry_bounds(const json& geometry) {
    // Collections may nest as deep as the document does: walked with a
    // stack of our own. Members are visited in order, though the union does
    // not depend on it.
    std::optional<gis::Bounds> bounds;
    // The pointers lead into the caller's document, which is not modified during the walk, so they
    // stay valid.
    std::vector<const json*> pending{&geometry};
    while (!pending.empty()) {
        const json* current = pending.back();
        pending.pop_back();
        if (!current->is_object()) continue;
        if (is_collection(*current)) {
            const json* members = json_member(*current, "geometries");
            if (members == nullptr || !members->is_array()) continue;
            // Pushed last to first because the stack is taken from its back: for members A and B,
            // B goes in first and A is visited first.
            for (auto it = members->rbegin(); it != members->rend(); ++it) pending.push_back(&*it);
            continue;
        }
        const json* coordinates = json_member(*current, "coordinates");
        if (coordinates == nullptr) continue;
        std::optional<gis::Bounds> own;
        vector_summary::collect_coordinate_bounds(*coordinates, own);
        vector_summary::extend_bounds(bounds, own);
    }
    return bounds;
}

std::optional<gis::Bounds> bounds_for_features(std::span<const json> features) {
    std::optional<gis::Bounds> bounds;
    for (const json& feature : features) {
        const json* geometry = json_member(feature, "geometry");
        if (geometry != nullptr) vector_summary::extend_bounds(bounds, geometry_bounds(*geometry));
    }
    return bounds;
}

}  // namespace qv::geo::vector_read
