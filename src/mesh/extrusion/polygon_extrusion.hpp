// One closed outline extruded into a prism mesh of a given height, checked:
// the ring, the height and what the prism came out as, each refusal with a
// message of its own.
#pragma once

#include <array>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::extrusion {

// Fails (invalid argument) with "Polygon extrusion requires at least three
// vertices" (counted before repeated points are merged), "Extrusion height
// must be finite", "Extrusion height must be non-zero to generate volume"
// (|height| up to float epsilon) or "Extrusion produced no geometry, check
// input winding and height" (a ring with no area). Cap and wall uvs are
// scaled by `cap_uv_scale`; tangents stay empty.
Result<TriangleMesh> extrude_polygon_with_options(std::span<const std::array<float, 2>> points, float height,
                                                  float cap_uv_scale);

}  // namespace qv::mesh::extrusion
