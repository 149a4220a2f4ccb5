/*
 * Builds the GPU objects for depth of field once, then records either one gather pass or a
 * horizontal and a vertical pass into a caller's encoder. The order of use is create,
 * create_bind_group, run, with create_bind_group needed again after a resize. The three pipelines
 * share one bind group layout, and the passes differ in their entry point and in which views sit
 * at the input and output bindings. The parameter block lives on the host in uniforms_ and is
 * uploaded by run, so edits made through uniforms() take effect at the next run.
 */
#include "render/depth_of_field/gpu/dof_renderer.hpp"

#include <string>
#include <utility>

#include "render/depth_of_field/dof_sample_sets.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"

namespace qv::render::depth_of_field {
namespace {

constexpr std::string_view kShaderPath = "src/shaders/depth_of_field/dof.wgsl";

}  // namespace

// Makes one texture with two views, one for reading it at a sampled binding and one for writing it
// at a storage binding. The views are created before the texture is moved into the Image. Both the
// output and the intermediate image come from here, so they share format and usage.
Result<DofRenderer::Image> DofRenderer::create_image(const gpu::Device& device, const char* label,
                                                     std::uint32_t width, std::uint32_t height) {
    const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc;
    auto texture = gpu::resources::tracked_create_texture(device, gpu::texture_2d(label, width, height, kDofOutputFormat, usage));
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView sample_view = texture->create_view();
    gpu::TextureView storage_view = texture->create_view();
    return Image{std::move(*texture), std::move(sample_view), std::move(storage_view)};
}

Result<DofRenderer> DofRenderer::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                        DofQuality quality) {
    // The renderer is filled in step by step as a local, so an early return on an error drops the
    // parts already made and the caller gets no half-built object.
    DofRenderer r;
    r.quality_ = quality;
    r.uniforms_ = initial_dof_uniforms(quality, width, height);

    auto buffer = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("dof_uniforms", sizeof(DofUniforms)));
    if (!buffer) return unexpected(std::move(buffer).error());
    r.uniform_buffer_.emplace(std::move(*buffer));
    auto output = create_image(device, "dof_output_texture", width, height);
    if (!output) return unexpected(std::move(output).error());
    r.output_.emplace(std::move(*output));
    auto intermediate = create_image(device, "dof_intermediate_texture", width, height);
    if (!intermediate) return unexpected(std::move(intermediate).error());
    r.intermediate_.emplace(std::move(*intermediate));

    auto sampler = gpu::create_sampler(device, gpu::clamped_sampler("dof_sampler", WGPUFilterMode_Linear));
    if (!sampler) return unexpected(std::move(sampler).error());
    r.sampler_ = std::move(*sampler);

    // The tables go in front of the shader text so that both compile as one module. WGSL wants
    // directives such as enable ahead of declarations, so the shader file cannot start with one.
    const std::string source = dof_sample_sets_wgsl() + std::string(shaders::required_text(kShaderPath));
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kDofShaderLabel, source);
    if (!shader) return unexpected(std::move(shader).error());
    r.shader_.emplace(std::move(*shader));

    const auto stage = WGPUShaderStage_Compute;
    // These binding numbers and types must agree with the declarations in the shader and with the
    // entries made in create_bind_group. Binding 2 is unfilterable, so the shader has to load
    // depth texels directly rather than read them through the filtering sampler at binding 3.
    auto layout = gpu::create_bind_group_layout(
        device, "dof_bind_group_layout",
        {gpu::buffer_layout_entry(0, stage, WGPUBufferBindingType_Uniform, sizeof(DofUniforms)),
         gpu::texture_layout_entry(1, stage, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(2, stage, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(3, stage, WGPUSamplerBindingType_Filtering),
         gpu::storage_texture_layout_entry(4, stage, kDofOutputFormat, WGPUTextureViewDimension_2D)});
    if (!layout) return unexpected(std::move(layout).error());
    r.layout_ = std::move(*layout);
    // One pipeline layout serves the three pipelines, which is why groups made from layout_ fit
    // each of them.
    auto pipeline_layout = gpu::create_pipeline_layout(device, "dof_pipeline_layout", {&r.layout_});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());

    const std::pair<const char*, const char*> entries[] = {{"dof_gather_pipeline", "cs_dof"},
                                                           {"dof_separable_h_pipeline", "cs_dof_separable_h"},
                                                           {"dof_separable_v_pipeline", "cs_dof_separable_v"}};
    // Runs parallel to entries: index 0 is gather, 1 horizontal, 2 vertical. The two lists must be
    // reordered together, or a pass would run another pass's entry point.
    gpu::ComputePipeline* targets[] = {&r.gather_pipeline_, &r.separable_h_pipeline_, &r.separable_v_pipeline_};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        gpu::ComputePipelineSpec spec;
        spec.label = entries[i].first;
        spec.layout = *pipeline_layout;
        spec.compute = {r.shader_->module, entries[i].second, {}};
        auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec);
        if (!pipeline) return unexpected(std::move(pipeline).error());
        *targets[i] = std::move(*pipeline);
    }
    return r;
}

