/*
 * Names the geometry type of one geometry or of a feature list by looking at the raw JSON. The
 * list version asks the single version for each feature's name and compares it with the first, so
 * "Empty" and "Unknown" take part like real type names.
 */
#include "geo/vector_summary/geometry_type_summary.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_summary {

namespace {

using nlohmann::json;
using vector::geometry::json_member;

constexpr std::array<std::string_view, 6> kCoordinateTypes = {"Point",      "LineString",      "Polygon",
                                                              "MultiPoint", "MultiLineString", "MultiPolygon"};

bool is_non_empty_array(const json* value) { return value != nullptr && value->is_array() && !value->empty(); }

}  // namespace

std::string geometry_type_from_value(const json& geometry) {
    if (geometry.is_null()) return "Empty";
    const json* type = json_member(geometry, "type");
    if (type == nullptr || !type->is_string()) return "Unknown";
    const std::string& name = type->get_ref<const std::string&>();
    for (std::string_view known : kCoordinateTypes) {
        // Only the outer array is tested: a Polygon with coordinates [[]] is still "Polygon",
        // while one with [] is "Empty".
        if (name == known) return is_non_empty_array(json_member(geometry, "coordinates")) ? name : "Empty";
    }
    if (name == "GeometryCollection") {
        return is_non_empty_array(json_member(geometry, "geometries")) ? name : "Empty";
    }
    return "Unknown";
}

std::string geometry_type_for_features(std::span<const json> features) {
    if (features.empty()) return "Empty";
    std::optional<std::string> shared;
    for (const json& feature : features) {
        const json* geometry = json_member(feature, "geometry");
        std::string name = geometry != nullptr ? geometry_type_from_value(*geometry) : std::string("Empty");
        if (!shared) {
            shared = std::move(name);
        } else if (*shared != name) {
            // One difference settles the answer, so the rest is not read. A Point beside a null
            // geometry is already "Mixed".
            return "Mixed";
        }
    }
    // Always set here, because the empty list returned earlier.
    return *shared;
}

}  // namespace qv::geo::vector_summary
