/*
 * Draws rectangular area lights over a G-buffer with one additive full-screen triangle, using two
 * lookup tables uploaded once at creation. One bind group holds the lights, their uniforms and the
 * tables; the other holds the owner's G-buffer views and the frame block. The light buffer starts
 * small and grows in update_buffers, which then rebuilds the first group. The owner binds a
 * G-buffer, calls update_buffers after changing lights or camera, then renders.
 */
#include "scene/lights/gpu/rect_area_light_renderer.hpp"

#include <algorithm>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "scene/lights/frame_reconstruction.hpp"
#include "scene/lights/ltc_tables.hpp"

namespace qv::scene::lights {

namespace {

constexpr std::string_view kRectAreaShaderPath = "src/shaders/scene_lights/rect_area_lights.wgsl";
// Slots of the light buffer before the list first outgrows it.
constexpr std::size_t kInitialSlots = 16;

// Callers pass at least one slot, since WebGPU does not accept an empty storage binding. CopyDst
// is what lets the queue write the lights into it.
Result<gpu::resources::TrackedBuffer> light_buffer(const gpu::Device& device, std::size_t slots) {
    return gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("LTC Rect Area Light Buffer", slots * sizeof(RectAreaLight),
                                    WGPUBufferUsage_CopyDst));
}

// Creates a square table texture and uploads its texels. The value of bytes_per_texel must agree
// with both the format and T, as it sets the row pitch: RGBA32Float takes 4 * 4 = 16 bytes and
// RG32Float 2 * 4 = 8. The texels are expected row by row without padding.
template <class T>
Result<gpu::resources::TrackedTexture> table_texture(const gpu::Device& device, const gpu::Queue& queue, std::string label,
                                                WGPUTextureFormat format, const std::vector<T>& texels,
                                                std::uint32_t bytes_per_texel) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::move(label), kLtcTableSize, kLtcTableSize, format,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    QV_TRY(texture);
    gpu::write_texture(queue, {.texture = texture->texture()},
                       gpu::bytes_of(std::span<const T>(texels)),
                       {.bytes_per_row = static_cast<std::uint32_t>(kLtcTableSize) * bytes_per_texel,
                        .rows_per_image = static_cast<std::uint32_t>(kLtcTableSize)},
                       {kLtcTableSize, kLtcTableSize, 1});
    return texture;
}

}  // namespace

std::string LTCRectAreaLightRenderer::creation_failure_message(const Error& error) {
    return "Failed to create LTC rect area light renderer: " + error.display();
}

