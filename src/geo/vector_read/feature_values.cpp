/*
 * Shared helpers through which vector operations read and extend single feature values, each
 * handing refusals back as a GisError result instead of throwing. They keep no state between
 * calls.
 */
#include "geo/vector_read/feature_values.hpp"

#include <cmath>

#include "foundation/util/debug_text.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

using nlohmann::json;

// The result points into the feature, so it is valid only while that feature lives and keeps the
// member.
gis::GisResult<const json*> feature_geometry(const json& feature) {
    const json* geometry = vector::geometry::json_member(feature, "geometry");
    if (geometry == nullptr) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: Feature requires geometry"));
    return geometry;
}

gis::GisResult<void> insert_property(json& properties, const std::string& key, json value) {
    if (properties.contains(key)) {
        return gis::fail(gis::GisError::invalid_argument("property_collision: generated property key " + foundation::util::debug_quote(key) +
                                                         " already exists"));
    }
    properties[key] = std::move(value);
    return {};
}

// Checked here because the JSON library would write an infinity or NaN as null, losing the failure
// without a word.
gis::GisResult<json> finite_json_number(double x) {
    if (!std::isfinite(x)) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: transformed coordinate is not finite"));
    return json(x);
}

// The string "5" and the number 5 both give the text 5, and an empty string gives empty text, not
// nothing.
std::optional<std::string> json_value_string(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    // Replacement instead of a throw for text that is not UTF-8 (values built
    // from outside the JSON reader).
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace qv::geo::vector_read
