// The point and spot light pass: the light list and its block, their GPU
// copies, and the pipelines that add the lights over a G-buffer (deferred,
// one full-screen triangle) or onto meshes as they are drawn (forward).
// Each light is shadowed by its own layer of a shadow map array, rendered
// by the owner with light_view_projection (shadow_matrices.hpp); until the
// owner binds one, nothing is shadowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/lights/gpu/light_pass.hpp"
#include "scene/lights/point_spot_lights.hpp"

namespace qv::scene::lights {

class PointSpotLightRenderer {
public:
    // Pipelines for the owner's pass `targets`; the capacity as
    // PointSpotLightList takes it (32 by default, at most 64).
    static Result<PointSpotLightRenderer> create(const gpu::Device& device, const LightPassTargets& targets,
                                                 std::optional<std::size_t> max_lights = std::nullopt);

    PointSpotLightList& lights() noexcept { return lights_; }
    const PointSpotLightList& lights() const noexcept { return lights_; }

    // Builds the main group over the owner's G-buffer; the deferred pass
    // draws from then on. Missing views are an InvalidArgument error.
    Result<void> bind_gbuffer(const gpu::Device& device, const GBufferViews& gbuffer);
    // Binds a Depth32Float 2D-array view of `layers` square layers of
    // `size` texels: layer i holds the depth light i sees (0 near, 1 far).
    // Give it two layers or more: a single-layer texture is no array on the
    // GL backend, and its view would not sample as one.
    Result<void> bind_shadow_map(const gpu::Device& device, const gpu::TextureView& shadow_array,
                                 std::uint32_t layers, std::uint32_t size);

    // Writes the block, the lights (when there are any), the frame block
    // rebuilt from the block's camera, and each light's shadow matrix.
    void update_buffers(const gpu::Queue& queue) const;
    // One full-screen triangle adding every light, inside the owner's pass;
    // nothing without lights or before a G-buffer is bound.
    void render_deferred(gpu::RenderPass& pass) const;
    // Draws `vertex_count` vertices (position, normal, uv: 32 bytes each) lit
    // by every light, with the pass's depth test.
    void render_forward(gpu::RenderPass& pass, const gpu::Buffer& vertices, std::uint32_t vertex_count) const;

    bool has_gbuffer() const noexcept { return main_group_.has_value(); }

private:
    PointSpotLightRenderer() = default;

    PointSpotLightList lights_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout main_layout_, shadow_layout_;
    gpu::RenderPipeline deferred_pipeline_, forward_pipeline_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_, light_buffer_, frame_buffer_, shadow_matrix_buffer_;
    gpu::Sampler gbuffer_sampler_, shadow_sampler_;
    gpu::Texture placeholder_, shadow_placeholder_;
    gpu::TextureView placeholder_view_, shadow_placeholder_view_;
    std::optional<gpu::BindGroup> main_group_;  // over the owner's G-buffer
    gpu::BindGroup forward_group_;              // over placeholders: forward shading reads no G-buffer
    gpu::BindGroup shadow_group_;
    std::uint32_t shadow_layers_ = 0;
    std::uint32_t shadow_map_size_ = 1;
};

}  // namespace qv::scene::lights