Result<LTCRectAreaLightRenderer> LTCRectAreaLightRenderer::create(const gpu::Device& device, const gpu::Queue& queue,
                                                                  const LightPassTargets& targets,
                                                                  std::optional<std::size_t> max_lights) {
    LTCRectAreaLightRenderer r;
    r.lights_ = RectAreaLightList(max_lights);

    auto uniforms = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("LTC Uniforms", sizeof(LtcUniforms)));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);
    const LtcTables tables = make_ltc_tables();
    auto matrix = table_texture(device, queue, "LTC Matrix Texture", WGPUTextureFormat_RGBA32Float, tables.matrix, 16);
    QV_TRY(matrix);
    r.matrix_table_ = std::move(*matrix);
    auto scale = table_texture(device, queue, "LTC Scale Texture", WGPUTextureFormat_RG32Float, tables.scale, 8);
    QV_TRY(scale);
    r.scale_table_ = std::move(*scale);
    r.matrix_view_ = r.matrix_table_->create_view();
    r.scale_view_ = r.scale_table_->create_view();
    // The tables have a single level, so the level limit is 0.
    auto sampler = create_light_sampler(device, "LTC Sampler", WGPUCompareFunction_Undefined, 0.0f);
    QV_TRY(sampler);
    r.sampler_ = std::move(*sampler);

    constexpr auto kFragment = WGPUShaderStage_Fragment;
    constexpr auto kBoth = WGPUShaderStage_Fragment | WGPUShaderStage_Compute;
    constexpr auto k2D = WGPUTextureViewDimension_2D;
    // 32-bit float tables filter only on devices with that feature: bound
    // for texel reads.
    constexpr auto kTexel = WGPUTextureSampleType_UnfilterableFloat;
    // The entries match rebuild_light_group binding for binding. The lights and uniforms are
    // visible to compute shaders as well, the tables and sampler to fragment shaders only.
    auto light_layout = gpu::create_bind_group_layout(
        device, "LTC Rect Area Lights",
        {gpu::buffer_layout_entry(0, kBoth, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(1, kBoth, WGPUBufferBindingType_Uniform, sizeof(LtcUniforms)),
         gpu::texture_layout_entry(2, kFragment, kTexel, k2D), gpu::texture_layout_entry(3, kFragment, kTexel, k2D),
         gpu::sampler_layout_entry(4, kFragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(light_layout);
    r.light_layout_ = std::move(*light_layout);
    auto gbuffer_layout = gpu::create_bind_group_layout(
        device, "LTC Rect Area Lights G-buffer",
        {gpu::texture_layout_entry(0, kFragment, kTexel, k2D), gpu::texture_layout_entry(1, kFragment, kTexel, k2D),
         gpu::texture_layout_entry(2, kFragment, kTexel, k2D),
         gpu::buffer_layout_entry(3, kFragment, WGPUBufferBindingType_Uniform, sizeof(FrameReconstruction))});
    QV_TRY(gbuffer_layout);
    r.gbuffer_layout_ = std::move(*gbuffer_layout);

    // The layout order fixes the group numbers that render sets: lights at 0, G-buffer at 1.
    auto shader = create_light_pass_module(device, "ltc_rect_area_lights_shader", kRectAreaShaderPath);
    QV_TRY(shader);
    r.shader_ = std::move(*shader);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "ltc_rect_area_lights_pipeline_layout",
                                                       {&r.light_layout_, &r.gbuffer_layout_});
    QV_TRY(pipeline_layout);
    auto pipeline = create_additive_fullscreen_pipeline(device, "ltc_rect_area_lights_pipeline", *pipeline_layout,
                                                        r.shader_.module, targets);
    QV_TRY(pipeline);
    r.pipeline_ = std::move(*pipeline);

    auto frame = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("LTC Rect Area Lights Frame", sizeof(FrameReconstruction)));
    QV_TRY(frame);
    r.frame_buffer_ = std::move(*frame);
    // Starts at the capacity when that is small: 0 gives 1 slot, 8 gives 8 and 100 gives 16. The
    // lower bound also matters to the doubling in update_buffers, which could never grow from 0.
    r.light_slots_ = std::clamp<std::size_t>(r.lights_.capacity(), 1, kInitialSlots);
    auto lights = light_buffer(device, r.light_slots_);
    QV_TRY(lights);
    r.light_buffer_ = std::move(*lights);
    // Comes last because the group refers to the light and uniform buffers, both table views, the
    // sampler and the layout.
    QV_TRY(r.rebuild_light_group(device));
    return r;
}

// A bind group refers to one particular buffer, so this has to run whenever light_buffer_ is
// replaced. The old group stays in place if creation fails.
Result<void> LTCRectAreaLightRenderer::rebuild_light_group(const gpu::Device& device) {
    auto group = gpu::create_bind_group(
        device, "LTC Rect Area Lights", light_layout_,
        {gpu::buffer_entry(0, light_buffer_->buffer()), gpu::buffer_entry(1, uniform_buffer_->buffer()),
         gpu::view_entry(2, matrix_view_), gpu::view_entry(3, scale_view_), gpu::sampler_entry(4, sampler_)});
    QV_TRY(group);
    light_group_ = std::move(*group);
    return {};
}

Result<void> LTCRectAreaLightRenderer::bind_gbuffer(const gpu::Device& device, const GBufferViews& gbuffer) {
    QV_TRY(require_complete(gbuffer));
    // The frame buffer is never replaced, so this group outlives any growth of the light buffer
    // and changes only with the owner's views.
    auto group = gpu::create_bind_group(
        device, "LTC Rect Area Lights G-buffer", gbuffer_layout_,
        {gpu::view_entry(0, *gbuffer.albedo), gpu::view_entry(1, *gbuffer.normal), gpu::view_entry(2, *gbuffer.depth),
         gpu::buffer_entry(3, frame_buffer_->buffer())});
    QV_TRY(group);
    gbuffer_group_ = std::move(*group);
    return {};
}

Result<void> LTCRectAreaLightRenderer::update_buffers(const gpu::Device& device, const gpu::Queue& queue,
                                                      const Mat4& view, const Mat4& proj) {
    const auto lights = lights_.lights();
    if (lights.size() > light_slots_) {
        // Doubling keeps reallocations few, and the capacity caps the result: from 16 slots, 40
        // lights give 32, then 64, cut to 50 if the capacity is 50.
        std::size_t slots = light_slots_;
        while (slots < lights.size()) slots *= 2;
        slots = std::min(slots, lights_.capacity());
        auto grown = light_buffer(device, slots);
        QV_TRY(grown);
        // The new buffer goes in first because rebuild_light_group reads light_buffer_. If the
        // rebuild fails, light_group_ still refers to the old buffer, so swapping back keeps
        // buffer, group and slot count in agreement. On success the old buffer is released with
        // `grown`.
        std::swap(*light_buffer_, *grown);
        if (auto rebuilt = rebuild_light_group(device); !rebuilt.ok()) {
            std::swap(*light_buffer_, *grown);
            return rebuilt;
        }
        // Recorded only after both the buffer and the group are in place, so a failed growth is
        // tried again on the next call.
        light_slots_ = slots;
    }
    // The writes come after the growth, when the buffer has room for the whole list. A growth
    // error returns earlier and leaves the GPU copies as they were.
    gpu::write_value(queue, uniform_buffer_->buffer(), lights_.uniforms());
    // This pass binds no shadow map, hence 0 layers and the smallest edge length of 1.
    gpu::write_value(queue, frame_buffer_->buffer(), frame_reconstruction(view, proj, 0, 1));
    // An empty list leaves old lights in the buffer; render draws nothing in that case.
    if (!lights.empty()) gpu::write_buffer(queue, light_buffer_->buffer(), 0, gpu::bytes_of(lights));
    return {};
}

void LTCRectAreaLightRenderer::render(gpu::RenderPass& pass) const {
    // Without a bound G-buffer there is no group 1 to set, so the draw is skipped. The light count
    // comes from the CPU list, so lights added since the last update_buffers pass this test before
    // their data is on the GPU.
    if (lights_.count() == 0 || !gbuffer_group_) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, light_group_);
    pass.set_bind_group(1, *gbuffer_group_);
    pass.draw(3, 1);
}

}  // namespace qv::scene::lights
