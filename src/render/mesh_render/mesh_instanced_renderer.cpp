/*
 * Builds the pipelines, bind groups and buffers for instanced mesh draws and records those draws
 * into render passes the caller has open. The factory makes all fixed resources first. After that,
 * per-draw values travel by queue writes into uniform buffers while the pass records just the bind
 * group that points at them. Retained draws reuse one uniform buffer; batched and shadow draws
 * take numbered slots from two pools, advanced by cursors that the owner resets. Enabling PBR
 * swaps the pipeline and groups of the retained draw and leaves the batched paths alone. Creation
 * failures come back as results, and new state is stored after its creation has succeeded.
 */
#include "render/mesh_render/mesh_instanced_renderer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "foundation/core/degradation.hpp"
#include "foundation/math/row_major.hpp"
#include "foundation/math/inverse.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/mesh_render/pbr_pipeline.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::render::mesh_render {
namespace {

constexpr std::string_view kMeshInstancedShaderPath = "src/shaders/mesh_instanced.wgsl";
// Size of the zeroed storage buffer behind binding 0 of the fallback shadow group. WebGPU refuses
// a draw whose bound range is smaller than the block the shader declares, so this has to keep up
// with that block.
constexpr std::uint64_t kCsmUniformBytes = 864;
constexpr WGPUShaderStage kInstancedFragment = WGPUShaderStage_Fragment;

// Both flags belong to the process, not to one renderer, so a second renderer that runs out stays
// quiet after the first has warned. They are atomic because separate renderers may live on
// separate threads.
std::atomic<bool> draw_pool_warned{false};
std::atomic<bool> shadow_pool_warned{false};

// exchange sets the flag and returns its old value in one step, so of several simultaneous callers
// exactly one sees false and prints. The flag is never cleared again.
void warn_once(std::atomic<bool>& flag, std::string_view line) {
    if (!flag.exchange(true)) std::cerr << line << std::endl;
}

gpu::DepthStencilState depth_state(WGPUTextureFormat format, bool write, WGPUCompareFunction compare) {
    gpu::DepthStencilState state;
    state.format = format;
    state.depth_write = write;
    state.depth_compare = compare;
    return state;
}

// One 240-byte record per buffer. The retained draw and the first 512 slots of both pools use
// this; grown slots share page buffers instead.
Result<gpu::resources::TrackedBuffer> slot_buffer(const gpu::Device& device, std::string label) {
    return gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer(std::move(label), sizeof(ScatterBatchUniforms)));
}

// The finiteness test is needed on top of the comparison, because positive infinity would pass c
// >= 0.
bool finite_nonnegative(const std::array<float, 3>& color) noexcept {
    return std::all_of(color.begin(), color.end(), [](float c) { return std::isfinite(c) && c >= 0.0f; });
}

// Both ends are allowed, so 0 and 1 pass, while 1.001, a negative value or NaN fails.
bool finite_unit(float value) noexcept { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

// Packs the parameters into the layout the shader reads. Direction and intensity share one
// four-float field: direction (0, -1, 0) with intensity -2 becomes (0, -1, 0, 0), since the
// intensity is clamped at zero from below.
ScatterBatchUniforms batch_record(const BatchDrawParams& p) {
    ScatterBatchUniforms record;
    record.view = p.view;
    record.proj = p.proj;
    record.color = p.color;
    record.light_dir_ws = {p.light_dir[0], p.light_dir[1], p.light_dir[2], std::max(p.light_intensity, 0.0f)};
    record.wind_phase = p.wind_phase;
    record.wind_vec_bounds = p.wind_vec_bounds;
    record.wind_bend_fade = p.wind_bend_fade;
    record.terrain_blend = p.terrain_blend;
    record.terrain_contact = p.terrain_contact;
    return record;
}

}  // namespace

std::string mesh_instanced_shader_text() {
    const std::array<shaders::ShaderPart, 2> parts = {
        shaders::ShaderPart{shaders::kCsmUniformsPath, shaders::required_text(shaders::kCsmUniformsPath), true},
        shaders::ShaderPart{kMeshInstancedShaderPath, shaders::required_text(kMeshInstancedShaderPath), true}};
    return shaders::assemble_parts(parts);
}

// Reorders the elements without changing the transform. A translation at row-major indices 3, 7
// and 11 ends up at 12, 13 and 14, where the shader's fourth column lies.
std::array<float, 16> column_major_instance(const std::array<float, 16>& row_major) noexcept {
    return foundation::math::from_row_major(row_major).m;
}

