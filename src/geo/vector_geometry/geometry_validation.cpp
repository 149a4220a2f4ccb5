#include "geo/vector_geometry/geometry_validation.hpp"

#include "foundation/util/debug_text.hpp"
#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/polygonal_overlay.hpp"
#include "vector/geometry/structural_check.hpp"
#include "vector/overlay/validity/validity.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_geometry {

namespace {

using nlohmann::json;
using vector::geometry::json_member;
namespace geometry = vector::geometry;

json invalid_report(std::string reason, std::string label) {
    std::vector<gis::RasterWarning> warnings{warning_for_reason(reason)};
    return validation_result_value(false, std::move(reason), std::move(label), warnings);
}

}  // namespace

gis::RasterWarning warning_for_reason(const std::string& reason) {
    std::string_view code = "invalid_geometry";
    if (reason.find("unsupported_geometry_type") != std::string::npos) code = "unsupported_geometry_type";
    else if (reason.find("empty_geometry") != std::string::npos) code = "empty_geometry";
    return gis::RasterWarning(code, reason, "geometry");
}

// A Feature's label is its geometry's, so a chain of Features is followed
// down, in a loop, to the first object that is not one.
std::string input_type_label(const json& value) {
    const json* current = &value;
    if (!current->is_object()) return "Unknown";
    while (true) {
        const json* type = json_member(*current, "type");
        if (type == nullptr || !type->is_string())
            return json_member(*current, "features") != nullptr ? "FeatureCollection" : "Unknown";
        const std::string& name = type->get_ref<const std::string&>();
        if (name != "Feature") return name;
        const json* geometry_member = json_member(*current, "geometry");
        if (geometry_member == nullptr || !geometry_member->is_object()) return "Unknown";
        current = geometry_member;
    }
}

json validation_result_value(bool valid, std::optional<std::string> reason, std::string type_label,
                             const std::vector<gis::RasterWarning>& warnings) {
    json out = json::object();
    out["geometry_type"] = std::move(type_label);
    out["reason"] = reason ? json(std::move(*reason)) : json(nullptr);
    out["valid"] = valid;
    out["warnings"] = warnings_json(warnings);
    return out;
}

json validate_geometry_value(const json& value) {
    std::string label = input_type_label(value);
    auto input = normalize_input(value, true);
    if (!input.ok()) return invalid_report(input.error().message(), std::move(label));
    if (input.value().geometries.empty())
        return invalid_report("empty_geometry: geometry collection is empty", std::move(label));
    for (const geometry::Geometry& g : input.value().geometries) {
        geometry::Validity v = geometry::validate_parsed_geometry(g);
        if (!v.valid()) return invalid_report(std::move(*v.reason), std::move(label));
    }
    return validation_result_value(true, std::nullopt, std::move(label), {});
}

gis::GisResult<json> is_valid_value(const json& value) {
    const json report = validate_geometry_value(value);
    json out = json::object();
    if (!report["valid"].get<bool>()) {
        out["reason"] = report["reason"];
        out["reasons"] = json::array({report["reason"]});
        out["valid"] = false;
        return out;
    }
    auto input = normalize_input(value, false);
    if (!input.ok()) return gis::fail(std::move(input).error());
    auto polygons = to_gis_result(geometry::polygonal_to_overlay(input.value().geometries.front(), "is_valid"));
    if (!polygons.ok()) return gis::fail(std::move(polygons).error());
    const auto exact = vector::overlay::validity::is_valid_polygonal(polygons.value().polygons);
    out["reason"] = exact.reasons.empty() ? json(nullptr) : json(exact.reasons.front());
    out["reasons"] = exact.reasons;
    out["valid"] = exact.valid;
    return out;
}

gis::GisResult<void> repair_geometry_value(const json& value, std::string_view method) {
    if (method != "make_valid") {
        return gis::fail(gis::GisError::invalid_argument("unsupported_option: unsupported repair method " +
                                                         foundation::util::debug_quote(method)));
    }
    auto input = normalize_input(value, false);
    if (!input.ok()) return gis::fail(std::move(input).error());
    return gis::fail(gis::GisError::backend_unavailable("backend_unavailable: make_valid is not implemented"));
}

gis::GisResult<void> validate_input_or_error(std::span<const geometry::Geometry> geometries) {
    return to_gis_result(geometry::validate_input_or_error(geometries));
}

gis::GisResult<void> validate_input_without_self_intersection(std::span<const geometry::Geometry> geometries) {
    return to_gis_result(geometry::validate_input_or_error(geometries, geometry::RingTests::WithoutSelfIntersection));
}

gis::GisResult<void> require_polygonal_geometry(const geometry::Geometry& geometry, std::string_view operation) {
    return to_gis_result(geometry::require_polygonal_geometry(geometry, operation));
}

gis::GisResult<void> validate_polygonal_geometry_value(const json& value, std::string_view operation) {
    auto input = normalize_input(value, false);
    if (!input.ok()) return gis::fail(std::move(input).error());
    auto valid = vector_geometry::validate_input_or_error(input.value().geometries);
    if (!valid.ok()) return valid;
    return vector_geometry::require_polygonal_geometry(input.value().geometries.front(), operation);
}

}  // namespace qv::geo::vector_geometry
