/*
 * Prepares the inputs the scene's light passes share and ties their lifetime to the light
 * families. create makes the compute pipeline, the projection uniform and two textures of fixed
 * size; post_pass refills them in each frame that has a light enabled, and the lights then draw
 * through additive passes on the colour target. The copy of the colour must be recorded before the
 * first of those passes, or one light's result would count as albedo for the next.
 * ensure_light_gbuffer installs the family on demand, and remove_light_family drops it once no
 * light is enabled.
 */
#include "scene/raster/gpu/light_gbuffer.hpp"

#include <array>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/area_light_family.hpp"
#include "scene/raster/gpu/ibl_family.hpp"
#include "scene/raster/gpu/point_spot_light_family.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/soft_light_family.hpp"
#include "shaders/library.hpp"

namespace qv::scene {

namespace {

constexpr const char* kDepthShaderLabel = "scene_light_depth";

// Callers pass only the usage by which the texture is written; the binding usage added here lets
// shaders read it.
Result<Target> gbuffer_texture(const gpu::Device& device, const char* label, std::uint32_t width,
                               std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(label, width, height, format, usage | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    Target target{std::move(*texture), {}};
    target.view = target.texture.create_view();
    return target;
}

}  // namespace

// begin_additive_pass has to agree with these values, because a pipeline is valid only in a pass
// with the same colour format, sample count and depth attachment, here none.
scene::lights::LightPassTargets LightGBuffer::pass_targets() noexcept {
    scene::lights::LightPassTargets targets;
    targets.color_format = kColorFormat;
    targets.depth_format = std::nullopt;
    targets.sample_count = 1;
    return targets;
}

// The textures keep this size for life. post_pass copies and dispatches over the scene's width and
// height, so the two must be equal.
Result<std::unique_ptr<LightGBuffer>> LightGBuffer::create(const gpu::Device& device, std::uint32_t width,
                                                          std::uint32_t height) {
    std::unique_ptr<LightGBuffer> g(new LightGBuffer());
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, kDepthShaderLabel, shaders::required_text("src/shaders/scene/light_depth.wgsl"));
    if (!shader) return unexpected(shader.error());
    g->shader_label_ = shader->label;
    // The depth is written to an R32Float storage texture because a compute shader cannot write to
    // a depth format.
    auto layout = gpu::create_bind_group_layout(
        device, "scene_light_depth_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                           WGPUTextureViewDimension_2D),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform)});
    if (!layout) return unexpected(layout.error());
    g->layout_ = *layout;
    auto pipeline_layout = gpu::create_pipeline_layout(device, "scene_light_depth_pipeline_layout", {&g->layout_});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    gpu::ComputePipelineSpec spec;
    spec.label = "scene_light_depth_pipeline";
    spec.layout = *pipeline_layout;
    spec.compute = {shader->module, "cs_light_depth", {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    g->pipeline_ = *pipeline;

    // Room for one 4 x 4 float matrix: 16 values of 4 bytes.
    auto projection = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("scene_light_projection", 64));
    if (!projection) return unexpected(projection.error());
    g->projection_ = std::move(*projection);
    // Uses the colour target's format, since a texture copy needs matching formats on both sides.
    auto albedo = gbuffer_texture(device, "scene_light_albedo", width, height, kColorFormat,
                                  WGPUTextureUsage_CopyDst);
    if (!albedo) return unexpected(albedo.error());
    g->albedo_ = std::move(*albedo);
    auto depth = gbuffer_texture(device, "scene_light_depth", width, height, WGPUTextureFormat_R32Float,
                                 WGPUTextureUsage_StorageBinding);
    if (!depth) return unexpected(depth.error());
    g->depth_ = std::move(*depth);
    return g;
}

// A family that is not installed counts as off. A new family that reads the G-buffer has to be
// listed here, or post_pass could skip its inputs and remove_light_family could take the G-buffer
// away from it.
bool LightGBuffer::any_light_enabled(Scene& scene) {
    const auto on = [](const SceneFamily* f) { return f != nullptr && f->enabled(); };
    return on(scene.find_family<PointSpotLightFamily>()) || on(scene.find_family<AreaLightFamily>()) ||
           on(scene.find_family<SoftLightFamily>()) || on(scene.find_family<IblFamily>());
}

Result<void> LightGBuffer::post_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    if (!any_light_enabled(scene)) return {};
    // A queue write lands before command buffers submitted after it, so the compute pass recorded
    // below sees this frame's projection.
    gpu::write_value(frame.queue, projection_->buffer(), scene.camera().proj());
    auto group = gpu::create_bind_group(frame.device, "scene_light_depth_group", layout_,
                                        {gpu::view_entry(0, scene.normal_target().view),
                                         gpu::view_entry(1, depth_->view),
                                         gpu::buffer_entry(2, projection_->buffer())});
    // Checked before anything is recorded, so a failure leaves no half-finished step in the
    // encoder.
    if (!group) return unexpected(group.error());
    // The lights need a copy because a texture cannot be sampled while it is the attachment being
    // drawn to.
    gpu::copy_texture_to_texture(frame.encoder, {scene.color_target().texture.texture()},
                                 {albedo_->texture.texture()}, {scene.width(), scene.height(), 1});
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    gpu::ComputePass pass = gpu::begin_compute_pass(frame.encoder, "scene_light_depth_pass");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, *group);
    // One group per 8 x 8 block, rounded up so that a partial block at the edge is covered: a
    // width of 1920 gives 240 groups, 1921 gives 241.
    pass.dispatch((scene.width() + 7) / 8, (scene.height() + 7) / 8, 1);
    pass.end();
    return {};
}

// Returns addresses, not handles of its own, so the result must not outlive this family or the
// scene's normal target.
scene::lights::GBufferViews LightGBuffer::views(const Scene& scene) const noexcept {
    return {&albedo_->view, &scene.normal_target().view, &depth_->view};
}

gpu::RenderPass LightGBuffer::begin_additive_pass(const Scene& scene, const gpu::CommandEncoder& encoder,
                                                  std::string label) {
    gpu::RenderPassSpec spec;
    spec.label = std::move(label);
    gpu::ColorAttachment colour;
    colour.view = scene.color_target().view;
    // Loading keeps the main pass's image and the lights added so far; clearing would leave just
    // this light.
    colour.load = WGPULoadOp_Load;
    spec.colors = {colour};
    return gpu::begin_render_pass(encoder, spec);
}

Result<LightGBuffer*> ensure_light_gbuffer(Scene& scene, const gpu::Device& device) {
    if (auto* existing = scene.find_family<LightGBuffer>()) return existing;
    auto made = LightGBuffer::create(device, scene.width(), scene.height());
    if (!made) return unexpected(made.error());
    // Taken before the move below, which empties the unique_ptr. The scene owns the object, so the
    // pointer holds until the family is removed.
    LightGBuffer* g = made->get();
    scene.install_family(std::move(*made));
    return g;
}

void remove_light_family(Scene& scene, const std::type_info& type) {
    // The family has to go before the question is asked, or it would still count as an enabled
    // light and keep the G-buffer alive.
    scene.remove_family(type);
    if (!LightGBuffer::any_light_enabled(scene)) scene.remove_family(typeid(LightGBuffer));
}

}  // namespace qv::scene
