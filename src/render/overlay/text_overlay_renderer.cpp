/*
 * Draws glyph quads as one instanced draw over a colour target that the caller's pass already has
 * open. GPU objects are built once in create, and afterwards only the bind group and the instance
 * buffer are replaced. Uniform edits stay on the CPU until write_uniforms, an atlas is sampled
 * only after recreate_bind_group, and glyphs come from the last upload_instances. All three should
 * be up to date before render, which only records commands and can therefore stay const.
 */
#include "render/overlay/text_overlay_renderer.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"

namespace qv::render::overlay {

namespace {

constexpr std::string_view kTextShaderPath = "src/shaders/overlay/text_overlay.wgsl";

// Two triangles covering the unit square.
constexpr float kQuadCorners[12] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};

// Shared by create and recreate_bind_group so that both fill the same slots: 0 uniforms, 1 atlas,
// 2 sampler. These numbers must match the layout entries in create and the bindings in the shader.
Result<gpu::BindGroup> text_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                       const gpu::Buffer& uniforms, const gpu::TextureView& atlas,
                                       const gpu::Sampler& sampler) {
    return gpu::create_bind_group(device, "text_overlay_bg", layout,
                                  {gpu::buffer_entry(0, uniforms), gpu::view_entry(1, atlas),
                                   gpu::sampler_entry(2, sampler)});
}

