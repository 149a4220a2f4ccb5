// The roof shape a building's tags suggest: an explicit roof-shape tag when
// there is one, else a guess from the building type. Buildings are still
// extruded flat; the shape is reported for the caller to use.
#pragma once

#include <string_view>

#include "foundation/json/json_value.hpp"

namespace qv::mesh::buildings {

enum class RoofType { Flat, Gabled, Hipped, Pyramidal, Dome, Mansard, Shed, Gambrel, Onion, Skillion };

// The type's name in lower case ("flat", "gabled", ...).
std::string_view roof_type_name(RoofType type);

// No value or no object: Flat. The first of "building:roof:shape",
// "roof:shape" and "roof_shape" decides alone (trimmed, lower-cased; an
// unknown shape is Flat); else "building" (lower-cased, not trimmed).
RoofType infer_roof_type_from_json(const foundation::json::Value* properties);

}  // namespace qv::mesh::buildings
