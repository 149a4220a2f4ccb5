/*
 * Keeps a point and spot light list on the CPU, copies it to GPU buffers and draws it either as
 * one triangle over a G-buffer or while meshes are drawn. Creation makes every buffer at full
 * capacity and fills the groups with placeholders, so forward drawing needs no G-buffer and
 * neither path needs a shadow map. The owner may then bind its G-buffer and shadow array. Changes
 * to the list, the camera or the shadow map reach the shader with the next update_buffers, which
 * belongs before the draws.
 */
#include "scene/lights/gpu/point_spot_light_renderer.hpp"

#include <algorithm>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "scene/lights/frame_reconstruction.hpp"
#include "scene/lights/shadow_matrices.hpp"

namespace qv::scene::lights {

namespace {

constexpr std::string_view kPointSpotShaderPath = "src/shaders/scene_lights/point_spot_lights.wgsl";
// Position 12 bytes, normal 12 and uv 8 make 32; the attribute offsets 0, 12 and 24 in create
// follow from the same layout.
constexpr std::uint64_t kForwardVertexStride = 32;

// Storage bindings may not be empty: a list of capacity 0 keeps one slot.
std::uint64_t list_bytes(std::size_t capacity, std::uint64_t record) {
    // A Mat4 takes 64 bytes, so a capacity of 32 gives 2048 bytes and a capacity of 0 still gives
    // 64.
    return std::max<std::uint64_t>(capacity, 1) * record;
}

Result<gpu::BindGroupLayout> main_layout(const gpu::Device& device) {
    constexpr auto kFragment = WGPUShaderStage_Fragment;
    constexpr auto k2D = WGPUTextureViewDimension_2D;
    constexpr auto kTexel = WGPUTextureSampleType_UnfilterableFloat;  // read with textureLoad
    // Two groups are built over this layout, the placeholder one in create and the G-buffer one in
    // bind_gbuffer. A binding changed here has to change in both of them and in the shader.
    return gpu::create_bind_group_layout(
        device, "point_spot_lights_main_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | kFragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(1, kFragment, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::texture_layout_entry(2, kFragment, kTexel, k2D), gpu::texture_layout_entry(3, kFragment, kTexel, k2D),
         gpu::texture_layout_entry(4, kFragment, kTexel, k2D),
         gpu::sampler_layout_entry(5, kFragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(6, kFragment, WGPUBufferBindingType_Uniform, sizeof(FrameReconstruction)),
         gpu::buffer_layout_entry(7, kFragment, WGPUBufferBindingType_ReadOnlyStorage)});
}

}  // namespace

Result<PointSpotLightRenderer> PointSpotLightRenderer::create(const gpu::Device& device,
                                                              const LightPassTargets& targets,
                                                              std::optional<std::size_t> max_lights) {
    PointSpotLightRenderer r;
    // The list comes first because its uniforms and its capacity set the contents and sizes of the
    // buffers below.
    r.lights_ = PointSpotLightList(max_lights);

    auto shader = create_light_pass_module(device, "point_spot_lights_shader", kPointSpotShaderPath);
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    auto main = main_layout(device);
    QV_TRY(main);
    r.main_layout_ = std::move(*main);
    auto shadow = gpu::create_bind_group_layout(
        device, "point_spot_lights_shadow_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Depth,
                                   WGPUTextureViewDimension_2DArray),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Comparison)});
    QV_TRY(shadow);
    r.shadow_layout_ = std::move(*shadow);
    // Both pipelines use this one layout, so the same shadow group can be set at index 1 for
    // either of them.
    auto pipeline_layout =
        gpu::create_pipeline_layout(device, "point_spot_lights_pipeline_layout", {&r.main_layout_, &r.shadow_layout_});
    QV_TRY(pipeline_layout);

    auto deferred = create_additive_fullscreen_pipeline(device, "point_spot_lights_deferred_pipeline",
                                                        *pipeline_layout, r.shader_.module, targets);
    QV_TRY(deferred);
    r.deferred_pipeline_ = std::move(*deferred);

    gpu::RenderPipelineSpec forward;
    forward.label = "point_spot_lights_forward_pipeline";
    forward.layout = *pipeline_layout;
    forward.vertex = {r.shader_.module, "vs_forward", {}};
    forward.vertex_buffers = {{kForwardVertexStride,
                               WGPUVertexStepMode_Vertex,
                               {{WGPUVertexFormat_Float32x3, 0, 0},
                                {WGPUVertexFormat_Float32x3, 12, 1},
                                {WGPUVertexFormat_Float32x2, 24, 2}}}};
    forward.fragment = gpu::ShaderStage{r.shader_.module, "fs_forward", {}};
    // No blend state: a forward fragment replaces the colour under it, where the deferred triangle
    // adds to it.
    forward.targets = {{targets.color_format, std::nullopt, WGPUColorWriteMask_All}};
    // Only the format is set here; depth writing and comparison keep the defaults of
    // DepthStencilState, unlike the deferred pipeline, which turns both off.
    if (targets.depth_format) forward.depth_stencil = gpu::DepthStencilState{.format = *targets.depth_format};
    forward.multisample.count = targets.sample_count;
    auto forward_pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, forward);
    QV_TRY(forward_pipeline);
    r.forward_pipeline_ = std::move(*forward_pipeline);

    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, {"point_spot_lights_uniforms", gpu::bytes_of(r.lights_.uniforms()),
                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);
    // The light and matrix buffers are sized once for the whole capacity. They are not replaced
    // later, so the bind groups over them stay valid however the list grows within that capacity.
    const std::size_t capacity = r.lights_.capacity();
    auto lights = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("point_spot_lights_buffer", list_bytes(capacity, sizeof(PointSpotLight)),
                                    WGPUBufferUsage_CopyDst));
    QV_TRY(lights);
    r.light_buffer_ = std::move(*lights);
    auto frame = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("point_spot_lights_frame", sizeof(FrameReconstruction)));
    QV_TRY(frame);
    r.frame_buffer_ = std::move(*frame);
    auto matrices = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("point_spot_lights_shadow_matrices", list_bytes(capacity, sizeof(Mat4)),
                                    WGPUBufferUsage_CopyDst));
    QV_TRY(matrices);
    r.shadow_matrix_buffer_ = std::move(*matrices);

    // LessEqual passes where the reference depth is no greater than the stored one, which fits
    // maps with 0 near and 1 far: against a stored 0.5, a reference of 0.4 is lit and 0.6 is
    // shadowed.
    auto shadow_sampler = create_light_sampler(device, "shadow_sampler", WGPUCompareFunction_LessEqual);
    QV_TRY(shadow_sampler);
    r.shadow_sampler_ = std::move(*shadow_sampler);
    auto gbuffer_sampler = create_light_sampler(device, "point_spot_lights_gbuffer_sampler");
    QV_TRY(gbuffer_sampler);
    r.gbuffer_sampler_ = std::move(*gbuffer_sampler);

    auto placeholder = create_placeholder_texture(device, "point_spot_lights_placeholder");
    QV_TRY(placeholder);
    r.placeholder_ = std::move(*placeholder);
    r.placeholder_view_ = gpu::whole_view(r.placeholder_);
    // Never read: with no layers bound the shader treats every point as lit.
    // Two layers, since a single-layer texture is no array on the GL backend.
    auto shadow_placeholder = gpu::create_texture(
        device, gpu::texture_2d_array("point_spot_lights_shadow_placeholder", 1, 1, 2, WGPUTextureFormat_Depth32Float,
                                      WGPUTextureUsage_TextureBinding));
    QV_TRY(shadow_placeholder);
    r.shadow_placeholder_ = std::move(*shadow_placeholder);
    auto shadow_view = gpu::create_view(r.shadow_placeholder_, gpu::view_2d_array("point_spot_lights_shadow_placeholder"));
    QV_TRY(shadow_view);
    r.shadow_placeholder_view_ = std::move(*shadow_view);

    // One view fills all three slots. The layout asks for a texture at each of them, so the
    // forward group needs something there too.
    const GBufferViews placeholders{&r.placeholder_view_, &r.placeholder_view_, &r.placeholder_view_};
    auto forward_group = gpu::create_bind_group(
        device, "point_spot_lights_forward_group", r.main_layout_,
        {gpu::buffer_entry(0, r.uniform_buffer_->buffer()), gpu::buffer_entry(1, r.light_buffer_->buffer()),
         gpu::view_entry(2, *placeholders.albedo), gpu::view_entry(3, *placeholders.normal),
         gpu::view_entry(4, *placeholders.depth), gpu::sampler_entry(5, r.gbuffer_sampler_),
         gpu::buffer_entry(6, r.frame_buffer_->buffer()), gpu::buffer_entry(7, r.shadow_matrix_buffer_->buffer())});
    QV_TRY(forward_group);
    r.forward_group_ = std::move(*forward_group);
    // Fills shadow_group_ so that both draws can set group 1 before the owner has a shadow map. It
    // needs the shadow layout and comparison sampler made above, and its 0 layers are what turns
    // shadowing off.
    QV_TRY(r.bind_shadow_map(device, r.shadow_placeholder_view_, 0, 1));
    return r;
}

