/*
 * Blurs the finished scene colour by distance in three compute steps recorded into the frame's
 * encoder: depth resolved to a distance image, the blur itself, and a copy of the blurred image
 * back into the colour target. Enabling builds the renderer and, the first time, the image, buffer
 * and pipelines around it; post_pass then records the steps while the switch is on. The lens
 * setters validate first, keep the value on the family and mirror it into the renderer's uniform
 * block when a renderer exists.
 */
#include "scene/raster/gpu/depth_of_field.hpp"

#include <array>
#include <cmath>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "shaders/library.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

using render::depth_of_field::DofRenderer;

constexpr const char* kDofScope = "scene.dof";
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// The check runs on the narrowed float, because that is the value that gets stored: 1e39 narrows
// to infinity and 1e-50 to zero, so both are refused although the doubles are finite and positive.
Result<float> positive_finite(double value, const char* name) {
    const auto narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed) || !(narrowed > 0.0f)) {
        return unexpected(Error::invalid_argument(std::string(name) + " must be finite and > 0"));
    }
    return narrowed;
}

// What has to outlive the building of one compute pass: post_pass needs the layout again for its
// bind groups, and the label to record the shader's use.
struct ComputeStep {
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
    std::string shader_label;
};

// Creates the shader module and the layouts before the pipeline that needs them, and returns the
// first error. The entries must match the bindings declared in the shader at path. The name is the
// stem of the object labels, so dof_store_color gives dof_store_color_bind_group_layout.
Result<ComputeStep> compute_step(const gpu::Device& device, const char* shader_label, const char* path,
                                 const char* name, std::vector<WGPUBindGroupLayoutEntry> entries,
                                 const char* entry_point) {
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, shader_label, shaders::required_text(path));
    if (!shader) return unexpected(shader.error());
    ComputeStep step;
    step.shader_label = shader->label;
    const std::string base(name);
    auto layout = gpu::create_bind_group_layout(device, (base + "_bind_group_layout").c_str(), entries);
    if (!layout) return unexpected(layout.error());
    step.layout = std::move(*layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, (base + "_pipeline_layout").c_str(), {&step.layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    gpu::ComputePipelineSpec spec;
    spec.label = (base + "_pipeline").c_str();
    spec.layout = *pipeline_layout;
    spec.compute = {shader->module, entry_point, {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    step.pipeline = std::move(*pipeline);
    return step;
}

// Records one full-image pass with its resources in group 0. The counts are worked out for 8 by 8
// workgroups, so 1920 by 1080 pixels become 240 by 135 groups; a shader run through here has to
// declare that same workgroup size.
void dispatch(const gpu::CommandEncoder& encoder, const char* label, const gpu::ComputePipeline& pipeline,
              const gpu::BindGroup& group, std::uint32_t width, std::uint32_t height) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
}

}  // namespace

// Asking through a non-const scene installs the family when it is absent, so code that only reads
// should hold a const scene and get the other overload.
DepthOfFieldFamily& DepthOfFieldFamily::of(Scene& scene) {
    return installed_family<DepthOfFieldFamily>(scene);
}

const DepthOfFieldFamily& DepthOfFieldFamily::of(const Scene& scene) {
    return family_or_default<DepthOfFieldFamily>(scene);
}

Result<void> DepthOfFieldFamily::create_frame_io(const gpu::Device& device, std::uint32_t width,
                                                 std::uint32_t height) {
    // distance_ doubles as the mark that everything made here exists. It is assigned only after
    // the steps that can return an error, so a failed call leaves it empty and the next enable
    // tries again.
    if (distance_) return {};
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("dof_distance_texture", width, height, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    // 32 bytes hold exactly the eight floats post_pass writes.
    auto projection = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("dof_projection", 32));
    if (!projection) return unexpected(projection.error());
    // The depth binding is declared multisampled, so a one-sample depth target could not be bound
    // to it; post_pass turns such a frame away before it gets that far.
    auto distance_step = compute_step(
        device, "dof_depth_distance_shader", "src/shaders/scene/dof_depth_distance.wgsl", "dof_depth_distance",
        {gpu::buffer_layout_entry(0, kCompute, WGPUBufferBindingType_Uniform),
         gpu::multisampled_texture_layout_entry(1, kCompute, WGPUTextureSampleType_Depth),
         gpu::storage_texture_layout_entry(2, kCompute, WGPUTextureFormat_R32Float, WGPUTextureViewDimension_2D)},
        "cs_depth_distance");
    if (!distance_step) return unexpected(distance_step.error());
    // The source is declared unfilterable, so the shader cannot read it through a filtering
    // sampler. The storage format has to equal that of the colour target bound in post_pass.
    auto store_step = compute_step(
        device, "dof_store_color_shader", "src/shaders/scene/dof_store_color.wgsl", "dof_store_color",
        {gpu::texture_layout_entry(0, kCompute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::storage_texture_layout_entry(1, kCompute, kColorFormat, WGPUTextureViewDimension_2D)},
        "cs_store_color");
    if (!store_step) return unexpected(store_step.error());

    Target distance{std::move(*texture), {}};
    distance.view = distance.texture.create_view();
    distance_ = std::move(distance);
    projection_ = std::move(*projection);
    distance_layout_ = std::move(distance_step->layout);
    distance_pipeline_ = std::move(distance_step->pipeline);
    distance_shader_ = std::move(distance_step->shader_label);
    store_layout_ = std::move(store_step->layout);
    store_pipeline_ = std::move(store_step->pipeline);
    store_shader_ = std::move(store_step->shader_label);
    return {};
}

Result<void> DepthOfFieldFamily::enable(Scene& scene, render::depth_of_field::DofQuality quality) {
    // Held until the function returns, so that the tracked allocations below are booked to this
    // scene.
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    // The new renderer stays in a local until the frame resources exist as well, which is what
    // lets an error from either step leave renderer_ and enabled_ untouched.
    auto made = DofRenderer::create(device, scene.width(), scene.height(), quality);
    if (!made) return unexpected(made.error());
    QV_TRY(create_frame_io(device, scene.width(), scene.height()));
    renderer_.reset();
    renderer_.emplace(std::move(*made));
    enabled_ = true;
    return {};
}

Result<void> DepthOfFieldFamily::set_lens(double aperture, double focus_distance, double focal_length) {
    auto a = positive_finite(aperture, "aperture");
    if (!a) return unexpected(a.error());
    auto f = positive_finite(focus_distance, "focus_distance");
    if (!f) return unexpected(f.error());
    auto l = positive_finite(focal_length, "focal_length");
    if (!l) return unexpected(l.error());
    lens_ = {*a, *f, *l};
    if (renderer_) {
        auto& block = renderer_->uniforms();
        block.aperture = *a;
        block.focus_distance = *f;
        block.focal_length = *l;
    }
    return {};
}

Result<void> DepthOfFieldFamily::set_f_stop(double f_stop) {
    auto f = positive_finite(f_stop, "f_stop");
    if (!f) return unexpected(f.error());
    // The aperture is the reciprocal of the f-stop, so 4 gives 0.25. The floor applies only to the
    // renderer's copy: an f-stop of 2000 is kept as 0.0005 in lens_ while the block gets 0.001.
    lens_.aperture = 1.0f / *f;
    if (renderer_) renderer_->uniforms().aperture = std::max(1.0f / *f, 0.001f);
    return {};
}

Result<void> DepthOfFieldFamily::set_focus_distance(double distance) {
    auto d = positive_finite(distance, "focus_distance");
    if (!d) return unexpected(d.error());
    lens_.focus_distance = *d;
    // With 0.05, lens() still reports 0.05 and the block gets 0.1.
    if (renderer_) renderer_->uniforms().focus_distance = std::max(*d, 0.1f);
    return {};
}

Result<void> DepthOfFieldFamily::set_focal_length(double focal_length) {
    auto l = positive_finite(focal_length, "focal_length");
    if (!l) return unexpected(l.error());
    lens_.focal_length = *l;
    // The same split: 5 is kept in lens_ and the block gets 10.
    if (renderer_) renderer_->uniforms().focal_length = std::max(*l, 10.0f);
    return {};
}

Result<void> DepthOfFieldFamily::post_pass(FrameContext& frame) {
    // Disabling clears the switch but keeps the renderer, so both are tested. A frame without the
    // effect succeeds with nothing recorded.
    if (!enabled_ || !renderer_) return {};
    Scene& scene = frame.scene;
    // The blur reads the multisampled depth resolved to distances; a frame
    // of one sample is refused, as callers of this family expect.
    const std::optional<Target>& depth = scene.depth_target();
    if (!depth || scene.sample_count() < 2) {
        return unexpected(Error::unsupported(std::string(kDofFailedPrefix) + kDofNeedsDepth));
    }
    const gpu::Device& device = frame.device;
    const std::uint32_t width = scene.width(), height = scene.height();

    const auto& p = scene.camera().proj();
    // The order of these floats is the layout the shader's uniform block must follow. The queue
    // write lands before the commands submitted later, so the passes recorded below see this
    // frame's camera.
    const std::array<float, 8> projection{p[0], p[5], p[10], p[14], p[8], p[9], static_cast<float>(width),
                                          static_cast<float>(height)};
    gpu::write_value(frame.queue, projection_->buffer(), projection);

    // All bind groups are made before the timing scope opens, so an error in making them returns
    // with no scope begun.
    auto distance_group = gpu::create_bind_group(
        device, "dof_depth_distance_bind_group", distance_layout_,
        {gpu::buffer_entry(0, projection_->buffer()), gpu::view_entry(1, depth->view),
         gpu::view_entry(2, distance_->view)});
    if (!distance_group) return unexpected(distance_group.error());
    gpu::TextureViewSpec storage_spec;
    storage_spec.label = "scene-color-storage";
    auto colour_storage = scene.color_target().texture.create_view(storage_spec);
    if (!colour_storage) return unexpected(colour_storage.error());
    auto store_group = gpu::create_bind_group(
        device, "dof_store_color_bind_group", store_layout_,
        {gpu::view_entry(0, renderer_->output_sample_view()), gpu::view_entry(1, *colour_storage)});
    if (!store_group) return unexpected(store_group.error());
    // Rebuilt every frame: the colour and depth targets change with the
    // sample count.
    QV_TRY(renderer_->create_bind_group(device, scene.color_target().view, distance_->view,
                                        renderer_->output_storage_view()));

    // The order is fixed by the data: the blur reads the distances the first dispatch writes, and
    // the last dispatch overwrites the colour target only after the blur has read it.
    auto scope = frame.timer.begin(frame.encoder, kDofScope);
    gpu::resources::shader_registry::record_shader_use(distance_shader_);
    dispatch(frame.encoder, "dof_depth_distance_pass", distance_pipeline_, *distance_group, width, height);
    QV_TRY(renderer_->run(frame.queue, frame.encoder));
    gpu::resources::shader_registry::record_shader_use(store_shader_);
    dispatch(frame.encoder, "dof_store_color_pass", store_pipeline_, *store_group, width, height);
    // The final 0 matches the count Scene::render records for this scope when the frame could not
    // be timed.
    frame.timer.end(frame.encoder, std::move(scope), 0);
    return {};
}

}  // namespace qv::scene
