/*
 * Draws a texture through the lens shader into an output, either from a view the caller supplies
 * or from an intermediate texture the pass owns. For the second path ensure_intermediate has to
 * succeed first, and the caller fills that texture before the draw runs. Both paths end in record,
 * which rewrites the one uniform buffer and records a single draw.
 */
#include "viewer/post/gpu/post_process_pass.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/post/gpu/fullscreen_stage.hpp"

namespace qv::viewer::post {

namespace {

constexpr std::string_view kLensShaderPath = "src/shaders/viewer/terrain_lens.wgsl";

}  // namespace

// `color_format` is kept as well as built into the pipeline, because ensure_intermediate gives its
// texture the same format.
Result<PostProcessPass> PostProcessPass::create(const gpu::Device& device, WGPUTextureFormat color_format) {
    auto layout = sampled_input_layout(device, "post_process.bind_group_layout");
    if (!layout) return unexpected(std::move(layout).error());
    auto pipeline =
        create_stage_pipeline(device, {"post_process.pipeline_layout", "post_process.shader", "post_process.pipeline"},
                              kLensShaderPath, "fs_main", *layout, color_format);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    auto sampler = create_stage_sampler(device, "post_process.sampler");
    if (!sampler) return unexpected(std::move(sampler).error());
    const LensUniforms initial = initial_lens_uniforms();
    auto uniforms = create_stage_uniforms(device, "post_process.uniforms", gpu::bytes_of(initial));
    if (!uniforms) return unexpected(std::move(uniforms).error());
    return PostProcessPass(device, color_format, std::move(*layout), std::move(*pipeline), std::move(*sampler),
                           std::move(*uniforms));
}

// An unchanged size returns at once, so repeated calls make no new texture. The members change
// only after the new texture exists: if creation fails, the old texture, its view and its size
// stay together.
Result<void> PostProcessPass::ensure_intermediate(std::uint32_t width, std::uint32_t height) {
    if (intermediate_ && width == width_ && height == height_) return {};
    auto texture = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d("post_process.intermediate", width, height, format_,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                               WGPUTextureUsage_TextureBinding)));
    if (!texture) return unexpected(std::move(texture).error());
    intermediate_view_ = texture->create_view();
    intermediate_ = std::move(*texture);
    width_ = width;
    height_ = height;
    return {};
}

Result<void> PostProcessPass::record(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                     const gpu::TextureView& input, const gpu::TextureView& output,
                                     std::uint32_t width, std::uint32_t height, const LensValues& lens,
                                     bool load_output) {
    // Queue writes land ahead of the commands submitted after them, so two draws recorded for one
    // submission would both use the second lens values. `width` and `height` reach only this block
    // and do not set the area drawn.
    gpu::write_value(queue, uniforms_.buffer(), lens_uniforms(width, height, lens));
    auto group = gpu::create_bind_group(
        device_, "post_process.bind_group", layout_,
        {gpu::view_entry(0, input), gpu::sampler_entry(1, sampler_), gpu::buffer_entry(2, uniforms_.buffer())});
    if (!group) return unexpected(std::move(group).error());
    record_stage(encoder, "post_process.render_pass", output, pipeline_, std::move(*group), load_output);
    return {};
}

Result<void> PostProcessPass::apply_from_input(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                               const gpu::TextureView& input, const gpu::TextureView& output,
                                               std::uint32_t width, std::uint32_t height, const LensValues& lens) {
    return record(encoder, queue, input, output, width, height, lens, false);
}

Result<void> PostProcessPass::apply_final(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                          const gpu::TextureView& output, std::uint32_t width, std::uint32_t height,
                                          const LensValues& lens) {
    // Without the texture there is no view to bind, so the call fails before anything is written
    // or recorded.
    if (!intermediate_) return unexpected(Error::invalid_argument("Intermediate texture not allocated"));
    // `true` loads what `output` already holds, where apply_from_input clears it to opaque black.
    return record(encoder, queue, intermediate_view_, output, width, height, lens, true);
}

}  // namespace qv::viewer::post
