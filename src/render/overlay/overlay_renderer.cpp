/*
 * Blends the terrain overlays over a colour target with one full-screen draw. Creation builds the
 * pipeline and a complete bind group of placeholders, so the pass can be recorded before real
 * textures exist; recreate_bind_group later puts the caller's resources in their slots. The
 * settings live in a CPU copy that write_uniforms sends to the GPU. The draw decision reads that
 * CPU copy, so it has to be uploaded after a change for the shader to see the same settings.
 */
#include "render/overlay/overlay_renderer.hpp"

#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"

namespace qv::render::overlay {

namespace {

constexpr std::string_view kOverlaysShaderPath = "src/shaders/overlay/overlays.wgsl";
// Room for one entry, because WebGPU does not accept a buffer binding of size zero.
constexpr std::uint64_t kPageTableEntryBytes = 32;

Result<gpu::Sampler> clamped(const gpu::Device& device, std::string label, WGPUFilterMode filter) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), filter);
    // Nearest whatever the other filter is: a NonFiltering binding accepts no linear filter at
    // all, and the height sampler is bound as one when heights are not filterable.
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    return gpu::create_sampler(device, spec);
}

// Never written, so it reads as transparent black.
struct Placeholders {
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::Buffer page_table;
};

// One view can stand in for each texture slot, because RGBA8Unorm satisfies both the Float and the
// UnfilterableFloat sample types.
Result<Placeholders> placeholders(const gpu::Device& device, std::string texture_label, std::string buffer_label) {
    auto texture = gpu::create_texture(device, gpu::texture_2d(std::move(texture_label), 1, 1,
                                                               WGPUTextureFormat_RGBA8Unorm,
                                                               WGPUTextureUsage_TextureBinding |
                                                                   WGPUTextureUsage_CopyDst));
    QV_TRY(texture);
    auto view = gpu::create_view(*texture, {});
    QV_TRY(view);
    auto buffer = gpu::create_buffer(device, gpu::storage_buffer(std::move(buffer_label), kPageTableEntryBytes,
                                                                 WGPUBufferUsage_CopyDst));
    QV_TRY(buffer);
    return Placeholders{std::move(*texture), std::move(*view), std::move(*buffer)};
}

}  // namespace

