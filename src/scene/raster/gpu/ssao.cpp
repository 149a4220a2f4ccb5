/*
 * Darkens the scene's colour target by an occlusion estimate, using three compute passes. Creation
 * builds the pipelines, buffers and textures for one fixed frame size. In each enabled frame the
 * post pass uploads settings and camera, estimates occlusion from the normal target and a small
 * noise texture, blurs it into a second texture, copies the colour target aside and writes the
 * composite back over it. Initial upload, parameter changes and per-frame writes all fill the
 * settings through the same function, so they cannot drift apart.
 */
#include "scene/raster/gpu/ssao.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/compute_chain.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

constexpr const char* kSsaoShaderLabel = "ssao-compute";
constexpr const char* kSsaoScope = "scene.ssao";
// CopyDst is needed because both settings buffers are rewritten through the queue after creation.
constexpr WGPUBufferUsage kSsaoUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// Makes an occlusion target that one pass writes as a storage texture and the next reads as a
// sampled one, hence both binding usages. The view is created after the texture has moved into the
// Target, from the texture that the Target now owns.
Result<Target> r32_texture(const gpu::Device& device, const char* label, std::uint32_t width, std::uint32_t height) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(label, width, height, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding |
                                    WGPUTextureUsage_CopySrc));
    if (!texture) return unexpected(texture.error());
    Target target{std::move(*texture), {}};
    target.view = target.texture.create_view();
    return target;
}

// Makes a texture that is filled by upload or copy and then only read by the shaders, so it has
// CopyDst and no storage usage. It serves both the noise and the colour copy.
Result<Target> sampled_texture(const gpu::Device& device, const char* label, std::uint32_t width,
                               std::uint32_t height) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(label, width, height, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding));
    if (!texture) return unexpected(texture.error());
    Target target{std::move(*texture), {}};
    target.view = target.texture.create_view();
    return target;
}

// Unfilterable float is required here because R32Float cannot be filtered in WebGPU without an
// optional feature. RGBA8Unorm textures may bind to the same kind of entry, so one helper covers
// normals, noise, colour and occlusion. The shaders can't use a filtering sampler on these
// bindings.
WGPUBindGroupLayoutEntry sampled(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}
WGPUBindGroupLayoutEntry written(std::uint32_t binding, WGPUTextureFormat format) {
    return gpu::storage_texture_layout_entry(binding, WGPUShaderStage_Compute, format, WGPUTextureViewDimension_2D);
}
WGPUBindGroupLayoutEntry uniform(std::uint32_t binding) {
    return gpu::buffer_layout_entry(binding, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform);
}

}  // namespace

SsaoSettingsBlock ssao_settings_block(const SsaoParameters& p, std::uint32_t width, std::uint32_t height,
                                      float proj_y_scale) noexcept {
    SsaoSettingsBlock block;
    block.radius = p.radius;
    block.intensity = p.intensity;
    block.bias = p.bias;
    // A zero width or height counts as 1, which keeps the division finite: 0 gives 1.0, and 1920
    // gives about 0.00052.
    block.inv_resolution[0] = 1.0f / static_cast<float>(std::max(width, 1u));
    block.inv_resolution[1] = 1.0f / static_cast<float>(std::max(height, 1u));
    // For a height of 1080 and a y scale of 1.732 this gives 0.5 * 1080 * 1.732, about 935. The
    // absolute value accepts projections that flip y, and the floor keeps the result above zero
    // when the scale is 0.
    block.proj_scale = std::max(0.5f * static_cast<float>(std::max(height, 1u)) * std::fabs(proj_y_scale), 0.0001f);
    // The scene's occlusion never darkens below this.
    block.ao_min = 0.35f;
    return block;
}

// Narrows to float before applying the floors, so the comparison is made in the type that is
// stored. A radius of 0.01 becomes 0.05 while 3.0 stays as it is; there is no upper limit.
SsaoParameters clamped_ssao_parameters(double radius, double intensity, double bias) noexcept {
    // fmax takes the bound for a NaN.
    return {std::fmax(static_cast<float>(radius), 0.05f), std::fmax(static_cast<float>(intensity), 0.0f),
            std::fmax(static_cast<float>(bias), 0.0f)};
}

