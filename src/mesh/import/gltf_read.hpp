// glTF files (.gltf text with external or embedded buffers, or binary .glb)
// read into one world-space triangle mesh, with a summary of every material
// and the material of every primitive that went into the mesh.
//
// The scene the asset names (else its first) is walked depth first without
// recursion, a node's own primitives before its children's, each placed by
// its node's world transform (parent times child). Without a scene, or when
// the scene places no triangle, every mesh's primitives are taken as stored,
// in mesh order. Only triangle lists are imported. Normals and tangent
// directions stay perpendicular to the surface under uneven scale (normals
// through the inverse transpose, tangents through the transform itself),
// and a mirroring node turns its triangles' winding and its tangents'
// handedness so that front faces stay front. Normals, texture coordinates
// and tangents each survive the merge only when every primitive has them.
// The file checks (folder rule, sizes before allocation, no image opened)
// are those of gltf_document.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::import {

// A texture reference's texture transform extension, only reported: the
// mesh's texture coordinates are never changed by it.
struct GltfTextureTransform {
    std::array<float, 2> offset{0.0f, 0.0f};
    float rotation = 0.0f;  // radians
    std::array<float, 2> scale{1.0f, 1.0f};
    // The texture coordinate set it substitutes, when it names one.
    std::optional<std::uint32_t> tex_coord;
};

// One texture reference of a material.
struct GltfTextureSlot {
    std::uint64_t texture_index = 0;
    std::uint64_t image_index = 0;  // the texture's source image
    std::uint32_t tex_coord = 0;
    std::optional<GltfTextureTransform> transform;
};

// A material as the asset states it, absent members at glTF's defaults.
struct GltfMaterialSummary {
    std::uint64_t index = 0;
    std::optional<std::string> name;
    std::array<float, 4> base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
    float metallic_factor = 1.0f;
    float roughness_factor = 1.0f;
    std::string alpha_mode = "OPAQUE";  // "OPAQUE", "MASK" or "BLEND"
    std::optional<float> alpha_cutoff;
    bool double_sided = false;
    std::array<float, 3> emissive_factor{0.0f, 0.0f, 0.0f};
    bool has_base_color_texture = false;
    bool has_metallic_roughness_texture = false;
    bool has_normal_texture = false;
    bool has_occlusion_texture = false;
    bool has_emissive_texture = false;
    bool unlit = false;
    std::optional<GltfTextureSlot> base_color_texture;
    std::optional<GltfTextureSlot> metallic_roughness_texture;
    std::optional<GltfTextureSlot> normal_texture;
    std::optional<GltfTextureSlot> occlusion_texture;
    std::optional<GltfTextureSlot> emissive_texture;
};

struct GltfImport {
    mesh::TriangleMesh mesh;
    // Every material of the asset, in its order, used or not.
    std::vector<GltfMaterialSummary> materials;
    // Per primitive that went into the mesh, in mesh order: its material.
    std::vector<std::optional<std::uint64_t>> primitive_materials;
};

// An Io error when the file cannot be read or is not a sound glTF asset; a
// Render error when it holds no triangle ("glTF contains no mesh
// primitives"), when an index is past its primitive's vertices ("glTF
// primitive index {i} out of range for {n} vertices"), or when its
// triangles cannot be taken as stored.
Result<GltfImport> import_gltf_with_metadata(std::string_view path);

}  // namespace qv::mesh::import
