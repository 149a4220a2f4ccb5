/*
 * Draws transparent triangles into off-screen targets and resolves them over a background.
 * create() builds every lasting GPU object and settles whether two-output blending is usable. For
 * a frame, upload_uniforms() sends the settings, accumulate() fills the sum and revealage targets
 * and, if the settings ask for it, the two-output colour target, and compose() reads all three.
 * compose() must therefore be recorded after accumulate(). The settings steer both sides: the CPU
 * reads them while recording, the shaders through the uniform blocks.
 */
#include "render/screen_space/dual_source_oit.hpp"

#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::screen_space {
namespace {

constexpr std::string_view kSurfaceShaderPath = "src/shaders/oit/dual_source_oit.wgsl";
constexpr std::string_view kBlendShaderPath = "src/shaders/oit/dual_source_oit_blend.wgsl";
constexpr std::string_view kComposeShaderPath = "src/shaders/oit/dual_source_oit_compose.wgsl";

// Failures read as the error's display text, as the scene class reports them.
template <class T>
Result<T> plain(Result<T> r) {
    // On failure just the message is carried into a new render error, so callers cannot tell
    // failures apart by the original error's kind.
    if (r) return r;
    return unexpected(Error::render(r.error().message()));
}

// Accumulation adds premultiplied colour and alpha; revealage keeps
// dst × (1 − alpha), the share of the background still showing.
gpu::BlendState adding() {
    // The sum is the same in either order: 0.5 and 0.25 written to a cleared channel give 0.75
    // whichever comes first.
    gpu::BlendComponent add{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One};
    return {add, add};
}
gpu::BlendState revealing() {
    // OneMinusSrc works per channel on the source colour, not its alpha. The revealage target has
    // only a red channel, so the shader's second output must carry alpha in red. From a clear
    // value of 1, alphas 0.5 and 0.2 leave 1 × 0.5 × 0.8 = 0.4, in either order.
    gpu::BlendComponent keep{WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrc};
    return {keep, keep};
}
// Two-output blending: dst = src0 + dst × src1, the second output being
// the per-channel share of what lies behind that still shows.
gpu::BlendState transmitting() {
    // Unlike the other two blends, this one depends on draw order. Take layers A (src0 0.4, src1
    // 0.5) and B (src0 0.1, src1 0.8) over 0: A then B gives 0.1 + 0.4 × 0.8 = 0.42, while B then
    // A gives 0.4 + 0.1 × 0.5 = 0.45.
    gpu::BlendComponent over{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Src1};
    return {over, over};
}

}  // namespace