std::array<std::uint8_t, 64> ssao_noise_bytes() noexcept {
    std::array<std::uint8_t, 64> bytes{};
    for (int i = 0; i < 16; ++i) {
        // The sixteen angles lie 22.5 degrees apart and cover one full turn without repeating the
        // first. Texel 2, for example, gets 45 degrees.
        const float theta = static_cast<float>(2 * i) * 3.14159265f * 0.0625f;
        const auto to_byte = [](float v) {
            // Maps -1..1 to 0..255 and truncates: 1 becomes 255, 0 becomes 127 (from 127.5), and
            // the cosine of 45 degrees becomes 217. The clamp keeps rounding errors from leaving
            // the byte range before the cast.
            return static_cast<std::uint8_t>(std::clamp((v * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f));
        };
        bytes[4 * i] = to_byte(std::cos(theta));
        bytes[4 * i + 1] = to_byte(std::sin(theta));
        bytes[4 * i + 2] = 0;
        bytes[4 * i + 3] = 255;
    }
    return bytes;
}

// The object is filled step by step and handed out only when complete; an error on the way
// destroys it with whatever it already holds. The size is set here alone, and every frame-sized
// texture and dispatch depends on it, so it must match the scene's targets.
Result<std::unique_ptr<SsaoFamily>> SsaoFamily::create(const gpu::Device& device, const gpu::Queue& queue,
                                                       std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<SsaoFamily> f(new SsaoFamily());
    f->width_ = width;
    f->height_ = height;
    auto shader = gpu::resources::shader_registry::create_library_module(
        device, kSsaoShaderLabel,
        {render::screen_space::kScreenCameraShaderPath, "src/shaders/screen_space/ssao_settings.wgsl", "src/shaders/scene/ssao.wgsl"});
    if (!shader) return unexpected(shader.error());
    f->shader_label_ = shader->label;

    // Binding numbers and order here must agree with the groups made in post_pass: normals, noise,
    // occlusion output, settings, camera.
    auto ssao_layout = gpu::create_bind_group_layout(
        device, "ssao_bind_group_layout",
        {sampled(0), sampled(1), written(2, WGPUTextureFormat_R32Float), uniform(3), uniform(4)});
    if (!ssao_layout) return unexpected(ssao_layout.error());
    // The blur reads the raw occlusion at 0 and the normals at 1, and writes the second occlusion
    // texture at 2.
    auto blur_layout = gpu::create_bind_group_layout(
        device, "ssao_blur_bind_group_layout",
        {sampled(0), sampled(1), written(2, WGPUTextureFormat_R32Float), uniform(3)});
    if (!blur_layout) return unexpected(blur_layout.error());
    // Binding 1 is the scene's own colour target, written as storage, so that target has to be
    // RGBA8Unorm and allow storage use. The composite takes no uniforms.
    auto composite_layout = gpu::create_bind_group_layout(
        device, "ssao_composite_bind_group_layout",
        {sampled(0), written(1, WGPUTextureFormat_RGBA8Unorm), sampled(2)});
    if (!composite_layout) return unexpected(composite_layout.error());
    f->ssao_layout_ = *ssao_layout;
    f->blur_layout_ = *blur_layout;
    f->composite_layout_ = *composite_layout;

    auto ssao = render::screen_space::create_chain_pipeline(device, "ssao-pipeline", f->ssao_layout_, "ssao-pipeline-layout",
                                                    *shader, "cs_ssao");
    if (!ssao) return unexpected(ssao.error());
    auto blur = render::screen_space::create_chain_pipeline(device, "ssao-blur-pipeline", f->blur_layout_,
                                                    "ssao-blur-pipeline-layout", *shader, "cs_ssao_blur");
    if (!blur) return unexpected(blur.error());
    auto composite =
        render::screen_space::create_chain_pipeline(device, "ssao-composite-pipeline", f->composite_layout_,
                                            "ssao-composite-pipeline-layout", *shader, "cs_ssao_composite");
    if (!composite) return unexpected(composite.error());
    f->ssao_pipeline_ = *ssao;
    f->blur_pipeline_ = *blur;
    f->composite_pipeline_ = *composite;

    // The y scale of 1.0 only gives the buffers a valid first content; post_pass replaces it with
    // the camera's value before the first dispatch.
    const SsaoSettingsBlock block = ssao_settings_block(f->parameters_, width, height, 1.0f);
    auto settings =
        gpu::resources::tracked_create_buffer_init(device, {"ssao-settings", gpu::bytes_of(block), kSsaoUniformUsage});
    if (!settings) return unexpected(settings.error());
    f->settings_ = std::move(*settings);
    auto blur_settings =
        gpu::resources::tracked_create_buffer_init(device, {"ssao-blur-settings", gpu::bytes_of(block), kSsaoUniformUsage});
    if (!blur_settings) return unexpected(blur_settings.error());
    f->blur_settings_ = std::move(*blur_settings);
    // Only sized here; post_pass fills it with the current matrices before any shader reads it.
    auto camera = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("ssao-view-params", sizeof(render::screen_space::CameraParams)));
    if (!camera) return unexpected(camera.error());
    f->camera_ = std::move(*camera);

    auto ao = r32_texture(device, "scene-ssao", width, height);
    if (!ao) return unexpected(ao.error());
    f->ao_ = std::move(*ao);
    auto blurred = r32_texture(device, "scene-ssao-blur", width, height);
    if (!blurred) return unexpected(blurred.error());
    f->blurred_ = std::move(*blurred);
    auto noise = sampled_texture(device, "ssao-noise", 4, 4);
    if (!noise) return unexpected(noise.error());
    const auto noise_bytes = ssao_noise_bytes();
    // Four texels of 4 bytes make rows of 16 bytes, and 4 such rows use up the 64 noise bytes
    // exactly.
    gpu::write_texture(queue, {noise->texture.texture()}, noise_bytes, {0, 16, 4}, {4, 4, 1});
    f->noise_ = std::move(*noise);
    // The composite reads the colour from this copy while it writes the target.
    auto color_input = sampled_texture(device, "ssao-color-input", width, height);
    if (!color_input) return unexpected(color_input.error());
    f->color_input_ = std::move(*color_input);
    return f;
}

