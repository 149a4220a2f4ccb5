// The ground plane's mesh: one square of 1000 units around the origin on
// y = 0, two triangles of 16-bit indices.
#pragma once

#include <cstdint>

#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "render/ground_plane/surface_vertex.hpp"

namespace qv::render::ground_plane {

using GroundPlaneMesh = mesh::IndexedMesh<SurfaceVertex, std::uint16_t>;

GroundPlaneMesh build_ground_plane_mesh();

}  // namespace qv::render::ground_plane