// Nothing is uploaded here: WebGPU zero-initialises textures, so the single texel reads as zero in
// either format passed in.
Result<gpu::Texture> placeholder_atlas(const gpu::Device& device, std::string label, WGPUTextureFormat format) {
    return gpu::create_texture(device, gpu::texture_2d(std::move(label), 1, 1, format,
                                                       WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
}

}  // namespace

// Each step returns its error at once, so a caller gets either a complete renderer or none. The
// order follows the dependencies: the bind group needs the layout, buffer, view and sampler, and
// the pipeline needs the layout and shader.
Result<TextOverlayRenderer> TextOverlayRenderer::create(const gpu::Device& device, WGPUTextureFormat target_format) {
    TextOverlayRenderer r;
    auto uniforms = gpu::create_buffer(device, gpu::uniform_buffer("text_overlay_uniforms", sizeof(TextOverlayUniforms)));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);

    const auto both = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    // Every later bind group is made against this layout, so an atlas must be a 2D view of a
    // filterable float format, whichever atlas is bound.
    auto layout = gpu::create_bind_group_layout(
        device, "text_overlay_bgl",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, sizeof(TextOverlayUniforms)),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);

    auto dummy = placeholder_atlas(device, "text_dummy_atlas", WGPUTextureFormat_RGBA8Unorm);
    QV_TRY(dummy);
    r.dummy_atlas_ = std::move(*dummy);
    auto dummy_view = gpu::create_view(r.dummy_atlas_, {});
    QV_TRY(dummy_view);
    r.dummy_view_ = std::move(*dummy_view);

    // Linear filtering interpolates the stored distances between texels, which keeps glyph edges
    // smooth when magnified; clamping stops a quad at the atlas border from sampling the opposite
    // side.
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler("text_atlas_sampler", WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, sampler_spec);
    QV_TRY(sampler);
    r.sampler_ = std::move(*sampler);

    auto group = text_bind_group(device, r.layout_, r.uniform_buffer_, r.dummy_view_, r.sampler_);
    QV_TRY(group);
    r.bind_group_ = std::move(*group);

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "text_overlay_shader",
                                                                shaders::required_text(kTextShaderPath));
    QV_TRY(shader);
    r.shader_ = std::move(*shader);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "text_overlay_pl", {&r.layout_});
    QV_TRY(pipeline_layout);

    gpu::RenderPipelineSpec spec;
    spec.label = "text_overlay_pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {r.shader_.module, "vs_main", {}};
    // Slot 0 advances per vertex, 8 bytes for one corner; slot 1 advances per glyph. The slot 1
    // offsets mirror TextInstance: four float pairs fill bytes 0 to 31, the two colours start at
    // 32 and 48, and the last float at 68 ends at 72, the stride. Reordering that struct means
    // changing these offsets and the shader locations 1 to 8 with it.
    spec.vertex_buffers = {
        {8, WGPUVertexStepMode_Vertex, {{WGPUVertexFormat_Float32x2, 0, 0}}},
        {sizeof(TextInstance),
         WGPUVertexStepMode_Instance,
         {{WGPUVertexFormat_Float32x2, 0, 1},
          {WGPUVertexFormat_Float32x2, 8, 2},
          {WGPUVertexFormat_Float32x2, 16, 3},
          {WGPUVertexFormat_Float32x2, 24, 4},
          {WGPUVertexFormat_Float32x4, 32, 5},
          {WGPUVertexFormat_Float32x4, 48, 6},
          {WGPUVertexFormat_Float32, 64, 7},
          {WGPUVertexFormat_Float32, 68, 8}}}};
    spec.fragment = gpu::ShaderStage{r.shader_.module, "fs_main", {}};
    // The pipeline is fixed to this format, so render needs a pass whose colour attachment has the
    // same one.
    spec.targets = {{target_format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    auto pipeline = gpu::create_render_pipeline(device, spec);
    QV_TRY(pipeline);
    r.pipeline_ = std::move(*pipeline);

    auto quad = gpu::create_buffer_init(
        device, {"text_overlay_quad", gpu::bytes_of(kQuadCorners), WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    QV_TRY(quad);
    r.quad_ = std::move(*quad);
    return r;
}

// The GPU sees changes made through uniforms() only after this call, whereas render tests the CPU
// copy of enabled directly.
void TextOverlayRenderer::write_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniform_buffer_, uniforms_);
}

Result<void> TextOverlayRenderer::recreate_bind_group(const gpu::Device& device, const gpu::TextureView* atlas) {
    // The argument wins over the stored view and does not replace it, so a later call without an
    // argument goes back to the stored atlas.
    if (atlas == nullptr && atlas_view_) atlas = &*atlas_view_;
    // Declared outside the branch because atlas may point at it until the group is created below.
    gpu::TextureView placeholder_view;
    if (atlas == nullptr) {
        auto placeholder = placeholder_atlas(device, "text_dummy_atlas_tmp", WGPUTextureFormat_RGBA8UnormSrgb);
        QV_TRY(placeholder);
        auto view = gpu::create_view(*placeholder, {});
        QV_TRY(view);
        placeholder_view = std::move(*view);
        atlas = &placeholder_view;
    }
    // The member is assigned only after creation succeeds, so a failure here also leaves the
    // previous group in use.
    auto group = text_bind_group(device, layout_, uniform_buffer_, *atlas, sampler_);
    QV_TRY(group);
    bind_group_ = std::move(*group);
    return {};
}

Result<void> TextOverlayRenderer::upload_instances(const gpu::Device& device, std::span<const TextInstance> instances) {
    count_ = static_cast<std::uint32_t>(instances.size());
    if (count_ == 0) return {};
    // Each non-empty upload makes a new buffer sized to its data, so there is no capacity to
    // track: 100 glyphs take 7200 bytes.
    auto buffer = gpu::create_buffer_init(device, {"text_overlay_instances", gpu::bytes_of(instances),
                                                   WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!buffer) {
        count_ = 0;
        instances_ = {};
        return unexpected(std::move(buffer).error());
    }
    instances_ = std::move(*buffer);
    return {};
}

void TextOverlayRenderer::render(gpu::RenderPass& pass) const {
    // Skipping on a zero count also covers the time before the first upload, when there is no
    // instance buffer to bind.
    if (uniforms_.enabled < 0.5f || count_ == 0) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, quad_);
    pass.set_vertex_buffer(1, instances_);
    // Six corner vertices per glyph, repeated count_ times; the buffer slots set above follow the
    // order of vertex_buffers in create.
    pass.draw(6, count_);
}

}  // namespace qv::render::overlay
