#include "render/vector/weighted_oit.hpp"

#include <algorithm>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::render::vector {

namespace {

constexpr std::string_view kComposeShaderPath = "src/shaders/vector/oit_compose.wgsl";
constexpr std::string_view kEdlShaderPath = "src/shaders/vector/point_edl.wgsl";

Result<gpu::resources::TrackedTexture> accumulation_texture(const gpu::Device& device, const char* label,
                                                       std::uint32_t width, std::uint32_t height,
                                                       WGPUTextureFormat format) {
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(label, width, height, format,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));
}

// The engine's full-screen triangle without vertex buffers, replacing the
// target.
gpu::RenderPipelineSpec fullscreen_spec(std::string label, gpu::PipelineLayout layout,
                                        const gpu::ShaderModule& module, WGPUTextureFormat target_format) {
    gpu::RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = std::move(layout);
    spec.vertex = {module, std::string(gpu::kFullscreenVertexEntry), {}};
    spec.fragment = gpu::ShaderStage{module, "fs_main", {}};
    spec.targets = {{target_format, std::nullopt, WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    return spec;
}

}  // namespace

std::vector<gpu::ColorTarget> accumulation_targets() {
    const gpu::BlendComponent add{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
    const gpu::BlendComponent reveal{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrc};
    return {{WGPUTextureFormat_RGBA16Float, gpu::BlendState{add, add}, WGPUColorWriteMask_All},
            {WGPUTextureFormat_R16Float, gpu::BlendState{reveal, reveal}, WGPUColorWriteMask_All}};
}

gpu::DepthStencilState accumulation_depth_state() {
    gpu::DepthStencilState depth;
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depth_write = true;
    depth.depth_compare = WGPUCompareFunction_Always;
    depth.stencil_read_mask = 0;
    depth.stencil_write_mask = 0;
    return depth;
}

Result<WeightedOIT> WeightedOIT::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                        WGPUTextureFormat target_format) {
    WeightedOIT oit;
    oit.width_ = width;
    oit.height_ = height;
    oit.target_format_ = target_format;

    auto accum = accumulation_texture(device, "zk.Vector.OIT.ColorAccum", width, height, WGPUTextureFormat_RGBA16Float);
    QV_TRY(accum);
    oit.accum_ = std::move(*accum);
    oit.accum_view_ = oit.accum_->create_view();
    auto reveal = accumulation_texture(device, "zk.Vector.OIT.RevealAccum", width, height, WGPUTextureFormat_R16Float);
    QV_TRY(reveal);
    oit.reveal_ = std::move(*reveal);
    oit.reveal_view_ = oit.reveal_->create_view();
    auto depth = accumulation_texture(device, "zk.Vector.OIT.Depth", width, height, WGPUTextureFormat_Depth32Float);
    QV_TRY(depth);
    oit.depth_ = std::move(*depth);
    oit.depth_view_ = oit.depth_->create_view();

    auto shader = gpu::resources::shader_registry::create_library_module(device, kComposeShaderLabel,
                                                         {gpu::kFullscreenTrianglePath, kComposeShaderPath});
    QV_TRY(shader);
    oit.compose_shader_ = std::move(*shader);

    const auto float_texture = [](std::uint32_t binding) {
        return gpu::texture_layout_entry(binding, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                         WGPUTextureViewDimension_2D);
    };
    auto layout = gpu::create_bind_group_layout(device, "zk.Vector.OIT.ComposeBindGroupLayout",
                                                {float_texture(0), float_texture(1)});
    QV_TRY(layout);
    oit.compose_layout_ = std::move(*layout);
    auto group = gpu::create_bind_group(device, "zk.Vector.OIT.ComposeBindGroup", oit.compose_layout_,
                                        {gpu::view_entry(0, oit.accum_view_), gpu::view_entry(1, oit.reveal_view_)});
    QV_TRY(group);
    oit.compose_group_ = std::move(*group);
    auto pipeline_layout =
        gpu::create_pipeline_layout(device, "zk.Vector.OIT.ComposePipelineLayout", {&oit.compose_layout_});
    QV_TRY(pipeline_layout);
    // A refused pipeline is recorded by the scoped creator and is no error
    // of construction; the compose then draws nothing.
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(
            device, fullscreen_spec("zk.Vector.OIT.ComposePipeline", *pipeline_layout, oit.compose_shader_.module,
                                    target_format)))
        oit.compose_pipeline_ = std::move(*made);
    return oit;
}

