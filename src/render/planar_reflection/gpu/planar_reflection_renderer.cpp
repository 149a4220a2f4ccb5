/*
 * Owns the GPU resources of the reflection and a CPU copy of its uniform block. Creation makes
 * everything but the bind group, which needs a layout and so is built by a later call. Edits to
 * the block stay on the CPU until upload copies it to the buffer. In a frame the mirrored pass
 * draws into the targets first, and the main pass then reads them through the bind group.
 */
#include "render/planar_reflection/gpu/planar_reflection_renderer.hpp"

#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::planar_reflection {

// Each resource moves into r as soon as it is made, so an early return releases what r holds by
// then. The accessors dereference the optionals unchecked and rely on the steps here having
// succeeded.
Result<PlanarReflectionRenderer> PlanarReflectionRenderer::create(const gpu::Device& device,
                                                                  ReflectionQuality quality) {
    PlanarReflectionRenderer r;
    r.quality_ = quality;
    r.uniforms_ = initial_reflection_uniforms(quality);
    const std::uint32_t size = reflection_quality_settings(quality).target_size;

    auto buffer = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("planar_reflection_uniforms", sizeof(PlanarReflectionUniforms)));
    if (!buffer) return unexpected(std::move(buffer).error());
    r.uniform_buffer_.emplace(std::move(*buffer));

    // Colour and depth are both drawn into and later bound for reading, so both need the two
    // usages. At 4 bytes a texel, a 4096-pixel target takes 64 MiB for colour and as much again
    // for depth.
    const auto target_usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
    auto color = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("planar_reflection_texture", size, size, kReflectionColorFormat, target_usage));
    if (!color) return unexpected(std::move(color).error());
    r.color_.emplace(std::move(*color));
    auto depth = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("planar_reflection_depth", size, size, kReflectionDepthFormat, target_usage));
    if (!depth) return unexpected(std::move(depth).error());
    r.depth_.emplace(std::move(*depth));
    // One view for sampling in the main pass, one for drawing into in the
    // mirrored pass.
    r.color_sample_view_ = r.color_->create_view();
    r.color_target_view_ = r.color_->create_view();
    r.depth_view_ = r.depth_->create_view();

    gpu::SamplerSpec sampler = gpu::clamped_sampler("planar_reflection_sampler", WGPUFilterMode_Linear);
    auto made = gpu::create_sampler(device, sampler);
    if (!made) return unexpected(std::move(made).error());
    r.sampler_ = std::move(*made);
    return r;
}

Result<void> PlanarReflectionRenderer::create_bind_group(const gpu::Device& device,
                                                         const gpu::BindGroupLayout& layout) {
    auto group = gpu::create_bind_group(device, "planar_reflection_bind_group", layout,
                                        {gpu::buffer_entry(0, uniform_buffer()), gpu::view_entry(1, color_sample_view_),
                                         gpu::sampler_entry(2, sampler_), gpu::view_entry(3, depth_view_)});
    // A failure returns before the assignment, so a group built earlier stays in place.
    if (!group) return unexpected(std::move(group).error());
    bind_group_ = std::move(*group);
    return {};
}

void PlanarReflectionRenderer::upload(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniform_buffer(), uniforms_);
}

// WebGPU refuses a pass that samples a texture it is also writing, so the group from
// create_bind_group, which names both targets, cannot be set inside this pass.
gpu::RenderPass PlanarReflectionRenderer::begin_reflection_pass(const gpu::CommandEncoder& encoder) const {
    gpu::RenderPassSpec spec;
    spec.label = "planar_reflection_pass";
    gpu::ColorAttachment color;
    color.view = color_target_view_;
    color.clear = {0.0, 0.0, 0.0, 0.0};
    spec.colors.push_back(std::move(color));
    gpu::DepthAttachment depth;
    depth.view = depth_view_;
    spec.depth = std::move(depth);
    return gpu::begin_render_pass(encoder, spec);
}

}  // namespace qv::render::planar_reflection
