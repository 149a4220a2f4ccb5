/*
 * Builds the GPU objects of a blended water sheet once, then draws it each frame from a CPU-side
 * uniform block. The setters change only that block and the record behind it, so their effect
 * shows after the next upload, which sends the whole block; the draw itself changes no state. A
 * mask travels apart from the block: its texels are queued at once in a fresh texture, while the
 * flag that turns masking on waits in the block for the upload. Uniforms sit in bind group 0 and
 * the mask in group 1, so a new mask leaves the first group and the pipeline as they are.
 */
#include "render/water_surface/gpu/water_surface_renderer.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "render/water_surface/water_mask.hpp"
#include "render/water_surface/water_surface_mesh.hpp"

namespace qv::render::water_surface {

namespace {

// Sampled by the fragment stage and filled by a queue write; without CopyDst the write in set_mask
// would be a validation error.
constexpr WGPUTextureUsage kMaskUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

// R8Unorm turns a byte b into b / 255 when sampled, so 127 reads as about 0.498 and 128 as about
// 0.502: the limit between land and water lies at one half.
Result<gpu::resources::TrackedTexture> create_mask_texture(const gpu::Device& device, std::uint32_t width,
                                                      std::uint32_t height) {
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("water_mask_texture", width, height, WGPUTextureFormat_R8Unorm, kMaskUsage));
}

// Used for the placeholder and for every later mask, so both have the bindings that mask_layout_
// declares: the view at 0, the sampler at 1.
Result<gpu::BindGroup> create_mask_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                              const gpu::resources::TrackedTexture& mask, const gpu::Sampler& sampler) {
    return gpu::create_bind_group(device, "water_surface_mask_bind_group", layout,
                                  {gpu::view_entry(0, mask.create_view()), gpu::sampler_entry(1, sampler)});
}

}  // namespace

// Each object goes into a local and the first failure returns at once, so a caller gets either a
// complete renderer or an error. The layouts come before the bind groups and the pipeline because
// both are made against them.
Result<WaterSurfaceRenderer> WaterSurfaceRenderer::create(const gpu::Device& device,
                                                          const render::ground_plane::SheetPassFormat& format) {
    auto uniform_buffer = gpu::resources::tracked_create_buffer(
        device, {"water_surface_uniform_buffer", sizeof(WaterSurfaceUniforms),
                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, false});
    if (!uniform_buffer) return unexpected(uniform_buffer.error());
    // Both stages see the block. The size given here is the full 288 bytes of the C++ struct, so a
    // field added there changes the layout too, and the WGSL struct has to follow.
    auto layout = gpu::create_bind_group_layout(
        device, "water_surface_bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform,
                                  sizeof(WaterSurfaceUniforms))});
    if (!layout) return unexpected(layout.error());
    auto group = gpu::create_bind_group(device, "water_surface_bind_group", *layout,
                                        {gpu::buffer_entry(0, uniform_buffer->buffer())});
    if (!group) return unexpected(group.error());

    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler("water_mask_sampler", WGPUFilterMode_Linear);
    sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto sampler = gpu::create_sampler(device, gpu::context::deterministic_sampler(sampler_spec));
    if (!sampler) return unexpected(sampler.error());
    // A 1 x 1 placeholder until a mask arrives; the shader does not read it
    // while masking is off.
    auto mask = create_mask_texture(device, 1, 1);
    if (!mask) return unexpected(mask.error());
    // A linear sampler needs a Filtering slot and a texture slot of filterable Float type;
    // changing one of the two alone makes the bind group or the pipeline invalid.
    auto mask_layout = gpu::create_bind_group_layout(
        device, "water_surface_mask_bind_group_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    if (!mask_layout) return unexpected(mask_layout.error());
    auto mask_group = create_mask_bind_group(device, *mask_layout, *mask, *sampler);
    if (!mask_group) return unexpected(mask_group.error());

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, kShaderLabel, shaders::required_text("src/shaders/water_surface/water_surface.wgsl"));
    if (!shader) return unexpected(shader.error());
    // The position in this list is the group number: the uniforms are 0 and the mask is 1, as
    // render() binds them.
    auto pipeline_layout =
        gpu::create_pipeline_layout(device, "water_surface_pipeline_layout", {&*layout, &*mask_layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    // With no culling the sheet shows from above and below. It leaves the depth buffer unwritten,
    // so what is drawn after it is not hidden by a surface one should see through.
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, render::ground_plane::sheet_pipeline_spec(format, {.label = "water_surface_render_pipeline",
                                                           .layout = *pipeline_layout,
                                                           .module = shader->module,
                                                           .cull = WGPUCullMode_None,
                                                           .depth_write = false}));
    if (!pipeline) return unexpected(pipeline.error());

    // The CPU mesh lives only until this function returns; afterwards the two buffers and the
    // index count, 32 x 32 x 6 = 6144, are all that is kept of it.
    const WaterSurfaceMesh mesh = build_water_surface_mesh();
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device, {"water_surface_vertex_buffer",
                 gpu::bytes_of(std::span<const render::ground_plane::SurfaceVertex>(mesh.vertices)),
                 WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!vertices) return unexpected(vertices.error());
    auto indices = gpu::resources::tracked_create_buffer_init(
        device, {"water_surface_index_buffer", gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)),
                 WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst});
    if (!indices) return unexpected(indices.error());

    // The constructor takes the four tracked resources and the plain handles are filled in below.
    // The uniform buffer has not received the block yet, so upload() has to run before the first
    // draw.
    WaterSurfaceRenderer renderer(std::move(*uniform_buffer), std::move(*mask), std::move(*vertices),
                                  std::move(*indices));
    renderer.bind_group_ = *group;
    renderer.mask_layout_ = *mask_layout;
    renderer.mask_sampler_ = *sampler;
    renderer.mask_bind_group_ = *mask_group;
    renderer.pipeline_ = *pipeline;
    // Kept because upload() reports the shader's use under this label each time.
    renderer.shader_label_ = shader->label;
    renderer.index_count_ = static_cast<std::uint32_t>(mesh.indices.size());
    return renderer;
}