// Doubling is done in 64 bits and then capped, so it cannot wrap. 50 gives 128, 100 gives 200, and
// 3,000,000,000 gives 4,294,967,295 rather than a small wrapped number.
std::uint32_t grown_instance_capacity(std::uint32_t needed) noexcept {
    const std::uint64_t doubled = std::uint64_t{needed} * 2;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(128, doubled), 0xFFFFFFFFu));
}

Result<MeshInstancedRenderer> MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
    const gpu::Device& device, WGPUTextureFormat color_format, std::optional<WGPUTextureFormat> depth_format,
    std::uint32_t sample_count, WGPUCompareFunction depth_compare, bool depth_write,
    const gpu::BindGroupLayout* shadow_layout) {
    // Everything is collected in this local object. Any early return below drops it with whatever
    // it already holds, so callers never receive a half-built renderer.
    MeshInstancedRenderer r;
    r.color_format = color_format;
    r.sample_count = sample_count;
    r.depth_format = depth_format;
    r.depth_compare = depth_compare;

    // One module serves both pipelines: vs_main and fs_main for the visible draw, vs_shadow for
    // the depth-only one.
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kMeshInstancedShaderLabel,
                                                                mesh_instanced_shader_text());
    QV_TRY(shader);
    r.shader = std::move(*shader);

    // The retained group, the pool slots, the grown slots and the shadow slots are all created
    // from this layout. That is what lets any of them be bound as group 0 of either pipeline that
    // uses it.
    auto group0 = gpu::create_bind_group_layout(
        device, "mesh_instanced_bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | kInstancedFragment, WGPUBufferBindingType_Uniform)});
    QV_TRY(group0);
    r.bind_group_layout = std::move(*group0);
    // The height texture is declared unfilterable because 32-bit float formats such as the
    // R32Float fallback are not filterable in core WebGPU.
    auto terrain_layout = gpu::create_bind_group_layout(
        device, "mesh_instanced_terrain_bgl",
        // The vertex stage reads the world's frame for the wind heading, and
        // the height texture's level count to steer its branches (see the
        // program's setting()).
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | kInstancedFragment, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Vertex | kInstancedFragment,
                                   WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D)});
    QV_TRY(terrain_layout);
    r.terrain_bind_group_layout = std::move(*terrain_layout);
    gpu::BindGroupLayout fallback_layout;
    if (shadow_layout == nullptr) {
        auto made = gpu::create_bind_group_layout(
            device, "mesh_instanced.shadow_fallback_bgl",
            {gpu::buffer_layout_entry(0, kInstancedFragment, WGPUBufferBindingType_ReadOnlyStorage),
             gpu::texture_layout_entry(1, kInstancedFragment, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
             gpu::sampler_layout_entry(2, kInstancedFragment, WGPUSamplerBindingType_Comparison),
             gpu::texture_layout_entry(3, kInstancedFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2DArray),
             gpu::sampler_layout_entry(4, kInstancedFragment, WGPUSamplerBindingType_Filtering)});
        QV_TRY(made);
        fallback_layout = std::move(*made);
    }
    // Group 2 of the main pipeline follows the caller's layout when there is one, so shadow groups
    // the caller made from it can be passed to draw_batch_params. The fallback group below is
    // built from the same layout and stays interchangeable with them.
    r.shadow_bind_group_layout = shadow_layout != nullptr ? *shadow_layout : fallback_layout;
    const gpu::BindGroupLayout& shadow_group_layout = r.shadow_bind_group_layout;

    // Fallback shadow resources: no cascades, so nothing is ever shadowed.
    const std::array<std::uint8_t, kCsmUniformBytes> zero_csm{};
    auto csm = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"mesh_instanced.shadow_fallback_csm", zero_csm, WGPUBufferUsage_Storage});
    QV_TRY(csm);
    // A 1 x 1 placeholder that satisfies the depth binding. It has no usage for rendering or
    // copying, so its content stays at the zero WebGPU initialises textures to.
    auto maps = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("mesh_instanced.shadow_fallback_maps", 1, 1, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_TextureBinding));
    QV_TRY(maps);
    // The view must be a 2D array even for a single layer, because the layout declares that
    // dimension and WebGPU does not accept a plain 2D view in its place.
    auto maps_view = gpu::create_view(maps->texture(), gpu::view_2d_array("mesh_instanced.shadow_fallback_maps_view"));
    QV_TRY(maps_view);
    gpu::SamplerSpec compare_spec = gpu::clamped_sampler("mesh_instanced.shadow_fallback_sampler", WGPUFilterMode_Nearest);
    // Setting a compare function is what makes this a comparison sampler, the kind binding 2 of
    // the layout asks for.
    compare_spec.compare = WGPUCompareFunction_LessEqual;
    auto compare_sampler = gpu::create_sampler(device, compare_spec);
    QV_TRY(compare_sampler);
    auto moments = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("mesh_instanced.shadow_fallback_moments", 1, 1, WGPUTextureFormat_RGBA16Float,
                                WGPUTextureUsage_TextureBinding));
    QV_TRY(moments);
    auto moments_view =
        gpu::create_view(moments->texture(), gpu::view_2d_array("mesh_instanced.shadow_fallback_moments_view"));
    QV_TRY(moments_view);
    auto moment_sampler = gpu::create_sampler(
        device, gpu::clamped_sampler("mesh_instanced.shadow_fallback_moment_sampler", WGPUFilterMode_Nearest));
    QV_TRY(moment_sampler);
    // A caller's layout that does not match these five entries fails here, before any pipeline is
    // made.
    auto fallback_group = gpu::create_bind_group(
        device, "mesh_instanced.shadow_fallback_bg", shadow_group_layout,
        {gpu::buffer_entry(0, csm->buffer()), gpu::view_entry(1, *maps_view), gpu::sampler_entry(2, *compare_sampler),
         gpu::view_entry(3, *moments_view), gpu::sampler_entry(4, *moment_sampler)});
    QV_TRY(fallback_group);
    r.shadow_fallback_bind_group = std::move(*fallback_group);
    r.shadow_fallback_csm_ = std::move(*csm);
    r.shadow_fallback_maps_ = std::move(*maps);
    r.shadow_fallback_moments_ = std::move(*moments);

    // The position in this list is the group index: 0 per-draw record, 1 terrain, 2 shadow. The
    // set_bind_group calls in render and draw_batch_params rely on this order.
    auto main_layout = gpu::create_pipeline_layout(
        device, "mesh_instanced_pl", {&r.bind_group_layout, &r.terrain_bind_group_layout, &shadow_group_layout});
    QV_TRY(main_layout);
    // Shadow draws read nothing but the per-draw record, so their layout has group 0 alone and no
    // terrain or shadow group needs binding in a shadow pass.
    auto shadow_pipeline_layout = gpu::create_pipeline_layout(device, "mesh_instanced_shadow_pl", {&r.bind_group_layout});
    QV_TRY(shadow_pipeline_layout);

    gpu::RenderPipelineSpec spec;
    spec.label = "mesh_instanced_pipeline";
    spec.layout = std::move(*main_layout);
    spec.vertex = gpu::ShaderStage{r.shader.module, "vs_main"};
    spec.vertex_buffers = instanced_vertex_layouts();
    spec.fragment = gpu::ShaderStage{r.shader.module, "fs_main"};
    // Float32 targets cannot blend; they receive the fragment as it is.
    std::optional<gpu::BlendState> blend;
    if (color_format != WGPUTextureFormat_RGBA32Float) blend = gpu::alpha_blending();
    spec.targets = {gpu::ColorTarget{color_format, blend, WGPUColorWriteMask_All}};
    // With culling off, an instance transform that mirrors the mesh, and so reverses its winding,
    // loses no triangles.
    spec.cull = WGPUCullMode_None;
    // Without a depth format the pipeline has no depth state at all, and the compare function and
    // write flag passed in have no effect.
    if (depth_format) spec.depth_stencil = depth_state(*depth_format, depth_write, depth_compare);
    spec.multisample.count = sample_count;
    auto main_pipeline = gpu::create_render_pipeline(device, spec);
    QV_TRY(main_pipeline);
    r.pipeline = std::move(*main_pipeline);

    if (depth_format) {
        // The depth-only pipeline has no fragment stage and no colour targets. It writes depth
        // with LessEqual whatever the caller chose for the main pass, and shadow maps must use the
        // renderer's own depth format.
        gpu::RenderPipelineSpec shadow_spec;
        shadow_spec.label = "mesh_instanced_shadow_pipeline";
        shadow_spec.layout = std::move(*shadow_pipeline_layout);
        shadow_spec.vertex = gpu::ShaderStage{r.shader.module, "vs_shadow"};
        shadow_spec.vertex_buffers = instanced_vertex_layouts();
        shadow_spec.cull = WGPUCullMode_None;
        shadow_spec.depth_stencil = depth_state(*depth_format, true, WGPUCompareFunction_LessEqual);
        auto made = gpu::create_render_pipeline(device, shadow_spec);
        QV_TRY(made);
        r.shadow_pipeline = std::move(*made);
    }

    // The retained draw has a uniform buffer of its own, so render takes no slot and does not move
    // either cursor.
    auto uniforms = slot_buffer(device, "mesh_instanced_uniforms");
    QV_TRY(uniforms);
    auto group = gpu::create_bind_group(device, "mesh_instanced_bg", r.bind_group_layout,
                                        {gpu::buffer_entry(0, uniforms->buffer())});
    QV_TRY(group);
    r.uniform_buffer = std::move(*uniforms);
    r.bind_group = std::move(*group);

    const TerrainContextUniforms zero_context{};
    auto terrain_buffer = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{"mesh_instanced_terrain_uniforms", gpu::bytes_of(zero_context),
                                    WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    QV_TRY(terrain_buffer);
    auto terrain_texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("mesh_instanced_terrain_fallback", 1, 1, WGPUTextureFormat_R32Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    QV_TRY(terrain_texture);
    // The view is kept as a member because set_terrain_context needs it again whenever the terrain
    // is taken away.
    r.terrain_fallback_view = gpu::whole_view(terrain_texture->texture());
    auto terrain_group = gpu::create_bind_group(
        device, "mesh_instanced_terrain_bg", r.terrain_bind_group_layout,
        {gpu::buffer_entry(0, terrain_buffer->buffer()), gpu::view_entry(1, r.terrain_fallback_view)});
    QV_TRY(terrain_group);
    r.terrain_uniform_buffer = std::move(*terrain_buffer);
    r.terrain_fallback_texture = std::move(*terrain_texture);
    r.terrain_bind_group = std::move(*terrain_group);

    // Every slot exists up front: batched draws allocate nothing.
    const auto make_pool = [&](std::string_view buffer_label, std::string_view group_label,
                               std::vector<gpu::resources::TrackedBuffer>& buffers,
                               std::vector<gpu::BindGroup>& groups) -> Result<void> {
        buffers.reserve(kDrawSlotPoolSize);
        groups.reserve(kDrawSlotPoolSize);
        for (std::uint32_t i = 0; i < kDrawSlotPoolSize; ++i) {
            auto buffer = slot_buffer(device, std::string(buffer_label));
            QV_TRY(buffer);
            auto slot_group = gpu::create_bind_group(device, group_label, r.bind_group_layout,
                                                     {gpu::buffer_entry(0, buffer->buffer())});
            QV_TRY(slot_group);
            buffers.push_back(std::move(*buffer));
            groups.push_back(std::move(*slot_group));
        }
        return {};
    };
    QV_TRY(make_pool("mesh_instanced_draw_uniforms", "mesh_instanced_draw_bg", r.draw_uniform_buffers,
                     r.draw_bind_groups));
    QV_TRY(make_pool("mesh_instanced_shadow_draw_uniforms", "mesh_instanced_shadow_draw_bg",
                     r.shadow_draw_uniform_buffers, r.shadow_draw_bind_groups));
    return r;
}

Result<void> MeshInstancedRenderer::set_mesh(const gpu::Device& device, const gpu::Queue& queue,
                                             std::span<const VertexPN> vertices,
                                             std::span<const std::uint32_t> indices) {
    // Both buffers are made as locals before any member changes, so vertices, indices and
    // index_count always belong to one mesh. An empty span still gets a 4-byte buffer; with no
    // indices, render and render_shadow then return early.
    auto vbuf = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"mesh_instanced_vbuf", std::max<std::uint64_t>(vertices.size_bytes(), 4),
                                WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    QV_TRY(vbuf);
    auto ibuf = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"mesh_instanced_ibuf", std::max<std::uint64_t>(indices.size_bytes(), 4),
                                WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst});
    QV_TRY(ibuf);
    // WebGPU wants write sizes in multiples of 4 bytes, which 24-byte vertices and 4-byte indices
    // meet for any count.
    gpu::write_buffer(queue, vbuf->buffer(), 0, gpu::bytes_of(vertices));
    gpu::write_buffer(queue, ibuf->buffer(), 0, gpu::bytes_of(indices));
    vertex_buffer = std::move(*vbuf);
    index_buffer = std::move(*ibuf);
    index_count = static_cast<std::uint32_t>(indices.size());
    return {};
}

