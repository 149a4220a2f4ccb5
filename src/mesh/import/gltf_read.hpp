// glTF files (.gltf text with external or embedded buffers, or binary .glb)
// read into one triangle mesh. The scene's node tree is walked without
// recursion and each node's world transform is applied to the positions and
// normals of its mesh. Only regular files are opened, and buffers named by
// URI are read only from the glTF's own folder or below it. Images are not
// decoded; materials give their name and base colour factor only.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::gltf_read {

// A node reached from the scene, with its world transform (column-major).
struct NodeRecord {
    std::string name;
    std::array<float, 16> world{};
};

struct MaterialRecord {
    std::string name;
    std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct GltfImport {
    mesh::TriangleMesh mesh;
    std::vector<NodeRecord> nodes;
    std::vector<MaterialRecord> materials;
};

// The triangle primitives of every node of the scene in one mesh, with
// normals when every primitive has them (else none), texture coordinates
// likewise. A scene without a triangle is an error, as are accessors that
// reach past their buffers and indices past their vertices.
Result<GltfImport> import_gltf_with_metadata(std::string_view path);

}  // namespace qv::gltf_read