// Any refused resource ends the build and returns its error, and the partly filled renderer is
// released. The two-output shader and pipeline are the exception: losing them merely turns that
// mode off.
Result<DualSourceOitRenderer> DualSourceOitRenderer::create(const gpu::Device& device, std::uint32_t width,
                                                            std::uint32_t height, WGPUTextureFormat output_format) {
    DualSourceOitRenderer r(gpu::device_has_feature(device, WGPUFeatureName_DualSourceBlending));
    r.width_ = width;
    r.height_ = height;

    auto surface = plain(gpu::resources::shader_registry::create_labeled_shader_module(device, "DualSourceOIT.Shader",
                                                                       shaders::required_text(kSurfaceShaderPath)));
    if (!surface) return unexpected(surface.error());
    r.surface_shader_ = surface->module;
    auto compose = plain(gpu::resources::shader_registry::create_library_module(device, "DualSourceOIT.Compose",
                                                                {gpu::kFullscreenTrianglePath, kComposeShaderPath}));
    if (!compose) return unexpected(compose.error());
    r.compose_shader_ = compose->module;

    // Default values size and fill the two buffers. Settings reach the GPU only through
    // upload_uniforms(), so it has to run before a frame depends on them.
    const render::oit::OitUniforms uniforms;
    const render::oit::OitComposeUniforms compose_uniforms;
    auto u = plain(gpu::create_buffer_init(device, {"DualSourceOIT.Uniforms", gpu::bytes_of(uniforms),
                                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));
    if (!u) return unexpected(u.error());
    r.uniforms_ = *u;
    auto cu = plain(gpu::create_buffer_init(device, {"DualSourceOIT.ComposeUniforms", gpu::bytes_of(compose_uniforms),
                                                     WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));
    if (!cu) return unexpected(cu.error());
    r.compose_uniforms_ = *cu;

    // The block is visible to the fragment stage alone. The vertex stage has no binding, which
    // suits positions that already arrive in clip space.
    auto surface_layout = plain(gpu::create_bind_group_layout(
        device, "DualSourceOIT.BindGroupLayout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform, 16)}));
    if (!surface_layout) return unexpected(surface_layout.error());
    r.surface_layout_ = *surface_layout;
    auto texture_entry = [](std::uint32_t binding) {
        return gpu::texture_layout_entry(binding, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                         WGPUTextureViewDimension_2D);
    };
    // Bindings 1 to 4 are the two-output colour, the weighted sum, the revealage and the
    // background, in the order compose() fills them. The two lists must change together.
    auto compose_layout = plain(gpu::create_bind_group_layout(
        device, "DualSourceOIT.ComposeBindGroupLayout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform, 16), texture_entry(1),
         texture_entry(2), texture_entry(3), texture_entry(4),
         gpu::sampler_layout_entry(5, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)}));
    if (!compose_layout) return unexpected(compose_layout.error());
    r.compose_layout_ = *compose_layout;

    gpu::SamplerSpec sampler_spec;
    sampler_spec.label = "DualSourceOIT.Sampler";
    sampler_spec.mag_filter = WGPUFilterMode_Linear;
    sampler_spec.min_filter = WGPUFilterMode_Linear;
    auto sampler = plain(gpu::create_sampler(device, sampler_spec));
    if (!sampler) return unexpected(sampler.error());
    r.sampler_ = *sampler;

    // The three composition pipelines share this layout, so compose() can build the same bind
    // group whichever view is asked for.
    auto compose_pl = plain(gpu::create_pipeline_layout(device, "DualSourceOIT.ComposePipelineLayout", {&r.compose_layout_}));
    if (!compose_pl) return unexpected(compose_pl.error());
    // One pipeline per composition entry: the result, the debug view and
    // the adaptive choice between the two layers.
    const std::pair<const char*, const char*> compose_entries[] = {
        {"DualSourceOIT.ComposePipeline", "fs_main"},
        {"DualSourceOIT.ComposeDebugPipeline", "fs_debug"},
        {"DualSourceOIT.ComposeAdaptivePipeline", "fs_adaptive"}};
    static_assert(std::size(compose_entries) == std::tuple_size_v<decltype(r.compose_pipelines_)>);
    for (std::size_t i = 0; i < std::size(compose_entries); ++i) {
        gpu::RenderPipelineSpec compose_spec;
        compose_spec.label = compose_entries[i].first;
        compose_spec.layout = *compose_pl;
        compose_spec.vertex = {r.compose_shader_, std::string(gpu::kFullscreenVertexEntry), {}};
        compose_spec.fragment = gpu::ShaderStage{r.compose_shader_, compose_entries[i].second, {}};
        compose_spec.targets = {{output_format, gpu::premultiplied_alpha_blending(), WGPUColorWriteMask_All}};
        auto compose_pipeline = plain(gpu::resources::shader_registry::create_render_pipeline_scoped(device, compose_spec));
        if (!compose_pipeline) return unexpected(compose_pipeline.error());
        r.compose_pipelines_[i] = *compose_pipeline;
    }

    auto surface_pl = plain(gpu::create_pipeline_layout(device, "DualSourceOIT.AccumulatePipelineLayout", {&r.surface_layout_}));
    if (!surface_pl) return unexpected(surface_pl.error());
    // Both surface pipelines share this vertex layout. Offsets 0, 12 and 24 follow OitVertex's
    // fields and the stride is its 32 bytes, so a change to the struct has to be repeated here and
    // in the shader's locations 0 to 2.
    auto surface_pipeline = [&](const char* label, const gpu::ShaderModule& module, const char* entry,
                                std::vector<gpu::ColorTarget> targets) {
        gpu::RenderPipelineSpec spec;
        spec.label = label;
        spec.layout = *surface_pl;
        spec.vertex = {module, "vs_main", {}};
        spec.vertex_buffers = {{sizeof(OitVertex),
                                WGPUVertexStepMode_Vertex,
                                {{WGPUVertexFormat_Float32x3, 0, 0},
                                 {WGPUVertexFormat_Float32x3, 12, 1},
                                 {WGPUVertexFormat_Float32x2, 24, 2}}}};
        spec.fragment = gpu::ShaderStage{module, entry, {}};
        spec.targets = std::move(targets);
        return plain(gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec));
    };
    // Target order and formats must match the attachments accumulate() pushes, sum first and
    // revealage second, or the pass rejects the pipeline.
    auto accumulate_pipeline = surface_pipeline(
        "DualSourceOIT.AccumulatePipeline", r.surface_shader_, "fs_main",
        {{WGPUTextureFormat_RGBA16Float, adding(), WGPUColorWriteMask_All},
         {WGPUTextureFormat_R16Float, revealing(), WGPUColorWriteMask_All}});
    if (!accumulate_pipeline) return unexpected(accumulate_pipeline.error());
    r.accumulate_pipeline_ = *accumulate_pipeline;

    // A device that lists two-output blending but refuses the shader or the
    // pipeline (a refused pipeline is recorded as a degradation) composes
    // through the weighted blended path, as a device without the feature
    // does.
    if (r.settings_.dual_source_supported()) {
        // Joining the surface file supplies the "vs_main" that surface_pipeline() expects. The
        // module is built only on devices with the feature, so others never have to compile it.
        auto blend_shader = gpu::resources::shader_registry::create_library_module(device, "DualSourceOIT.BlendShader",
                                                                   {kBlendShaderPath, kSurfaceShaderPath});
        // Starting as an error lets a refused shader and a refused pipeline take the same fallback
        // below. This message is never returned to the caller.
        Result<gpu::RenderPipeline> blend_pipeline = unexpected(Error::render("no two-output blending shader"));
        if (blend_shader) {
            // WebGPU allows a single colour target when a blend uses the second source, which is
            // why this layer needs its own pipeline and pass instead of a third target in the
            // accumulation pass.
            blend_pipeline = surface_pipeline("DualSourceOIT.DualSourcePipeline", blend_shader->module, "fs_dual_source",
                                              {{WGPUTextureFormat_RGBA16Float, transmitting(), WGPUColorWriteMask_All}});
        }
        if (blend_pipeline) {
            r.dual_source_pipeline_ = *blend_pipeline;
        } else {
            // Rebuilds the settings with the value the constructor passes on a device without the
            // feature, so both cases end in the same state.
            r.settings_ = render::oit::OitSettings(false);
        }
    }
    // Made once, because uniforms_ is rewritten in place and never replaced.
    auto surface_group = plain(gpu::create_bind_group(device, "DualSourceOIT.BindGroup", r.surface_layout_,
                                                      {gpu::buffer_entry(0, r.uniforms_)}));
    if (!surface_group) return unexpected(surface_group.error());
    r.surface_group_ = *surface_group;

    // Each target is drawn into by accumulate() and then sampled by compose(), hence both usages.
    const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
    auto make_target = [&](const char* label, WGPUTextureFormat format, gpu::Texture& texture,
                           gpu::TextureView& view) -> Result<void> {
        auto t = plain(gpu::create_texture(device, gpu::texture_2d(label, width, height, format, usage)));
        if (!t) return unexpected(t.error());
        texture = *t;
        view = gpu::whole_view(texture);
        return {};
    };
    // The colour target is made even without two-output blending, since compose() always binds its
    // view. All three creations run before the loop looks at the first result; the earliest
    // failure is the one returned.
    for (auto made : {make_target("DualSourceOIT.ColorTexture", WGPUTextureFormat_RGBA16Float, r.color_texture_, r.color_view_),
                      make_target("DualSourceOIT.WBOITColorAccum", WGPUTextureFormat_RGBA16Float, r.accum_texture_, r.accum_view_),
                      make_target("DualSourceOIT.WBOITRevealAccum", WGPUTextureFormat_R16Float, r.reveal_texture_, r.reveal_view_)})
        if (!made) return unexpected(made.error());
    return r;
}

// Queue writes take effect before command buffers submitted later, so call this before submitting
// the frame. Two frames recorded into one submission would both see the last values written.
// Changing the settings between this call and accumulate() would let the recorded passes and the
// uniforms disagree.
void DualSourceOitRenderer::upload_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniforms_, settings_.uniforms());
    gpu::write_value(queue, compose_uniforms_, settings_.compose_uniforms());
}

