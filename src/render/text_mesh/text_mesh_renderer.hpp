// Drawing extruded text meshes: one vertex and index buffer of the mesh,
// one uniform block of transform, colour, light and material, drawn
// blended over the target with an optional depth test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "text/outline_mesh/text_mesh.hpp"

namespace qv::render::text_mesh {

// The byte image of the shader's block; matrices column by column.
struct MeshUniforms {
    foundation::math::Mat4 model = foundation::math::Mat4::identity();
    foundation::math::Mat4 view = foundation::math::Mat4::identity();
    foundation::math::Mat4 proj = foundation::math::Mat4::identity();
    float color[4] = {1, 1, 1, 1};
    float light_dir_ws[4] = {0, -1, 0, 0};  // w: intensity, 0 leaves the ambient floor alone
    float mr[2] = {0, 1};                   // metallic, roughness
    float pad_mr[2] = {0, 0};
};
static_assert(sizeof(MeshUniforms) == 240);
static_assert(offsetof(MeshUniforms, view) == 64 && offsetof(MeshUniforms, proj) == 128);
static_assert(offsetof(MeshUniforms, color) == 192);

class TextMeshRenderer {
public:
    // With a depth format the pipeline tests and writes depth (less).
    static Result<TextMeshRenderer> create(const gpu::Device& device, std::optional<WGPUTextureFormat> depth_format,
                                           std::uint32_t sample_count = 1);

    // Replaces the mesh the renderer draws.
    Result<void> upload_mesh(const gpu::Device& device, const text::outline_mesh::TextMesh& mesh);
    MeshUniforms& uniforms() { return uniforms_; }
    void write_uniforms(const gpu::Queue& queue) const;
    std::uint32_t index_count() const { return index_count_; }

    // Draws the mesh into a pass over one "Rgba8Unorm" target (and the
    // depth format given at creation). Without a mesh it draws nothing.
    void draw(gpu::RenderPass& pass) const;

    // Owners drawing several meshes, each with its own block: a group over
    // the owner's uniform buffer (one MeshUniforms), and a draw of the
    // owner's buffers with it. Nothing is drawn for zero indices.
    Result<gpu::BindGroup> create_draw_group(const gpu::Device& device, const gpu::Buffer& uniforms) const;
    void draw_buffers(gpu::RenderPass& pass, const gpu::BindGroup& group, const gpu::Buffer& vertices,
                      const gpu::Buffer& indices, std::uint32_t index_count) const;

private:
    TextMeshRenderer() = default;

    std::optional<gpu::Buffer> vertices_;
    std::optional<gpu::Buffer> indices_;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
    gpu::Buffer uniform_buffer_;
    gpu::BindGroup bind_group_;
    MeshUniforms uniforms_;
    std::uint32_t index_count_ = 0;
};

}  // namespace qv::render::text_mesh
