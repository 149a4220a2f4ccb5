// Small operations on feature values that the vector operations share:
// reaching a feature's geometry, adding a generated property, a checked
// coordinate number, and a JSON value read as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_read {

// The "geometry" member (null included), as a reference into the feature;
// InvalidGeometry "invalid_geometry: Feature requires geometry" for a value
// that is no object or lacks the member.
gis::GisResult<const nlohmann::json*> feature_geometry(const nlohmann::json& feature);

// Adds the member unless `properties` has one of that name; then fails with
// InvalidArgument "property_collision: generated property key {key} already
// exists" (the key quoted with escapes) and leaves the object unchanged.
// `properties` must be an object.
gis::GisResult<void> insert_property(nlohmann::json& properties, const std::string& key, nlohmann::json value);

// x as a floating-point JSON number; InvalidGeometry "invalid_geometry:
// transformed coordinate is not finite" for an infinity or NaN.
gis::GisResult<nlohmann::json> finite_json_number(double x);

// A string's text, nothing for null, any other value's compact JSON text
// (true, 5, 2.5, [1,2]).
std::optional<std::string> json_value_string(const nlohmann::json& value);

}  // namespace qv::geo::vector_read