// The attachments in `spec` must match the targets of `pipeline`. `vertex_count` counts vertices,
// not triangles: two triangles are 6 vertices, or 192 bytes of the buffer. The pass is ended here
// so that the caller can open the next one on the same encoder.
void DualSourceOitRenderer::draw_surfaces(const gpu::CommandEncoder& encoder, const gpu::RenderPassSpec& spec,
                                          const gpu::RenderPipeline& pipeline, const gpu::Buffer& vertices,
                                          std::uint32_t vertex_count) const {
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, surface_group_);
    pass.set_vertex_buffer(0, vertices);
    pass.draw(vertex_count);
    pass.end();
}

// Each call clears the targets first, so all of a frame's transparent surfaces have to come in one
// vertex list; a second call would discard the first one's result.
void DualSourceOitRenderer::accumulate(const gpu::CommandEncoder& encoder, const gpu::Buffer& vertices,
                                       std::uint32_t vertex_count) const {
    // The weighted blended targets are filled in every mode: the adaptive
    // composition falls back to them where the two-output layer is unsure.
    gpu::RenderPassSpec spec;
    spec.label = "DualSourceOIT.Accumulate";
    // Zero is the neutral start for a sum.
    spec.colors.push_back({accum_view_, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {0, 0, 0, 0}, std::nullopt});
    // Revealage is a product and has to start at 1, the background fully showing. Started at 0, it
    // would stay 0 whatever is drawn.
    spec.colors.push_back({reveal_view_, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {1, 1, 1, 1}, std::nullopt});
    draw_surfaces(encoder, spec, accumulate_pipeline_, vertices, vertex_count);
    // compose_uniforms() also fills the block that upload_uniforms() sends, so the composition
    // shader is given the same choice. The pass below needs dual_source_pipeline_, which is null
    // unless create() managed to build it.
    if (!settings_.compose_uniforms().use_dual_source) return;

    gpu::RenderPassSpec blend_spec;
    blend_spec.label = "DualSourceOIT.DualSourceAccumulate";
    // Starts from transparent black rather than the background, which is left for compose() to
    // bring in.
    blend_spec.colors.push_back({color_view_, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {0, 0, 0, 0}, std::nullopt});
    draw_surfaces(encoder, blend_spec, dual_source_pipeline_, vertices, vertex_count);
}