// Converts into a temporary list and hands it to upload_instances, so the rules on growth and
// empty input are the same there.
Result<void> MeshInstancedRenderer::upload_instances_from_rowmajor(
    const gpu::Device& device, const gpu::Queue& queue, std::span<const std::array<float, 16>> transforms) {
    std::vector<foundation::math::Mat4> columns;
    columns.reserve(transforms.size());
    for (const auto& t : transforms) columns.push_back(foundation::math::from_row_major(t));
    return upload_instances(device, queue, columns);
}

// The number of instances is not stored. The caller passes it to render and must keep it within
// what was uploaded: after 150 matrices and then 20, records 20 to 149 still hold the earlier
// ones.
Result<void> MeshInstancedRenderer::upload_instances(const gpu::Device& device, const gpu::Queue& queue,
                                                     std::span<const foundation::math::Mat4> transforms) {
    if (transforms.empty()) return {};
    const auto count = static_cast<std::uint32_t>(transforms.size());
    // The buffer is replaced only when the list no longer fits. A first upload of 100 makes room
    // for 200, a later 150 reuses it, and 201 makes a new one for 402. The old content need not be
    // copied, as the whole list is written below.
    if (instance_capacity < count) {
        const std::uint32_t capacity = grown_instance_capacity(count);
        // The capacity is widened before multiplying by the 64 bytes of a matrix; in 32 bits,
        // 67,108,864 instances would already wrap to 0.
        auto buffer = gpu::resources::tracked_create_buffer(
            device, gpu::BufferSpec{"mesh_instanced_instance_buf", std::uint64_t{capacity} * 64,
                                    WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
        QV_TRY(buffer);
        // Buffer and capacity change together and after the creation succeeded, so the capacity
        // never promises more room than the buffer has.
        instance_buffer = std::move(*buffer);
        instance_capacity = capacity;
    }
    gpu::write_buffer(queue, instance_buffer->buffer(), 0, gpu::bytes_of(transforms));
    return {};
}

// Shared last step of all draws. The caller must have set the pipeline and its groups. Slot 0 for
// vertices and slot 1 for instances must match the order in instanced_vertex_layouts().
void MeshInstancedRenderer::record_draw(gpu::RenderPass& pass, const gpu::Buffer& vertices,
                                        const gpu::Buffer& indices, const gpu::Buffer& instances,
                                        std::uint32_t count, std::uint32_t instance_count) const {
    pass.set_vertex_buffer(0, vertices);
    pass.set_vertex_buffer(1, instances);
    pass.set_index_buffer(indices, WGPUIndexFormat_Uint32);
    pass.draw_indexed(count, instance_count, 0, 0, 0);
}

void MeshInstancedRenderer::render(gpu::RenderPass& pass, const gpu::Queue& queue, std::uint32_t instance_count) {
    // A missing instance buffer means no non-empty list was ever uploaded; drawing would
    // dereference an empty optional.
    if (index_count == 0 || !vertex_buffer || !index_buffer || !instance_buffer) return;
    if (!pbr) {
        gpu::resources::shader_registry::record_shader_use(kMeshInstancedShaderLabel);
        // A queue write takes effect before command buffers submitted after it, not at this point
        // of the pass. Two retained draws recorded into one submission would therefore both see
        // the last `uniforms`; draws that need different values go through batch slots.
        gpu::write_value(queue, uniform_buffer->buffer(), uniforms);
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, bind_group);
        pass.set_bind_group(1, terrain_bind_group);
        // Retained draws are never shadowed.
        pass.set_bind_group(2, shadow_fallback_bind_group);
    } else {
        PbrPipelineWithShadows& p = *pbr;
        // enable_pbr prepares the pipeline and these groups before it stores `pbr`. As the member
        // is public and this method returns nothing, an unprepared state is reported by an
        // exception instead of a result.
        if (!p.instanced_pipeline) throw std::logic_error("instanced PBR pipeline must be prepared");
        if (!p.globals_bind_group || !p.material.bind_group || !p.ibl_bind_group || !p.shadow_bind_group)
            throw std::logic_error("PBR bind groups must be prepared");
        // The model and normal matrices stay identity because the placement of each copy comes
        // from its instance transform.
        p.uniforms.model_matrix = kIdentity4;
        p.uniforms.view_matrix = uniforms.view;
        p.uniforms.projection_matrix = uniforms.proj;
        p.uniforms.normal_matrix = kIdentity4;
        p.write_uniforms(queue);
        p.lighting.light_direction = {uniforms.light_dir_ws[0], uniforms.light_dir_ws[1], uniforms.light_dir_ws[2]};
        p.lighting.light_intensity = uniforms.light_dir_ws[3];
        // The camera position is the translation column of the inverse view. A view that only
        // translates by (0, 0, -5) has an inverse that translates by (0, 0, 5), which puts the
        // camera at z = 5. When no inverse is returned, the position from the previous draw stays.
        if (const auto inverse_view = foundation::math::invert_in_double(uniforms.view))
            p.lighting.camera_position = {(*inverse_view)[12], (*inverse_view)[13], (*inverse_view)[14]};
        p.write_lighting(queue);
        gpu::resources::shader_registry::record_shader_use(p.shader->label);
        pass.set_pipeline(p.instanced_pipeline);
        // These four groups belong to the PBR pipeline's own layout; the plain pipeline's groups
        // do not fit it.
        pass.set_bind_group(0, p.globals_bind_group);
        pass.set_bind_group(1, p.material.bind_group);
        pass.set_bind_group(2, p.ibl_bind_group);
        pass.set_bind_group(3, p.shadow_bind_group);
    }
    record_draw(pass, vertex_buffer->buffer(), index_buffer->buffer(), instance_buffer->buffer(), index_count,
                instance_count);
}

Result<void> MeshInstancedRenderer::set_terrain_context(const gpu::Device& device, const gpu::Queue& queue,
                                                       const std::optional<TerrainBlendContext>& context) {
    // Without a context these zeros are what gets uploaded, which returns the buffer to the state
    // the factory gave it.
    TerrainContextUniforms values{};
    if (context)
        values = {context->world_to_uv_scale_bias, context->height_to_world, {context->z_up ? 1.0f : 0.0f, 0, 0, 0}};
    const gpu::TextureView& height = context ? context->heightmap_view : terrain_fallback_view;
    // A bind group cannot be changed after creation, so a new height view needs a new group. The
    // uniform buffer stays the same and is only rewritten.
    auto group = gpu::create_bind_group(device, "mesh_instanced_terrain_bg", terrain_bind_group_layout,
                                        {gpu::buffer_entry(0, terrain_uniform_buffer->buffer()), gpu::view_entry(1, height)});
    QV_TRY(group);
    // The write comes after the group is known to exist, so a failure leaves uniforms and texture
    // of the old terrain together. All batches share this one buffer, so one submission should use
    // one context: a second would replace the numbers for draws already recorded.
    gpu::write_value(queue, terrain_uniform_buffer->buffer(), values);
    terrain_context = values;
    terrain_bind_group = std::move(*group);
    return {};
}

void MeshInstancedRenderer::draw_batch_params(gpu::RenderPass& pass, const gpu::Queue& queue,
                                              const BatchDrawParams& params, const gpu::BindGroup* shadow_bind_group,
                                              const BatchBuffers& batch) {
    // Empty batches leave before the cursor moves and so use up no slot.
    if (batch.index_count == 0 || batch.instance_count == 0) return;
    const std::uint32_t slot = draw_slot_cursor;
    // The warning is printed once, but the degradation is recorded for each skipped draw. The
    // cursor stays put, so later batches are skipped too until it is reset or the pool grows.
    if (slot >= draw_slot_capacity()) {
        warn_once(draw_pool_warned, kDrawPoolExhaustedWarning);
        // The frame is missing meshes: say so in the render's record too.
        record_degradation("draw_skipped", "mesh_instanced.draw_slot_pool",
                           "batched instanced draws beyond the per-frame slots were not drawn");
        return;
    }
    ++draw_slot_cursor;
    // Early slots have a buffer each; later ones map to a page and an offset. Slot 900 is grown
    // slot 388, so page 1 and record 132, at byte 132 x 256 = 33,792. This must agree with the
    // offsets reserve_draw_slots gives the bind groups.
    if (slot < kDrawSlotPoolSize) {
        gpu::write_value(queue, draw_uniform_buffers[slot].buffer(), batch_record(params));
    } else {
        const std::uint32_t paged = slot - kDrawSlotPoolSize;
        gpu::write_value(queue, draw_slot_pages[paged / kDrawSlotsPerPage].buffer(), batch_record(params),
                         (paged % kDrawSlotsPerPage) * kDrawSlotStride);
    }
    // Batches use the plain pipeline even after enable_pbr, which affects render alone.
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, draw_bind_groups[slot]);
    pass.set_bind_group(1, terrain_bind_group);
    // A group passed here must fit shadow_bind_group_layout. Null selects the fallback, so the
    // batch is drawn unshadowed.
    pass.set_bind_group(2, shadow_bind_group != nullptr ? *shadow_bind_group : shadow_fallback_bind_group);
    record_draw(pass, *batch.vertices, *batch.indices, *batch.instances, batch.index_count, batch.instance_count);
}

