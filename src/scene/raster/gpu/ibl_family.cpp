/*
 * Adds the environment's diffuse light onto the scene's colour target and hands map generation to
 * the renderer it owns. create builds the shader, layout and pipeline once and sees to it that the
 * scene has a G-buffer; post_pass then binds the current views and draws through LightGBuffer's
 * additive pass. The albedo it reads is the copy LightGBuffer makes in the same frame, so that
 * family's post_pass has to run before this one.
 */
#include "scene/raster/gpu/ibl_family.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/lights/gpu/light_pass.hpp"

namespace qv::scene {

namespace {

constexpr const char* kIblScope = "scene.ibl";
constexpr const char* kIblShaderLabel = "scene_ibl_ambient_shader";
constexpr WGPUShaderStage kIblFragment = WGPUShaderStage_Fragment;

// The renderer reports its failures as text: they reach the caller unchanged.
Result<void> ibl_render_error(Result<void> result) {
    if (result) return {};
    return unexpected(Error::render(result.error().message()));
}

}  // namespace

// The new family goes to the caller and is not installed here. When a step fails, the half-built
// family is destroyed together with the renderer moved into it.
Result<std::unique_ptr<IblFamily>> IblFamily::create(Scene& scene, const gpu::Device& device,
                                                     render::ibl::IBLRenderer renderer) {
    std::unique_ptr<IblFamily> f(new IblFamily(std::move(renderer)));

    auto shader = scene::lights::create_light_pass_module(device, kIblShaderLabel, "src/shaders/scene/ibl_ambient.wgsl");
    if (!shader) return unexpected(shader.error());
    f->shader_label_ = shader->label;
    // Albedo and normals are bound as unfilterable, so the filtering sampler at 3 may serve only
    // the cube map at 2. The binding numbers must match the group built in post_pass.
    auto layout = gpu::create_bind_group_layout(
        device, "scene_ibl_ambient_layout",
        {gpu::texture_layout_entry(0, kIblFragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(1, kIblFragment, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(2, kIblFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(3, kIblFragment, WGPUSamplerBindingType_Filtering)});
    if (!layout) return unexpected(layout.error());
    f->layout_ = *layout;
    auto pipeline_layout = gpu::create_pipeline_layout(device, "scene_ibl_ambient_pipeline_layout", {&f->layout_});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    // The targets come from LightGBuffer because post_pass draws inside its additive pass: a
    // pipeline made for another format or sample count would be invalid there.
    auto pipeline = scene::lights::create_additive_fullscreen_pipeline(
        device, "scene_ibl_ambient_pipeline", *pipeline_layout, shader->module, LightGBuffer::pass_targets());
    if (!pipeline) return unexpected(pipeline.error());
    f->pipeline_ = *pipeline;
    // This step may install a family in the scene; as it comes last, a failure above leaves the
    // scene's families as they were.
    QV_TRY(ensure_light_gbuffer(scene, device));
    return f;
}

Result<void> IblFamily::initialize(const gpu::Device& device, const gpu::Queue& queue) {
    return ibl_render_error(renderer_.initialize(device, queue));
}

Result<void> IblFamily::load_environment(const gpu::Device& device, const gpu::Queue& queue,
                                         std::span<const float> hdr, std::uint32_t width, std::uint32_t height) {
    // The environment goes in first, so that initialize works on the new one. If initialize then
    // fails, nothing here puts the former environment back.
    QV_TRY(ibl_render_error(renderer_.load_environment_map(device, queue, hdr, width, height)));
    return ibl_render_error(renderer_.initialize(device, queue));
}

Result<void> IblFamily::regenerate(const gpu::Device& device, const gpu::Queue& queue) {
    QV_TRY(ibl_render_error(renderer_.generate_irradiance_map(device, queue)));
    QV_TRY(ibl_render_error(renderer_.generate_specular_map(device, queue)));
    return ibl_render_error(renderer_.generate_brdf_lut(device, queue));
}

Result<void> IblFamily::post_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    auto* gbuffer = scene.find_family<LightGBuffer>();
    // The family reports itself enabled as soon as it exists, so a frame can arrive before there
    // is an irradiance map. The step then succeeds without drawing.
    if (gbuffer == nullptr || renderer_.irradiance_map() == nullptr) return {};
    // Built anew each frame, so it follows a normal target replaced by set_msaa_samples.
    auto group = gpu::create_bind_group(frame.device, "scene_ibl_ambient_group", layout_,
                                        {gpu::view_entry(0, gbuffer->albedo_view()),
                                         gpu::view_entry(1, scene.normal_target().view),
                                         gpu::view_entry(2, renderer_.irradiance_view()),
                                         gpu::sampler_entry(3, renderer_.env_sampler())});
    if (!group) return unexpected(group.error());
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    LightGBuffer::draw_additive(frame, kIblScope, "scene_ibl_ambient_pass", [&](gpu::RenderPass& pass) {
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        pass.draw(3);
    });
    return {};
}

}  // namespace qv::scene
