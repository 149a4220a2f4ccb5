// 3-D outlines (the polygons of a MultiPolygonZ) as one mesh: each outline
// fanned from its first point, as it comes (no convexity or planarity test),
// with smooth vertex normals averaged over the triangles around each vertex.
#pragma once

#include <array>
#include <vector>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::outline_fan {

using Outline3 = std::vector<std::array<float, 3>>;

// Every point of every outline of three points or more, in order (a
// repeated closing point stays a point of its own); uvs and tangents empty.
// A vertex whose normal has no direction gets (0, 0, 1).
TriangleMesh fan_outlines(const std::vector<Outline3>& outlines);

}  // namespace qv::mesh::outline_fan
