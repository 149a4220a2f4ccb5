/*
 * Merges the box and the sphere into one mesh, each with its own roughness, and reports an error
 * when that leaves no vertices or no indices.
 */
#include "viewer/core/cornell_scene.hpp"

namespace qv::viewer {

Result<SceneMesh> build_cornell_scene_mesh(const mesh::TriangleMesh& box, const mesh::TriangleMesh& sphere) {
    SceneMesh scene;
    scene.vertices.reserve(box.vertex_count() + sphere.vertex_count());
    scene.indices.reserve(box.indices.size() + sphere.indices.size());
    scene.extend_with_mesh(box, foundation::math::Mat4::identity(), kCornellBoxRoughness);
    foundation::math::Mat4 placed = foundation::math::Mat4::identity();
    placed.at(0, 0) = placed.at(1, 1) = placed.at(2, 2) = kCornellSphereScale;
    // The lift equals the scale: the unit sphere's lowest point, y = -1, lands at -0.35 + 0.35 =
    // 0.
    placed.at(1, 3) = kCornellSphereScale;
    scene.extend_with_mesh(sphere, placed, kCornellSphereRoughness);
    if (scene.vertices.empty() || scene.indices.empty())
        return unexpected(Error::invalid_data("P5.1 Cornell scene mesh is empty"));
    return scene;
}

}  // namespace qv::viewer