// Grows by whole pages, so asking for 600 slots yields 512 + 256 = 768. A request above the
// maximum is cut to it without an error, and 1,022 pages on top of the first pool reach exactly
// 262,144. Call it before recording, since draw_batch_params never grows the pool.
Result<void> MeshInstancedRenderer::reserve_draw_slots(const gpu::Device& device, std::uint32_t count) {
    count = std::min(count, kMaxDrawSlots);
    while (draw_slot_capacity() < count) {
        auto page = gpu::resources::tracked_create_buffer(
            device, gpu::uniform_buffer("mesh_instanced_draw_uniform_page", kDrawSlotStride * kDrawSlotsPerPage));
        QV_TRY(page);
        // The groups of a page are gathered here first. If one fails, neither page nor groups are
        // added, and the slot arithmetic in draw_batch_params still holds.
        std::vector<gpu::BindGroup> groups;
        groups.reserve(kDrawSlotsPerPage);
        for (std::uint32_t i = 0; i < kDrawSlotsPerPage; ++i) {
            // Each group covers the 240 bytes of one record, and records start 256 bytes apart
            // because uniform offsets must be aligned. Record 2 starts at byte 512.
            auto group = gpu::create_bind_group(
                device, "mesh_instanced_draw_bg", bind_group_layout,
                {gpu::buffer_entry(0, page->buffer(), i * kDrawSlotStride, sizeof(ScatterBatchUniforms))});
            QV_TRY(group);
            groups.push_back(std::move(*group));
        }
        draw_slot_pages.push_back(std::move(*page));
        for (gpu::BindGroup& group : groups) draw_bind_groups.push_back(std::move(group));
    }
    return {};
}

