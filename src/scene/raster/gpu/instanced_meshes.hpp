// Instanced triangle meshes in the scene: each batch is one mesh uploaded
// once with K placement matrices, a colour and a directional light, drawn
// with one indexed, instanced draw per frame. The batches draw in the
// forward pass (colour and the scene's depth), at the scene's
// sample count: the opaque batches first, writing depth, then the
// translucent ones (alpha below 1) in their order, tested against that depth
// but not writing it, so that each blends over what lies behind it instead
// of hiding it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"

namespace qv::scene {

struct InstancedBatch {
    gpu::resources::TrackedBuffer vertices;   // "scene-instanced-vbuf"
    gpu::resources::TrackedBuffer indices;    // "scene-instanced-ibuf"
    gpu::resources::TrackedBuffer instances;  // "scene-instanced-instbuf"
    std::array<float, 4> color{};
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 0;
    std::array<float, 3> light_dir{};  // towards the light, as given
    float light_intensity = 0.0f;
};

struct InstancedMeshInput {
    std::span<const std::array<float, 3>> positions;
    std::span<const std::array<std::uint32_t, 3>> triangles;
    std::span<const std::array<float, 16>> transforms;  // row-major 4 x 4
    // One normal per position, or none: every vertex then gets (0, 0, 1).
    std::span<const std::array<float, 3>> normals;
    std::array<float, 4> color = {0.85f, 0.85f, 0.9f, 1.0f};
    std::array<float, 3> light_dir = {0.3f, 0.7f, 0.2f};  // towards the light: from above
    float light_intensity = 1.2f;  // negative or NaN becomes 0
};

// The vertices: positions with their normals, or with (0, 0, 1).
std::vector<render::mesh_render::VertexPN> instanced_vertices(std::span<const std::array<float, 3>> positions,
                                                      std::span<const std::array<float, 3>> normals);
// The instance records: each row-major matrix column by column.
std::vector<std::array<float, 16>> instance_records(std::span<const std::array<float, 16>> transforms);

class InstancedMeshesFamily : public SceneFamily {
public:
    int draw_order() const override { return family_order::kInstancedMeshes; }
    bool wants_forward_pass() const override { return renderer_.has_value() && !batches_.empty(); }
    void draw_forward(FrameContext& frame, gpu::RenderPass& pass) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    // Uploads a batch and returns its index; the renderer is made on the
    // first batch. A normals list of another length than the positions is
    // an InvalidArgument.
    Result<std::uint32_t> add(Scene& scene, const InstancedMeshInput& input);
    // Replaces one batch's placements; an index past the batches is an
    // InvalidArgument "instanced batch index out of range".
    Result<void> update_transforms(Scene& scene, std::uint32_t batch, std::span<const std::array<float, 16>> transforms);
    // Drops every batch and the draw slots grown for them.
    void clear();
    const std::vector<InstancedBatch>& batches() const noexcept { return batches_; }

private:
    void draw_batches(FrameContext& frame, gpu::RenderPass& pass, render::mesh_render::MeshInstancedRenderer& renderer,
                      bool translucent);

    std::optional<render::mesh_render::MeshInstancedRenderer> renderer_;
    std::optional<render::mesh_render::MeshInstancedRenderer> translucent_renderer_;  // made with the first such batch
    std::vector<InstancedBatch> batches_;
};

// The scene's instanced-mesh family, installed on first use.
InstancedMeshesFamily& instanced_meshes_of(Scene& scene);

}  // namespace qv::scene
