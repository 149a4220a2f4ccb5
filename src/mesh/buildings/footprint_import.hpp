// Building footprints as one mesh: each footprint's outer ring extruded into
// a flat-topped prism of its own height (heights along Y), all prisms merged.
// Holes are not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::buildings {

// The height a feature's height member gives: a number, or a text that is
// a decimal number and nothing else ("12", not "12 m"); else the default.
float footprint_height_from_json(const foundation::json::Value* properties, const std::string& key, float default_height);

// A GeoJSON FeatureCollection text: every Polygon's outer ring, and each of a
// MultiPolygon's, in order; other geometries and rings of fewer than three
// positions are skipped. Each height comes from the feature's properties
// under `height_key` ("height" without one). Fails (invalid argument) on
// text that is no JSON ("invalid JSON: ..."), a document of another shape,
// or an extrusion's refusal; nothing of a failed import is kept.
Result<TriangleMesh> import_footprints_from_geojson(std::string_view text, float default_height,
                                                    const std::optional<std::string>& height_key);

}  // namespace qv::mesh::buildings
