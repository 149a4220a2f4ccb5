// The rectangular area light pass: the light list, its GPU copies, the two
// look-up tables, and the additive full-screen pipeline that adds every
// area light's diffuse light over a G-buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/lights/gpu/light_pass.hpp"
#include "scene/lights/rect_area_lights.hpp"

namespace qv::scene::lights {

class LTCRectAreaLightRenderer {
public:
    // Creates every resource and uploads the look-up tables; the first
    // resource refused is the error (see creation_failure_message).
    static Result<LTCRectAreaLightRenderer> create(const gpu::Device& device, const gpu::Queue& queue,
                                                   const LightPassTargets& targets,
                                                   std::optional<std::size_t> max_lights = std::nullopt);
    // "Failed to create LTC rect area light renderer: " and the error's text.
    static std::string creation_failure_message(const Error& error);

    RectAreaLightList& lights() noexcept { return lights_; }
    const RectAreaLightList& lights() const noexcept { return lights_; }

    Result<void> bind_gbuffer(const gpu::Device& device, const GBufferViews& gbuffer);

    // Writes the block, the lights and the camera's frame block. The light
    // buffer grows (by doubling, up to the capacity) when the list outgrew
    // it; a refused buffer is the error and leaves the old one.
    Result<void> update_buffers(const gpu::Device& device, const gpu::Queue& queue, const Mat4& view,
                                const Mat4& proj);
    // One additive full-screen triangle; nothing without lights or before a
    // G-buffer is bound.
    void render(gpu::RenderPass& pass) const;

private:
    LTCRectAreaLightRenderer() = default;
    Result<void> rebuild_light_group(const gpu::Device& device);

    RectAreaLightList lights_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout light_layout_, gbuffer_layout_;
    gpu::RenderPipeline pipeline_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_, light_buffer_, frame_buffer_;
    std::optional<gpu::resources::TrackedTexture> matrix_table_, scale_table_;
    gpu::TextureView matrix_view_, scale_view_;
    gpu::Sampler sampler_;
    std::size_t light_slots_ = 0;
    gpu::BindGroup light_group_;
    std::optional<gpu::BindGroup> gbuffer_group_;
};

}  // namespace qv::scene::lights