// Both new images are made before either member is replaced, so a failure on the second cannot
// leave the renderer with images of two sizes. Pipelines, sampler and uniform buffer do not depend
// on the frame size and are kept.
Result<void> DofRenderer::resize(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    auto output = create_image(device, "dof_output_texture", width, height);
    if (!output) return unexpected(std::move(output).error());
    auto intermediate = create_image(device, "dof_intermediate_texture", width, height);
    if (!intermediate) return unexpected(std::move(intermediate).error());
    output_.emplace(std::move(*output));
    intermediate_.emplace(std::move(*intermediate));
    set_screen_size(uniforms_, width, height);
    // The groups bound the old images.
    gather_group_.reset();
    // With the groups empty, run returns an error until create_bind_group is called with views for
    // the new size.
    separable_h_group_.reset();
    separable_v_group_.reset();
    return {};
}

// Makes the groups for both methods at once, so set_method can switch between them without binding
// again. The three are stored after the last one succeeds; a failure leaves the previous set in
// place.
Result<void> DofRenderer::create_bind_group(const gpu::Device& device, const gpu::TextureView& color,
                                            const gpu::TextureView& depth, const gpu::TextureView& output) {
    // The uniform block, depth view and sampler are common to the three groups; just the view read
    // at binding 1 and the view written at binding 4 vary.
    auto group = [&](const char* label, const gpu::TextureView& input, const gpu::TextureView& written) {
        return gpu::create_bind_group(device, label, layout_,
                                      {gpu::buffer_entry(0, uniform_buffer()), gpu::view_entry(1, input),
                                       gpu::view_entry(2, depth), gpu::sampler_entry(3, sampler_),
                                       gpu::view_entry(4, written)});
    };
    auto gather = group("dof_bind_group", color, output);
    if (!gather) return unexpected(std::move(gather).error());
    // The horizontal pass writes the intermediate image through its storage view, and the vertical
    // group below reads the same image through its sample view.
    auto horizontal = group("dof_separable_h_bind_group", color, intermediate_->storage_view);
    if (!horizontal) return unexpected(std::move(horizontal).error());
    auto vertical = group("dof_separable_v_bind_group", intermediate_->sample_view, output);
    if (!vertical) return unexpected(std::move(vertical).error());
    gather_group_ = std::move(*gather);
    separable_h_group_ = std::move(*horizontal);
    separable_v_group_ = std::move(*vertical);
    return {};
}

Result<void> DofRenderer::run(const gpu::Queue& queue, const gpu::CommandEncoder& encoder) const {
    // has_bind_group looks at the gather group alone. That covers the separable groups too,
    // because the three are set together and reset together.
    if (!has_bind_group()) return unexpected(Error::render("depth of field has no bind group"));
    // The write goes through the queue, not the encoder, and so is not ordered among the recorded
    // passes. Two runs recorded into one submission would both see the later block.
    gpu::write_value(queue, uniform_buffer(), uniforms_);
    gpu::resources::shader_registry::record_shader_use(*shader_);
    // The counts come from screen_size in the block rather than from the textures, so changing
    // that field through uniforms() also changes the area covered.
    const Dispatch groups = dof_dispatch(uniforms_);
    auto pass = [&](const char* label, const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group) {
        gpu::ComputePass p = gpu::begin_compute_pass(encoder, label);
        p.set_pipeline(pipeline);
        p.set_bind_group(0, group);
        // A size of zero still begins and ends the pass but dispatches nothing, leaving the
        // written image as it was.
        if (groups.x > 0 && groups.y > 0) p.dispatch(groups.x, groups.y, 1);
        p.end();
    };
    if (method_ == DofMethod::Gather) {
        pass("dof_gather_pass", gather_pipeline_, *gather_group_);
    } else {
        // The horizontal pass has to be recorded first, since the vertical one reads the
        // intermediate image it fills.
        pass("dof_separable_h_pass", separable_h_pipeline_, *separable_h_group_);
        pass("dof_separable_v_pass", separable_v_pipeline_, *separable_v_group_);
    }
    return {};
}

}  // namespace qv::render::depth_of_field