Result<void> PointSpotLightRenderer::bind_gbuffer(const gpu::Device& device, const GBufferViews& gbuffer) {
    // Runs before the views are dereferenced below.
    QV_TRY(require_complete(gbuffer));
    auto group = gpu::create_bind_group(
        device, "point_spot_lights_main_group", main_layout_,
        {gpu::buffer_entry(0, uniform_buffer_->buffer()), gpu::buffer_entry(1, light_buffer_->buffer()),
         gpu::view_entry(2, *gbuffer.albedo), gpu::view_entry(3, *gbuffer.normal), gpu::view_entry(4, *gbuffer.depth),
         gpu::sampler_entry(5, gbuffer_sampler_), gpu::buffer_entry(6, frame_buffer_->buffer()),
         gpu::buffer_entry(7, shadow_matrix_buffer_->buffer())});
    QV_TRY(group);
    // Replaced only once the new group exists, so a failed call leaves the earlier G-buffer bound.
    // The group holds the owner's views, so new G-buffer textures, after a resize for instance,
    // need another call.
    main_group_ = std::move(*group);
    return {};
}

Result<void> PointSpotLightRenderer::bind_shadow_map(const gpu::Device& device, const gpu::TextureView& shadow_array,
                                                     std::uint32_t layers, std::uint32_t size) {
    auto group = gpu::create_bind_group(device, "point_spot_lights_shadow_group", shadow_layout_,
                                        {gpu::view_entry(0, shadow_array), gpu::sampler_entry(1, shadow_sampler_)});
    QV_TRY(group);
    shadow_group_ = std::move(*group);
    // The count and size are only remembered here; the shader sees them after the next
    // update_buffers. On failure neither they nor the old group change. A size of 0 is stored as
    // 1.
    shadow_layers_ = layers;
    shadow_map_size_ = std::max<std::uint32_t>(size, 1);
    return {};
}