gpu::RenderPass WeightedOIT::begin_accumulation_timed(const gpu::CommandEncoder& encoder,
                                                      const std::optional<gpu::PassTimestamps>& timestamps) const {
    gpu::RenderPassSpec spec;
    spec.label = "zk.Vector.OIT.AccumulationPass";
    spec.colors = {gpu::ColorAttachment{.view = accum_view_, .clear = {0, 0, 0, 0}},
                   gpu::ColorAttachment{.view = reveal_view_, .clear = {1, 0, 0, 0}}};
    spec.depth = gpu::DepthAttachment{.view = depth_view_, .depth_clear = 1.0f};
    spec.timestamps = timestamps;
    return gpu::begin_render_pass(encoder, spec);
}

void WeightedOIT::compose(gpu::RenderPass& pass) const {
    gpu::resources::shader_registry::record_shader_use(compose_shader_);
    if (!compose_pipeline_) return;
    pass.set_pipeline(compose_pipeline_);
    pass.set_bind_group(0, compose_group_);
    pass.draw(3, 1);
}

void EdlPass::draw(gpu::RenderPass& pass) const {
    gpu::resources::shader_registry::record_shader_use(kEdlShaderLabel);
    if (!pipeline) return;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bind_group);
    pass.draw(3, 1);
}

Result<EdlPass> WeightedOIT::create_edl_pipeline(
    const gpu::Device& device, const gpu::TextureView& color_view, float strength, float radius_px) const {
    auto shader =
        gpu::resources::shader_registry::create_library_module(device, kEdlShaderLabel, {gpu::kFullscreenTrianglePath, kEdlShaderPath});
    QV_TRY(shader);
    const WGPUShaderStage fragment = WGPUShaderStage_Fragment;
    auto layout = gpu::create_bind_group_layout(
        device, "zk.Vector.PointEDL.BindGroupLayout",
        {gpu::texture_layout_entry(0, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(1, fragment, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(3, fragment, WGPUBufferBindingType_Uniform)});
    QV_TRY(layout);
    gpu::SamplerSpec sampler_spec;
    sampler_spec.label = "zk.Vector.PointEDL.Sampler";
    sampler_spec.mag_filter = WGPUFilterMode_Linear;
    sampler_spec.min_filter = WGPUFilterMode_Linear;
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, sampler_spec);
    QV_TRY(sampler);
    const EdlUniforms values{{1.0f / static_cast<float>(std::max(width_, 1u)),
                              1.0f / static_cast<float>(std::max(height_, 1u))},
                             strength,
                             radius_px};
    // Made with its contents and never written again.
    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{.label = "zk.Vector.PointEDL.Uniforms",
                                    .contents = gpu::bytes_of(values),
                                    .usage = WGPUBufferUsage_Uniform});
    QV_TRY(uniforms);
    auto group = gpu::create_bind_group(device, "zk.Vector.PointEDL.BindGroup", *layout,
                                        {gpu::view_entry(0, color_view), gpu::view_entry(1, depth_view_),
                                         gpu::sampler_entry(2, *sampler), gpu::buffer_entry(3, uniforms->buffer())});
    QV_TRY(group);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "zk.Vector.PointEDL.PipelineLayout", {&*layout});
    QV_TRY(pipeline_layout);
    gpu::RenderPipeline pipeline;
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(
            device, fullscreen_spec("zk.Vector.PointEDL.Pipeline", *pipeline_layout, shader->module, target_format_)))
        pipeline = std::move(*made);
    return EdlPass{std::move(pipeline), std::move(*group), std::move(*uniforms)};
}

}  // namespace qv::render::vector
