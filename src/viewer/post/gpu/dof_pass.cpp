/*
 * Blurs a colour image by depth in two fullscreen passes, first across into an intermediate
 * texture and then down into the output. The pipeline, sampler and one uniform buffer per
 * direction are made once in create, while the textures follow the frame size through
 * ensure_textures. apply takes the colour image from its caller and sizes the textures itself;
 * blur_input reads the pass's own input texture, so ensure_textures must have succeeded before it.
 * Both only record into the encoder, and submitting it is left to the caller.
 */
#include "viewer/post/gpu/dof_pass.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/post/gpu/fullscreen_stage.hpp"

namespace qv::viewer::post {

namespace {

constexpr std::string_view kDofShaderPath = "src/shaders/viewer/terrain_dof.wgsl";

// The textures are rendered into by one pass and sampled by another, so both usages are needed.
Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> pass_texture(const gpu::Device& device,
                                                                           std::string label, std::uint32_t width,
                                                                           std::uint32_t height,
                                                                           WGPUTextureFormat format) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::move(label), width, height, format,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_RenderAttachment)));
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView view = texture->create_view();
    return std::pair<gpu::resources::TrackedTexture, gpu::TextureView>(std::move(*texture), std::move(view));
}

}  // namespace

Result<DofPass> DofPass::create(const gpu::Device& device, WGPUTextureFormat color_format) {
    // Binding numbers and types here must agree with the entries in render_pass_with_buffer and
    // with the shader. Depth is declared unfilterable, so the filtering sampler at binding 2 may
    // not be used on it.
    auto layout = gpu::create_bind_group_layout(
        device, "dof.bind_group_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform,
                                  sizeof(DofPassUniforms))});
    if (!layout) return unexpected(std::move(layout).error());
    // The pipeline is built for color_format, and WebGPU requires a render target to have its
    // pipeline's format. The intermediate texture and the output must therefore use this same
    // format.
    auto pipeline = create_stage_pipeline(device, {"dof.pipeline_layout", "dof.shader", "dof.pipeline"}, kDofShaderPath,
                                          "fs_main", *layout, color_format);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    auto sampler = create_stage_sampler(device, "dof.color_sampler");
    if (!sampler) return unexpected(std::move(sampler).error());
    // Each direction has its own buffer because queue writes take effect before the commands
    // submitted after them. With one shared buffer, both passes would run with the direction
    // written last.
    const DofPassUniforms h = initial_dof_uniforms(kDofHorizontal), v = initial_dof_uniforms(kDofVertical);
    auto uniforms_h = create_stage_uniforms(device, "dof.uniforms_h", gpu::bytes_of(h));
    if (!uniforms_h) return unexpected(std::move(uniforms_h).error());
    auto uniforms_v = create_stage_uniforms(device, "dof.uniforms_v", gpu::bytes_of(v));
    if (!uniforms_v) return unexpected(std::move(uniforms_v).error());
    return DofPass(device, std::move(*layout), std::move(*pipeline), std::move(*sampler), std::move(*uniforms_h),
                   std::move(*uniforms_v));
}

// Keeps the current textures when size and format are unchanged, so calling it for each frame
// costs little. Going from 1024 x 768 to 1280 x 768 replaces both textures, and views of the old
// input no longer refer to the one that blur_input reads.
Result<void> DofPass::ensure_textures(std::uint32_t width, std::uint32_t height, WGPUTextureFormat color_format) {
    if (input_ && intermediate_ && width == width_ && height == height_ && input_->format() == color_format)
        return {};
    auto input = pass_texture(device_, "dof.input", width, height, color_format);
    if (!input) return unexpected(std::move(input).error());
    // Both textures are held in locals until the second one exists. If either creation fails, the
    // members still describe the previous pair and its size.
    auto intermediate = pass_texture(device_, "dof.intermediate", width, height, color_format);
    if (!intermediate) return unexpected(std::move(intermediate).error());
    input_ = std::move(input->first);
    input_view_ = std::move(input->second);
    intermediate_ = std::move(intermediate->first);
    intermediate_view_ = std::move(intermediate->second);
    width_ = width;
    height_ = height;
    return {};
}

Result<void> DofPass::render_pass_with_buffer(const gpu::CommandEncoder& encoder, const gpu::TextureView& color,
                                              const gpu::TextureView& depth, const gpu::TextureView& output,
                                              const gpu::Buffer& uniforms) const {
    // The group is made per call because the colour view differs between the two passes and the
    // textures can be replaced on a resize.
    auto group = gpu::create_bind_group(device_, "dof.bind_group", layout_,
                                        {gpu::view_entry(0, color), gpu::view_entry(1, depth),
                                         gpu::sampler_entry(2, sampler_), gpu::buffer_entry(3, uniforms)});
    if (!group) return unexpected(std::move(group).error());
    record_stage(encoder, "dof.render_pass", output, pipeline_, std::move(*group));
    return {};
}

void DofPass::write_uniforms(const gpu::Queue& queue, std::uint32_t width, std::uint32_t height, float near_plane,
                             float far_plane, const DofSettings& settings) const {
    // The two blocks differ in direction alone; the size, planes and lens values must match, or
    // the two halves of the blur would disagree.
    gpu::write_value(queue, uniforms_h_.buffer(),
                     dof_uniforms(settings, width, height, near_plane, far_plane, kDofHorizontal));
    gpu::write_value(queue, uniforms_v_.buffer(),
                     dof_uniforms(settings, width, height, near_plane, far_plane, kDofVertical));
}

Result<void> DofPass::apply(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                            const gpu::TextureView& color, const gpu::TextureView& depth,
                            const gpu::TextureView& output, float near_plane, float far_plane, std::uint32_t width,
                            std::uint32_t height, WGPUTextureFormat color_format, const DofSettings& settings) {
    // This comes first because it creates the intermediate view that the first pass renders into
    // and the second one samples.
    if (auto made = ensure_textures(width, height, color_format); !made) return made;
    write_uniforms(queue, width, height, near_plane, far_plane, settings);
    // The first pass cannot write straight to the output, since the second has to sample its
    // result and a texture cannot be sampled while it is the render target. Depth comes from the
    // caller's view both times.
    if (auto across = render_pass_with_buffer(encoder, color, depth, intermediate_view_, uniforms_h_.buffer());
        !across)
        return across;
    // If this pass fails, the first one is already recorded in the encoder, so the caller should
    // not treat the output as written.
    return render_pass_with_buffer(encoder, intermediate_view_, depth, output, uniforms_v_.buffer());
}

Result<void> DofPass::blur_input(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                 const gpu::TextureView& depth, const gpu::TextureView& output, float near_plane,
                                 float far_plane, const DofSettings& settings) {
    // input_ and intermediate_ are set together, so testing one covers both.
    if (!input_) return unexpected(Error::invalid_argument("the depth-of-field input texture was never made"));
    // The stored size is used, so the blur matches the textures from the last successful
    // ensure_textures.
    write_uniforms(queue, width_, height_, near_plane, far_plane, settings);
    if (auto across = render_pass_with_buffer(encoder, input_view_, depth, intermediate_view_, uniforms_h_.buffer());
        !across)
        return across;
    // The output must not be the intermediate texture, which is being sampled here.
    return render_pass_with_buffer(encoder, intermediate_view_, depth, output, uniforms_v_.buffer());
}

}  // namespace qv::viewer::post
