// The water sheet's mesh: a 33 x 33 grid over 1000 x 1000 units around the
// origin on y = 0, two triangles per cell, 32-bit indices. The grid is fine
// enough for the waves the vertex stage raises.
#pragma once

#include <cstdint>

#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "render/ground_plane/surface_vertex.hpp"

namespace qv::render::water_surface {

inline constexpr std::uint32_t kWaterGridVertices = 33;  // per side

// Vertices row by row, rows along +z.
using WaterSurfaceMesh = mesh::IndexedMesh<render::ground_plane::SurfaceVertex>;

WaterSurfaceMesh build_water_surface_mesh();

}  // namespace qv::render::water_surface