// `target` must have the output format given to create(). `background` may not view the same part
// of a texture as `target`, since WebGPU forbids sampling an attachment within its own pass.
Result<void> DualSourceOitRenderer::compose(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                            const gpu::TextureView& background,
                                            const gpu::TextureView& target, ComposeView view) const {
    // Built on every call because the background view can differ each time; the other entries are
    // fixed since create().
    auto group = plain(gpu::create_bind_group(
        device, "DualSourceOIT.ComposeBindGroup", compose_layout_,
        {gpu::buffer_entry(0, compose_uniforms_), gpu::view_entry(1, color_view_), gpu::view_entry(2, accum_view_),
         gpu::view_entry(3, reveal_view_), gpu::view_entry(4, background), gpu::sampler_entry(5, sampler_)}));
    if (!group) return unexpected(group.error());
    gpu::RenderPassSpec spec;
    spec.label = "DualSourceOIT.Compose";
    // Loading keeps what the target already holds, which the pipelines' premultiplied blending
    // needs as its destination. Clearing here would erase the scene underneath.
    spec.colors.push_back({target, {}, WGPULoadOp_Load, WGPUStoreOp_Store, {}, std::nullopt});
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(compose_pipelines_[static_cast<std::size_t>(view)]);
    pass.set_bind_group(0, *group);
    // Three vertices and no vertex buffer: the fullscreen vertex entry produces one triangle
    // covering the target.
    pass.draw(3);
    pass.end();
    return {};
}

}  // namespace qv::render::screen_space
