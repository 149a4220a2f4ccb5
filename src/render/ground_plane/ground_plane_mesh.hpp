// The ground plane's mesh: one square of 1000 units around the origin on
// y = 0, two triangles of 16-bit indices.
#pragma once

#include <cstdint>
#include <vector>

#include "render/ground_plane/surface_vertex.hpp"

namespace qv::ground_plane {

struct GroundPlaneMesh {
    std::vector<SurfaceVertex> vertices;
    std::vector<std::uint16_t> indices;
};

GroundPlaneMesh build_ground_plane_mesh();

}  // namespace qv::ground_plane
