#include "viewer/core/ssr_scene_mesh.hpp"

#include <string>

#include "mesh/primitives/primitives.hpp"
#include "viewer/ssr_scene/scene_layout.hpp"

namespace qv::viewer {

Result<SceneMesh> build_ssr_scene_mesh(const ssr_scene::SsrScenePreset& preset) {
    using namespace ssr_scene;
    const mesh::TriangleMesh plane = mesh::primitives::generate_plane(kBackdropCells, kBackdropCells);
    const mesh::TriangleMesh sphere = mesh::primitives::generate_sphere(kSphereRings, kSphereSegments, 1.0f);
    const std::size_t vertices = plane.vertex_count() + preset.spheres.size() * sphere.vertex_count();
    if (vertices > kMaxSsrSceneVertexBytes / sizeof(MeshVertex))
        return unexpected(Error::invalid_data("SSR scene mesh is too large: " + std::to_string(preset.spheres.size()) +
                                              " spheres"));
    SceneMesh scene;
    scene.vertices.reserve(vertices);
    scene.indices.reserve(plane.indices.size() + preset.spheres.size() * sphere.indices.size());
    const ShapePlacement backdrop = backdrop_placement();
    scene.extend_with_mesh(plane, backdrop.transform, backdrop.roughness);
    for (std::size_t i = 0; i < preset.spheres.size(); ++i) {
        const ShapePlacement placed = sphere_placement(preset.spheres[i], i);
        scene.extend_with_mesh(sphere, placed.transform, placed.roughness);
    }
    if (scene.vertices.empty() || scene.indices.empty())
        return unexpected(Error::invalid_data("SSR scene mesh is empty"));
    return scene;
}

}  // namespace qv::viewer