// The occlusion and blur passes bind separate buffers holding the same block. Both must be written
// together, or the two passes would work with different settings.
void SsaoFamily::write_settings(const gpu::Queue& queue, float proj_y_scale) const {
    const SsaoSettingsBlock block = ssao_settings_block(parameters_, width_, height_, proj_y_scale);
    gpu::write_value(queue, settings_->buffer(), block);
    gpu::write_value(queue, blur_settings_->buffer(), block);
}

// Stores the values as passed; the floors belong to clamped_ssao_parameters, which is not called
// here. The y scale of 1.0 lasts only until the next enabled frame, when post_pass writes the
// block again.
void SsaoFamily::set_parameters(const gpu::Queue& queue, const SsaoParameters& parameters) {
    parameters_ = parameters;
    write_settings(queue, 1.0f);
}

// Makes all fallible calls before recording anything: an error from a bind group returns with no
// occlusion commands in the encoder and no timer scope left open.
Result<void> SsaoFamily::post_pass(FrameContext& frame) {
    if (!enabled_) return {};
    const gpu::Device& device = frame.device;
    const SceneCamera& camera = frame.scene.camera();
    // Element 5 is the second diagonal entry of the 4 x 4 projection, its y scale. It is read in
    // every frame because a new field of view changes it.
    write_settings(frame.queue, camera.proj()[5]);
    render::screen_space::CameraParams params;
    params.view_matrix = camera.view();
    params.proj_matrix = camera.proj();
    gpu::write_value(frame.queue, camera_->buffer(), params);

    const Target& colour = frame.scene.color_target();
    const gpu::TextureView& normals = frame.scene.normal_target().view;
    // The groups are made anew in each frame, since they refer to the colour and normal views that
    // the scene holds at that moment. No depth texture is bound: the normal target is the only
    // scene texture this pass reads.
    auto ssao_group = gpu::create_bind_group(
        device, "ssao-bind-group", ssao_layout_,
        {gpu::view_entry(0, normals), gpu::view_entry(1, noise_->view), gpu::view_entry(2, ao_->view),
         gpu::buffer_entry(3, settings_->buffer()), gpu::buffer_entry(4, camera_->buffer())});
    if (!ssao_group) return unexpected(ssao_group.error());
    auto blur_group = gpu::create_bind_group(device, "ssao-blur-bind-group", blur_layout_,
                                             {gpu::view_entry(0, ao_->view), gpu::view_entry(1, normals),
                                              gpu::view_entry(2, blurred_->view),
                                              gpu::buffer_entry(3, blur_settings_->buffer())});
    if (!blur_group) return unexpected(blur_group.error());
    auto composite_group = gpu::create_bind_group(
        device, "ssao-composite-bind_group", composite_layout_,
        {gpu::view_entry(0, color_input_->view), gpu::view_entry(1, colour.view), gpu::view_entry(2, blurred_->view)});
    if (!composite_group) return unexpected(composite_group.error());

    gpu::resources::shader_registry::record_shader_use(shader_label_);
    auto scope = frame.timer.begin(frame.encoder, kSsaoScope);
    // The order matters: the blur reads what this pass writes to ao_, and the composite reads what
    // the blur writes to blurred_.
    render::screen_space::dispatch_over(frame.encoder, "ssao-compute-pass", ssao_pipeline_, *ssao_group, width_, height_);
    render::screen_space::dispatch_over(frame.encoder, "ssao-blur-pass", blur_pipeline_, *blur_group, width_, height_);
    // Must come right before the composite, so that the copy includes everything recorded into the
    // colour target up to here. WebGPU does not allow one texture to be both sampled and written
    // as storage in the same dispatch.
    render::screen_space::copy_whole(frame.encoder, colour.texture.texture(), color_input_->texture.texture(), width_, height_);
    render::screen_space::dispatch_over(frame.encoder, "ssao-composite-pass", composite_pipeline_, *composite_group, width_,
                                height_);
    frame.timer.end(frame.encoder, std::move(scope), 0);
    return {};
}

}  // namespace qv::scene
