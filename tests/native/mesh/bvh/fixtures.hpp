// Small meshes shared by the BVH tests.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/bvh/median_split_records.hpp"
#include "mesh/bvh/types.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::bvh::testing {

// A small triangle in the z = 0 plane whose box is centred on (x, y, 0).
inline Triangle triangle_at(float x, float y = 0.0f, float half = 0.25f) {
    return Triangle{{x - half, y - half, 0.0f}, {x + half, y - half, 0.0f}, {x, y + half, 0.0f}};
}

// The same triangles as an indexed mesh (three vertices each).
inline mesh::TriangleMesh mesh_of(const std::vector<Triangle>& triangles) {
    mesh::TriangleMesh mesh;
    for (const Triangle& t : triangles) {
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.push_back(t.v0);
        mesh.positions.push_back(t.v1);
        mesh.positions.push_back(t.v2);
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
    return mesh;
}

}  // namespace qv::mesh::bvh::testing