// The target format must equal that of the colour attachment the pass later draws into.
// height_filterable must suit the height texture bound later: a plain 32-bit float format, for
// instance, needs false unless the device has float filtering enabled.
Result<OverlayRenderer> OverlayRenderer::create(const gpu::Device& device, WGPUTextureFormat target_format,
                                                bool height_filterable) {
    OverlayRenderer r;
    auto uniforms = gpu::create_buffer(device, gpu::uniform_buffer("overlay_uniforms", sizeof(OverlayUniforms)));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);

    constexpr auto kFragment = WGPUShaderStage_Fragment;
    constexpr auto k2D = WGPUTextureViewDimension_2D;
    // Slot numbers, types and visibility here are the contract for the shader and for both places
    // that build a bind group; change them together. Slots 3 and 4 switch as a pair, since WebGPU
    // does not let a filtering sampler sample an unfilterable texture.
    auto layout = gpu::create_bind_group_layout(
        device, "overlay_bgl",
        {gpu::buffer_layout_entry(0, kFragment, WGPUBufferBindingType_Uniform, sizeof(OverlayUniforms)),
         gpu::texture_layout_entry(1, kFragment, WGPUTextureSampleType_Float, k2D),
         gpu::sampler_layout_entry(2, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(3, kFragment,
                                   height_filterable ? WGPUTextureSampleType_Float
                                                     : WGPUTextureSampleType_UnfilterableFloat,
                                   k2D),
         gpu::sampler_layout_entry(4, kFragment,
                                   height_filterable ? WGPUSamplerBindingType_Filtering
                                                     : WGPUSamplerBindingType_NonFiltering),
         gpu::buffer_layout_entry(5, kFragment, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::texture_layout_entry(6, kFragment, WGPUTextureSampleType_Float, k2D),
         gpu::sampler_layout_entry(7, kFragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);

    auto overlay_sampler = clamped(device, "overlay_sampler", WGPUFilterMode_Linear);
    QV_TRY(overlay_sampler);
    r.overlay_sampler_ = std::move(*overlay_sampler);
    // Follows the same flag as slot 4 of the layout; a linear sampler there would fail bind group
    // validation when heights are not filterable.
    auto height_sampler = clamped(device, "overlay_height_sampler",
                                  height_filterable ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest);
    QV_TRY(height_sampler);
    r.height_sampler_ = std::move(*height_sampler);
    auto depth_sampler = clamped(device, "overlay_depth_sampler", WGPUFilterMode_Linear);
    QV_TRY(depth_sampler);
    r.depth_sampler_ = std::move(*depth_sampler);

    auto dummies = placeholders(device, "overlay_dummy", "overlay_page_table_dummy");
    QV_TRY(dummies);
    // The renderer keeps the placeholders as members because the first bind group refers to them.
    r.dummy_ = std::move(dummies->texture);
    r.dummy_view_ = std::move(dummies->view);
    r.dummy_page_table_ = std::move(dummies->page_table);

    // The same placeholder view fills slots 1, 3 and 6, which is allowed because they are all
    // read-only texture bindings.
    auto group = gpu::create_bind_group(
        device, "overlay_bg", r.layout_,
        {gpu::buffer_entry(0, r.uniform_buffer_), gpu::view_entry(1, r.dummy_view_),
         gpu::sampler_entry(2, r.overlay_sampler_), gpu::view_entry(3, r.dummy_view_),
         gpu::sampler_entry(4, r.height_sampler_), gpu::buffer_entry(5, r.dummy_page_table_),
         gpu::view_entry(6, r.dummy_view_), gpu::sampler_entry(7, r.depth_sampler_)});
    QV_TRY(group);
    r.bind_group_ = std::move(*group);

    auto pipeline_layout = gpu::create_pipeline_layout(device, "overlays_pl", {&r.layout_});
    QV_TRY(pipeline_layout);
    // The three sources go into one module, which supplies both the shared full-screen vertex
    // entry and fs_overlay.
    auto shader = gpu::resources::shader_registry::create_library_module(
        device, "overlays_shader", {gpu::kFullscreenTrianglePath, shaders::kOverlayLayersPath, kOverlaysShaderPath});
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    gpu::RenderPipelineSpec spec;
    spec.label = "overlays_pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {r.shader_.module, std::string(gpu::kFullscreenVertexEntry), {}};
    spec.fragment = gpu::ShaderStage{r.shader_.module, "fs_overlay", {}};
    // Blending by alpha keeps the picture already in the target visible wherever the overlay is
    // not opaque.
    spec.targets = {{target_format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    auto pipeline = gpu::create_render_pipeline(device, spec);
    QV_TRY(pipeline);
    r.pipeline_ = std::move(*pipeline);
    return r;
}

// Queue writes land before command buffers submitted afterwards, so one call before the submit is
// enough. With two calls before a single submit, all its draws see the second set of values.
void OverlayRenderer::write_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniform_buffer_, uniforms_);
}

// Only stores the pair; the current bind group still refers to the earlier view. Call
// recreate_bind_group with a null overlay_view afterwards to bind the stored one.
void OverlayRenderer::set_overlay_texture(gpu::Texture texture, gpu::TextureView view) {
    overlay_texture_ = std::move(texture);
    overlay_view_ = std::move(view);
}

// Builds a whole new group, so nothing carries over from the previous one except the stored
// overlay view. Passing a height view once and null the next time puts the placeholder back in
// slot 3, so callers must give the height view and page table on each call.
Result<void> OverlayRenderer::recreate_bind_group(const gpu::Device& device, const gpu::TextureView* overlay_view,
                                                  const gpu::TextureView* height_view, const gpu::Buffer* page_table) {
    auto fresh = placeholders(device, "overlay_dummy_tmp", "overlay_page_table_dummy_recreate");
    QV_TRY(fresh);
    // The caller's view wins, then the one kept by set_overlay_texture, then the placeholder.
    if (overlay_view == nullptr) overlay_view = overlay_view_ ? &*overlay_view_ : &fresh->view;
    if (height_view == nullptr) height_view = &fresh->view;
    if (page_table == nullptr) page_table = &fresh->page_table;
    auto group = gpu::create_bind_group(
        device, "overlay_bg", layout_,
        {gpu::buffer_entry(0, uniform_buffer_), gpu::view_entry(1, *overlay_view),
         gpu::sampler_entry(2, overlay_sampler_), gpu::view_entry(3, *height_view),
         gpu::sampler_entry(4, height_sampler_), gpu::buffer_entry(5, *page_table),
         gpu::view_entry(6, fresh->view), gpu::sampler_entry(7, depth_sampler_)});
    QV_TRY(group);
    // Assigned last, so a failure above leaves the previous bind group in use.
    bind_group_ = std::move(*group);
    return {};
}

void OverlayRenderer::render(gpu::RenderPass& pass) const {
    // The switches are floats because they share vectors with other shader parameters; 0.5 splits
    // 0.0 (off) from 1.0 (on) without an exact comparison.
    const bool overlay = uniforms_.overlay_params[0] >= 0.5f;
    const bool ramp = uniforms_.overlay_params[2] >= 0.5f;
    const bool contours = uniforms_.contour_params[0] >= 0.5f;
    // With all three off the pass is left untouched: no pipeline or bind group is set and no
    // shader use is recorded.
    if (!overlay && !ramp && !contours) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    // Three vertices, one instance and no vertex buffer: the vertex stage has to make the covering
    // triangle from the vertex index.
    pass.draw(3, 1);
}

}  // namespace qv::render::overlay
