// The offscreen render of an instanced mesh: the instanced mesh renderer
// draws N copies of a mesh from a fixed camera into an sRGB image of the
// given size, plainly lit or with PBR shading of a solid material, and the
// image is read back as tight RGBA8 rows. The caller holds the render
// capture; the pass goes into it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "render/material/pbr_material.hpp"
#include "mesh/instancing/cpu_instancing.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::render::mesh_render {

inline constexpr const char* kInstancedPassLabel = "geometry.instanced_mesh";

struct PbrMeshSettings {
    render::material::PbrMaterial material;
    std::array<float, 3> environment{};
    std::array<float, 3> sun_color{};
};

// Base colour (0.85, 0.85, 0.9, 1), metallic 0, roughness 1, no textures;
// environment (0.03, 0.03, 0.03); sun (1, 1, 1).
PbrMeshSettings default_pbr_mesh_settings();

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // sRGB-encoded, rows top first
};

// Refusals (InvalidArgument): "image dimensions must be positive", "base
// mesh is empty", and with PBR "PBR meshes require finite positions,
// nonzero normals and valid indices" and "PBR instance transforms must be
// finite and invertible". Failures of the renderer, the mesh and instance
// uploads and PBR enabling are InvalidArgument carrying the error's
// display text; those of the GPU context, the targets and the readback
// keep their kinds.
Result<RgbaImage> render_instanced_mesh(std::uint32_t width, std::uint32_t height, const mesh::TriangleMesh& mesh,
                                        std::span<const foundation::math::Mat4> transforms,
                                        const std::optional<PbrMeshSettings>& pbr);

}  // namespace qv::render::mesh_render
