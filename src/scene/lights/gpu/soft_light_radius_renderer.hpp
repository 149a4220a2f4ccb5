// The soft-radius light pass: its record's GPU copy and the additive
// full-screen pipeline that lights every pixel whose world position (from
// the owner's depth texture) lies within the light's reach.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/lights/gpu/light_pass.hpp"
#include "scene/lights/soft_light_radius.hpp"

namespace qv::scene::lights {

class SoftLightRadiusRenderer {
public:
    static Result<SoftLightRadiusRenderer> create(const gpu::Device& device, const LightPassTargets& targets);

    SoftLightRadius& light() noexcept { return light_; }
    const SoftLightRadius& light() const noexcept { return light_; }

    // Builds the group over the owner's depth texture (a single-sampled 2D
    // float view holding the projection's depth in red); the pass draws
    // from then on.
    Result<void> bind_depth(const gpu::Device& device, const gpu::TextureView& depth);

    // Writes the record and the frame block of the camera (view: world to
    // eye, then the projection).
    void update_buffers(const gpu::Queue& queue, const Mat4& view, const Mat4& proj) const;
    // One additive full-screen triangle; nothing before a depth is bound.
    void render(gpu::RenderPass& pass) const;

    bool has_bind_group() const noexcept { return group_.has_value(); }

private:
    SoftLightRadiusRenderer() = default;

    SoftLightRadius light_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_, frame_buffer_;
    gpu::Sampler sampler_;
    std::optional<gpu::BindGroup> group_;
};

}  // namespace qv::scene::lights
