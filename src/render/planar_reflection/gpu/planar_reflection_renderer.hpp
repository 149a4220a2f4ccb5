// The reflection's GPU side: the square target the world is drawn into as
// the mirrored camera sees it, its depth, the sampler and uniform buffer
// the main pass reads it through, and the bind group that hands all four to
// the terrain shader.
#pragma once

#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/planar_reflection/reflection_quality.hpp"
#include "render/planar_reflection/reflection_uniforms.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::planar_reflection {

inline constexpr WGPUTextureFormat kReflectionColorFormat = WGPUTextureFormat_RGBA8Unorm;
inline constexpr WGPUTextureFormat kReflectionDepthFormat = WGPUTextureFormat_Depth32Float;

class PlanarReflectionRenderer {
public:
    // Creates the uniform buffer, the colour and depth targets with their
    // views, and the sampler; the first refused allocation's error is
    // returned and nothing further is made.
    static Result<PlanarReflectionRenderer> create(const gpu::Device& device, ReflectionQuality quality);

    // Builds the group against `layout` (binding 0 the uniform block, 1 the
    // colour target, 2 the sampler, 3 the depth target), replacing the last.
    Result<void> create_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout);

    // Writes the whole block into the uniform buffer.
    void upload(const gpu::Queue& queue) const;

    // Begins the mirrored pass "planar_reflection_pass" on the targets:
    // colour cleared to transparent black, depth to 1, both stored.
    gpu::RenderPass begin_reflection_pass(const gpu::CommandEncoder& encoder) const;

    PlanarReflectionUniforms& uniforms() noexcept { return uniforms_; }
    const PlanarReflectionUniforms& uniforms() const noexcept { return uniforms_; }
    void set_mode(ReflectionMode mode) noexcept { uniforms_.enable_reflections = static_cast<std::uint32_t>(mode); }
    ReflectionQuality quality() const noexcept { return quality_; }
    std::uint32_t target_size() const noexcept { return color_->size().width; }
    ReflectionCost performance() const noexcept { return reflection_cost(quality_, uniforms_.blur_kernel_size); }

    const gpu::Buffer& uniform_buffer() const noexcept { return uniform_buffer_->buffer(); }
    const gpu::Texture& color_texture() const noexcept { return color_->texture(); }
    const gpu::Texture& depth_texture() const noexcept { return depth_->texture(); }
    const gpu::TextureView& color_sample_view() const noexcept { return color_sample_view_; }
    const gpu::TextureView& color_target_view() const noexcept { return color_target_view_; }
    const gpu::TextureView& depth_view() const noexcept { return depth_view_; }
    const gpu::Sampler& sampler() const noexcept { return sampler_; }
    // None until create_bind_group is called.
    const gpu::BindGroup* bind_group() const noexcept { return bind_group_ ? &*bind_group_ : nullptr; }

private:
    PlanarReflectionRenderer() = default;

    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;
    std::optional<gpu::resources::TrackedTexture> color_;
    std::optional<gpu::resources::TrackedTexture> depth_;
    gpu::TextureView color_sample_view_;
    gpu::TextureView color_target_view_;
    gpu::TextureView depth_view_;
    gpu::Sampler sampler_;
    PlanarReflectionUniforms uniforms_;
    std::optional<gpu::BindGroup> bind_group_;
    ReflectionQuality quality_ = ReflectionQuality::Low;
};

}  // namespace qv::render::planar_reflection