// The enabled flag is not derived from the new mode. After set_mode(Disabled), installing an
// Animated record still draws nothing until set_mode is called with a drawing mode.
void WaterSurfaceRenderer::set_params(const WaterSurfaceParams& params) {
    params_ = params;
    refresh_water_surface_uniforms(uniforms_, params_, enabled_);
}

// Sets the mode in the record and the flag together, then refreshes so that the drawing value in
// surface_params follows.
void WaterSurfaceRenderer::set_mode(WaterSurfaceMode mode) {
    params_.mode = mode;
    enabled_ = mode != WaterSurfaceMode::Disabled;
    refresh_water_surface_uniforms(uniforms_, params_, enabled_);
}

// Writes the time straight into its slot; no other part of the block depends on it, and a refresh
// carries the slot over.
void WaterSurfaceRenderer::step_animation(float delta_seconds) {
    time_ += delta_seconds;
    uniforms_.wave_params[3] = time_;
}

Result<void> WaterSurfaceRenderer::set_mask(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint8_t> bytes) {
    // The size is checked before any device call, since the write below takes its row length and
    // extent from these numbers.
    if (auto checked = check_water_mask(width, height, bytes.size()); !checked) return checked;
    // The new texture and its bind group stay in locals until both exist, so a failure of either
    // leaves the old pair in use.
    auto texture = create_mask_texture(device, width, height);
    if (!texture) return unexpected(texture.error());
    auto group = create_mask_bind_group(device, mask_layout_, *texture, mask_sampler_);
    if (!group) return unexpected(group.error());
    // Rows are tightly packed, one byte a texel, so the row length equals the width; queue writes
    // do not need the 256-byte row alignment that buffer copies do.
    gpu::write_texture(queue, {texture->texture()}, bytes, {0, width, height}, {width, height, 1});
    mask_texture_ = std::move(*texture);
    // A bind group holds on to the view it was made with, so replacing the texture alone would
    // leave the old mask being sampled.
    mask_bind_group_ = *group;
    mask_size_ = {width, height};
    // The mask flag of the block. Nothing here sets it back to 0, and refreshes keep it.
    uniforms_.foam_params[3] = 1.0f;
    return {};
}

void WaterSurfaceRenderer::upload(const gpu::Queue& queue, const foundation::math::Mat4& view_proj,
                                  const std::array<float, 3>& camera_position,
                                  const std::array<float, 4>& mask_extent) {
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    uniforms_.view_proj = view_proj;
    // The fourth component is a constant 1; the slot is four floats wide to fill a whole 16-byte
    // row.
    uniforms_.camera_position = {camera_position[0], camera_position[1], camera_position[2], 1.0f};
    uniforms_.mask_extent = mask_extent;
    gpu::write_value(queue, uniform_buffer_.buffer(), uniforms_);
}

void WaterSurfaceRenderer::render(gpu::RenderPass& pass) const {
    // Both tests are needed: set_params can bring in a Disabled mode while the flag is still set,
    // and the flag can be off while the record's mode would draw.
    if (!enabled_ || params_.mode == WaterSurfaceMode::Disabled) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_bind_group(1, mask_bind_group_);
    pass.set_vertex_buffer(0, vertices_.buffer());
    pass.set_index_buffer(indices_.buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(index_count_);
}

}  // namespace qv::render::water_surface