void MeshInstancedRenderer::release_grown_draw_slots() noexcept {
    // The guard keeps begin() + 512 within the vector. The first 512 groups stay because their
    // buffers are not in pages. The cursor is left as it is, so a value past 512 skips draws until
    // it is reset.
    if (draw_bind_groups.size() > kDrawSlotPoolSize)
        draw_bind_groups.erase(draw_bind_groups.begin() + kDrawSlotPoolSize, draw_bind_groups.end());
    draw_bind_groups.shrink_to_fit();
    draw_slot_pages.clear();
    draw_slot_pages.shrink_to_fit();
}

void MeshInstancedRenderer::draw_shadow_batch_params(gpu::RenderPass& pass, const gpu::Queue& queue,
                                                     const foundation::math::Mat4& light_view, const foundation::math::Mat4& light_proj,
                                                     const BatchBuffers& batch) {
    // Besides empty batches this covers a renderer made without a depth format, which has no
    // shadow pipeline.
    if (batch.index_count == 0 || batch.instance_count == 0 || !shadow_pipeline) return;
    const std::uint32_t slot = shadow_slot_cursor;
    // This pool has a fixed size: reserve_draw_slots adds nothing to it. All maps filled between
    // two resets share its 512 slots, so 4 maps leave room for 128 batches in each.
    if (slot >= kDrawSlotPoolSize) {
        warn_once(shadow_pool_warned, kShadowPoolExhaustedWarning);
        record_degradation("draw_skipped", "mesh_instanced.shadow_draw_slot_pool",
                           "batched instanced shadow draws beyond the 512 per-frame slots were not drawn");
        return;
    }
    ++shadow_slot_cursor;
    // The record starts as a copy of the retained `uniforms`, so wind and the other values besides
    // the two matrices come from there and not from the batch. The owner sets them before
    // recording shadows.
    ScatterBatchUniforms record = uniforms;
    record.view = light_view;
    record.proj = light_proj;
    gpu::write_value(queue, shadow_draw_uniform_buffers[slot].buffer(), record);
    gpu::resources::shader_registry::record_shader_use(kMeshInstancedShaderLabel);
    pass.set_pipeline(shadow_pipeline);
    pass.set_bind_group(0, shadow_draw_bind_groups[slot]);
    record_draw(pass, *batch.vertices, *batch.indices, *batch.instances, batch.index_count, batch.instance_count);
}

