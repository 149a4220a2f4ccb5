// Polygon features merged into one feature per distinct combination of the
// values of some attribute fields (all features into one without fields).
// Each output geometry is the exact union of its group's polygons; its
// properties are the fields with the group's values. A complete result or
// the first error; nothing is kept between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_dissolve {

// In this order, the first failure ending the call:
// - `by` given but empty: InvalidArgument "invalid_argument: dissolve_vector
//   by sequence must not be empty";
// - the source is resolved (resolve_dissolve_source);
// - no features: the result with no output, changed false and an
//   "empty_feature_set" warning, nothing else examined;
// - every feature must hold a valid Polygon or MultiPolygon (InvalidGeometry
//   "invalid_geometry: Feature requires geometry", or the geometry check's
//   own refusal under the name "dissolve_vector"), all checked before any
//   attribute is read;
// - with fields, every feature's "properties" must be an object
//   (InvalidGeometry "invalid_geometry: Feature properties must be an
//   object") holding each field (InvalidArgument "missing_field: dissolve
//   field {name} is missing", quoted); null is a value like any other;
// - the source CRS must classify for geometry operations (none: planar).
// Groups are keyed by the compact JSON text of [[field, value], ...], in
// ascending byte order of that text (so 10 comes before 9, and 1 and 1.0
// are two groups); each keeps its first feature's values. A group whose
// union is empty gives no feature. Warnings: the source's, then
// "geometry_type_changed" for the first group whose output type differs
// from its input type ("Mixed" when its members' types differ), then
// "empty_output" when no feature came out.
gis::GisResult<nlohmann::json> dissolve_vector(nlohmann::json source, std::optional<std::vector<std::string>> by);

}  // namespace qv::geo::vector_dissolve
