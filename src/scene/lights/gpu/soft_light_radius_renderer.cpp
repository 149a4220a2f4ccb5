/*
 * Adds one light over the targets with a full-screen draw that reads a depth texture. The create
 * function makes the shader, layout, pipeline, buffers and sampler once, and bind_depth then ties
 * the buffers and sampler to a depth view in one bind group. Later updates rewrite the contents of
 * those same buffers, so the group stays usable from frame to frame and a new depth view is what
 * calls for another bind_depth. Each change of light or camera needs update_buffers before the
 * recorded pass is submitted.
 */
#include "scene/lights/gpu/soft_light_radius_renderer.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "scene/lights/frame_reconstruction.hpp"

namespace qv::scene::lights {

namespace {
constexpr std::string_view kSoftLightShaderPath = "src/shaders/scene_lights/soft_light_radius.wgsl";
}  // namespace

Result<SoftLightRadiusRenderer> SoftLightRadiusRenderer::create(const gpu::Device& device,
                                                                const LightPassTargets& targets) {
    SoftLightRadiusRenderer r;
    auto shader = create_light_pass_module(device, "soft_light_radius_shader", kSoftLightShaderPath);
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    constexpr auto kFragment = WGPUShaderStage_Fragment;
    // Binding numbers and types must agree with the shader and with the entries bind_depth
    // supplies. The unfilterable sample type admits 32-bit float views without the optional float
    // filtering feature.
    auto layout = gpu::create_bind_group_layout(
        device, "soft_light_radius_bind_group_layout",
        {gpu::buffer_layout_entry(0, kFragment, WGPUBufferBindingType_Uniform, sizeof(SoftLightRadiusUniforms)),
         gpu::texture_layout_entry(1, kFragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(3, kFragment, WGPUBufferBindingType_Uniform, sizeof(FrameReconstruction))});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "soft_light_radius_pipeline_layout", {&r.layout_});
    QV_TRY(pipeline_layout);
    auto pipeline =
        create_additive_fullscreen_pipeline(device, "soft_light_radius_pipeline", *pipeline_layout, r.shader_.module,
                                            targets);
    QV_TRY(pipeline);
    r.pipeline_ = std::move(*pipeline);

    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, {"soft_light_radius_uniforms", gpu::bytes_of(r.light_.uniforms()),
                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);
    // Only the size is given here: the camera's values arrive with update_buffers, whereas the
    // light's record above is uploaded at once with its defaults.
    auto frame = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("soft_light_radius_frame", sizeof(FrameReconstruction)));
    QV_TRY(frame);
    r.frame_buffer_ = std::move(*frame);
    auto sampler = create_light_sampler(device, "soft_light_radius_sampler");
    QV_TRY(sampler);
    r.sampler_ = std::move(*sampler);
    return r;
}

Result<void> SoftLightRadiusRenderer::bind_depth(const gpu::Device& device, const gpu::TextureView& depth) {
    auto group = gpu::create_bind_group(device, "soft_light_radius_bind_group", layout_,
                                        {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::view_entry(1, depth),
                                         gpu::sampler_entry(2, sampler_),
                                         gpu::buffer_entry(3, frame_buffer_->buffer())});
    // A refused group returns before the assignment, so the previous group stays in use.
    QV_TRY(group);
    group_ = std::move(*group);
    return {};
}

// Queue writes land before any command buffer submitted after them, so two updates ahead of one
// submission leave only the second camera for its passes.
void SoftLightRadiusRenderer::update_buffers(const gpu::Queue& queue, const Mat4& view, const Mat4& proj) const {
    gpu::write_value(queue, uniform_buffer_->buffer(), light_.uniforms());
    gpu::write_value(queue, frame_buffer_->buffer(), frame_reconstruction(view, proj, 0, 1));
}

void SoftLightRadiusRenderer::render(gpu::RenderPass& pass) const {
    if (!group_) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, *group_);
    pass.draw(3, 1);
}

}  // namespace qv::scene::lights