// Wraps the retained buffers as a batch. The combined matrix goes in as the projection with an
// identity view, which leaves the product unchanged. The pointers refer to members and are used
// only during this call.
void MeshInstancedRenderer::render_shadow(gpu::RenderPass& pass, const gpu::Queue& queue,
                                          const foundation::math::Mat4& light_view_proj, std::uint32_t instance_count) {
    if (index_count == 0 || !vertex_buffer || !index_buffer || !instance_buffer) return;
    const BatchBuffers batch{&vertex_buffer->buffer(), &index_buffer->buffer(), &instance_buffer->buffer(), index_count,
                             instance_count};
    draw_shadow_batch_params(pass, queue, kIdentity4, light_view_proj, batch);
}

Result<gpu::Sampler> create_pbr_sampler(const gpu::Device& device) {
    gpu::SamplerSpec spec = gpu::sampler_with("pbr_material_sampler", WGPUFilterMode_Linear, WGPUAddressMode_Repeat);
    spec.lod_min = 0.0f;
    // The limit lies far above any real mip chain, so it never cuts one short; a texture 16,384
    // texels wide has 15 levels.
    spec.lod_max = 100.0f;
    return gpu::create_sampler(device, spec);
}

Result<void> MeshInstancedRenderer::enable_pbr(const gpu::Device& device, const gpu::Queue& queue,
                                               const render::material::PbrMaterial& material,
                                               const std::array<float, 3>& environment_color,
                                               const std::array<float, 3>& light_color) {
    // An empty optional compares unequal to any format, so a renderer without depth is refused
    // here as well.
    if (sample_count != 1 || depth_format != WGPUTextureFormat_Depth32Float)
        return unexpected(Error::render("PBR meshes require a single-sample Depth32Float target"));
    const bool solid = material.texture_flags == 0 &&
                       std::all_of(material.base_color.begin(), material.base_color.end(), finite_unit) &&
                       finite_unit(material.metallic) && finite_unit(material.roughness) &&
                       finite_nonnegative(environment_color) && finite_nonnegative(light_color);
    if (!solid) return unexpected(Error::render("PBR meshes require finite solid materials and nonnegative lighting"));

    // The PBR state is built in a local and stored at the very end. Until then render keeps the
    // path it had, and a failure at any step leaves an earlier `pbr` untouched.
    auto built = PbrPipelineWithShadows::create(device, queue, material, environment_color);
    QV_TRY(built);
    // The material group is created with a sampler even though textured materials were refused
    // above.
    auto sampler = create_pbr_sampler(device);
    QV_TRY(sampler);
    QV_TRY(built->ensure_material_bind_group(device, queue, *sampler));

    // The shading choice is written to the GPU now, because render uploads only the matrices and
    // the lighting.
    built->shading.brdf = static_cast<std::uint32_t>(render::lighting_settings::BrdfModel::CookTorranceGgx);
    built->write_shading(queue);
    // These two values are merely stored; render sends them along with direction, intensity and
    // camera position when it calls write_lighting.
    built->lighting.light_color = light_color;
    built->lighting.ibl_intensity = 1.0f;
    // The pipeline is made for this renderer's colour format, and render throws if it is absent.
    QV_TRY(built->ensure_instanced_pipeline(device, color_format));
    // Retained PBR draws are unshadowed.
    built->shadow_manager.renderer_mut().uniforms.cascade_count = 0;
    // render does not upload shadow uniforms, so the zero cascade count has to reach the GPU here.
    built->shadow_manager.upload_uniforms(queue);
    pbr = std::move(*built);
    return {};
}

}  // namespace qv::render::mesh_render
