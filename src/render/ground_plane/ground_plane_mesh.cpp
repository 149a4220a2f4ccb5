/*
 * Builds the quad from constants, so every call returns the same four corners and six indices.
 */
#include "render/ground_plane/ground_plane_mesh.hpp"

namespace qv::render::ground_plane {

GroundPlaneMesh build_ground_plane_mesh() {
    GroundPlaneMesh mesh;
    mesh.vertices = {
        {{-500.0f, 0.0f, -500.0f}, {0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{500.0f, 0.0f, -500.0f}, {1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{500.0f, 0.0f, 500.0f}, {1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {{-500.0f, 0.0f, 500.0f}, {0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    // Both triangles share the 0-2 diagonal and one winding, which the pipeline's culling relies
    // on.
    mesh.indices = {0, 1, 2, 2, 3, 0};
    return mesh;
}

}  // namespace qv::render::ground_plane