void PointSpotLightRenderer::update_buffers(const gpu::Queue& queue) const {
    const PointSpotLightUniforms& block = lights_.uniforms();
    gpu::write_value(queue, uniform_buffer_->buffer(), block);
    // The camera comes from the light block itself, so the two blocks written here describe the
    // same view.
    gpu::write_value(queue, frame_buffer_->buffer(),
                     frame_reconstruction(block.view_matrix, block.proj_matrix, shadow_layers_, shadow_map_size_));
    const auto lights = lights_.lights();
    // With no lights the two blocks above are still refreshed, while the light and matrix buffers
    // keep their earlier contents.
    if (lights.empty()) return;
    gpu::write_buffer(queue, light_buffer_->buffer(), 0, gpu::bytes_of(lights));
    std::vector<Mat4> matrices;
    matrices.reserve(lights.size());
    // Matrices follow the order of the list, so entry i belongs to light i and to layer i of the
    // shadow array. Reordering the list therefore calls for the shadow layers to be rendered again
    // in the new order.
    for (const PointSpotLight& light : lights) matrices.push_back(light_view_projection(light));
    gpu::write_buffer(queue, shadow_matrix_buffer_->buffer(), 0, gpu::bytes_of(std::span<const Mat4>(matrices)));
}

void PointSpotLightRenderer::render_deferred(gpu::RenderPass& pass) const {
    // The count is read from the CPU list, not from what was last uploaded.
    if (lights_.count() == 0 || !main_group_) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(deferred_pipeline_);
    pass.set_bind_group(0, *main_group_);
    pass.set_bind_group(1, shadow_group_);
    pass.draw(3, 1);
}

void PointSpotLightRenderer::render_forward(gpu::RenderPass& pass, const gpu::Buffer& vertices,
                                            std::uint32_t vertex_count) const {
    // Unlike the deferred draw there is no early return: the meshes are drawn even when the list
    // is empty.
    gpu::resources::shader_registry::record_shader_use(shader_);
    pass.set_pipeline(forward_pipeline_);
    pass.set_bind_group(0, forward_group_);
    pass.set_bind_group(1, shadow_group_);
    // The buffer must hold vertex_count records of 32 bytes, so 3 vertices take 96 bytes.
    pass.set_vertex_buffer(0, vertices);
    pass.draw(vertex_count, 1);
}

}  // namespace qv::scene::lights
