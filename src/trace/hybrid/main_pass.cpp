/*
 * Builds, records and runs one compute dispatch of the hybrid kernel, and reads its colour image
 * back to the CPU. A mesh render checks the sizes, turns its settings into uniform records,
 * creates the pass from them, encodes dispatch and copy into one command buffer, submits it,
 * waits, and maps the result. The scene's GPU resources must be ready before the records are
 * filled, because both the mesh counts and the mesh bindings come from them. The first failing
 * step ends the call with its error.
 */
#include "trace/hybrid/main_pass.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/util/debug_text.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/resources/offscreen_limits.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "trace/hybrid/rgba8_readback.hpp"

// Each step's value, or its error returned from the enclosing function.
#define QV_HYBRID_MAKE(name, expression)   \
    auto name = (expression);              \
    if (!name.ok()) return unexpected(std::move(name).error())

namespace qv::trace::hybrid {
namespace {

// Sizes of the group 2 buffers that only fill a slot. Nothing here writes to them, so they keep
// the zeros WebGPU gives a new buffer. WebGPU rejects a binding smaller than the type the kernel
// declares, so check the kernel before lowering one.
constexpr std::uint64_t kTerrainUniformBytes = 96;
constexpr std::uint64_t kEarthCurvatureBytes = 24;
constexpr std::uint64_t kStatisticsBytes = 48;
constexpr std::uint64_t kReservoirBytes = 80;

constexpr WGPUBufferUsage kMainPassUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// The record's bytes are uploaded exactly as they lie in memory, so the C++ layout, padding
// included, has to match the kernel's uniform struct.
template <class T>
Result<gpu::resources::TrackedBuffer> main_pass_uniform(const gpu::Device& device, const char* label, const T& record) {
    return gpu::resources::tracked_create_buffer_init(device, {label, gpu::bytes_of(record), kMainPassUniformUsage});
}

Result<gpu::resources::TrackedBuffer> main_pass_buffer(const gpu::Device& device, const char* label, std::uint64_t size,
                                              WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, {label, size, usage, false});
}

Result<gpu::resources::TrackedTexture> main_pass_texture(const gpu::Device& device, const char* label, std::uint32_t width,
                                             std::uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
    return gpu::resources::tracked_create_texture(
        device, {.label = label, .size = {width, height, 1}, .format = format, .usage = usage});
}

// A single texel with no usage but binding: it cannot be written, so a read would give WebGPU's
// initial zeros.
Result<gpu::resources::TrackedTexture> main_pass_dummy_texture(const gpu::Device& device, const char* label,
                                                WGPUTextureFormat format) {
    return main_pass_texture(device, label, 1, 1, format, WGPUTextureUsage_TextureBinding);
}

}  // namespace

Result<MainPass> create_main_pass(const gpu::Device& device, const HybridPathTracer& tracer,
                                  const HybridScene& scene, const MainPassInputs& inputs) {
    const HybridBindGroupLayouts& layouts = tracer.layouts();
    const std::uint32_t width = inputs.texture_width;
    const std::uint32_t height = inputs.texture_height;
    // Sizes the device cannot hold are refused before anything is made (so
    // no byte count below can wrap either).
    QV_HYBRID_MAKE(limits, gpu::device_limits(device));
    const std::uint32_t largest = limits->max_texture_dimension_2d;
    // Zero is refused too, as WebGPU has no empty textures. Both sides are tested against the
    // device's own limit, so a size accepted on one machine can fail on another.
    if (width == 0 || height == 0 || width > largest || height > largest) {
        return unexpected(Error::render("hybrid output of " + std::to_string(width) + " x " + std::to_string(height) +
                                        " texels does not fit the device's 2D texture limit of " +
                                        std::to_string(largest)));
    }
    // 16 is the bytes per pixel of the accumulation buffer and must stay equal to the factor used
    // when that buffer is created below.
    QV_TRY(gpu::resources::check_pixel_storage("hybrid-pt-accum", width, height, 16, *limits));

    QV_HYBRID_MAKE(base_ubo, main_pass_uniform(device, "hybrid-pt-base-ubo", inputs.uniforms));
    QV_HYBRID_MAKE(hybrid_ubo, main_pass_uniform(device, "hybrid-pt-hybrid-ubo", inputs.counts));
    QV_HYBRID_MAKE(lighting_ubo, main_pass_uniform(device, "hybrid-pt-lighting-ubo", inputs.lighting));
    // A copy, because the inputs are const and an empty list has to be padded.
    std::vector<SphereRecord> spheres = inputs.spheres;
    if (spheres.empty()) spheres.resize(1);  // a storage binding is never empty
    QV_HYBRID_MAKE(spheres_buffer, gpu::resources::tracked_create_buffer_init(
                                     device, {"hybrid-pt-scene", gpu::bytes_of(std::span<const SphereRecord>(spheres)),
                                              WGPUBufferUsage_Storage}));
    // The product is taken in 64 bits from its first factor. At 16384 x 16384 pixels it is 2^32
    // bytes, which 32-bit arithmetic would turn into 0.
    QV_HYBRID_MAKE(accum, main_pass_buffer(device, "hybrid-pt-accum", std::uint64_t{width} * height * 16,
                                       WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
    // The kernel writes this texture as storage; CopySrc is what lets the mesh render copy it into
    // its readback buffer.
    QV_HYBRID_MAKE(out_tex, main_pass_texture(device, "hybrid-pt-out-tex", width, height, WGPUTextureFormat_RGBA16Float,
                                       WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc));
    QV_HYBRID_MAKE(aovs, trace::aov::AovFrames::create(device, width, height, trace::aov::kAllAovKinds));

    QV_HYBRID_MAKE(group0, gpu::create_bind_group(device, "hybrid-pt-bg0", layouts.uniforms,
                                                  {gpu::buffer_entry(0, base_ubo->buffer()),
                                                   gpu::buffer_entry(1, lighting_ubo->buffer())}));
    QV_HYBRID_MAKE(mesh_entries, scene.get_mesh_bind_entries());
    std::vector<WGPUBindGroupEntry> scene_entries{gpu::buffer_entry(0, spheres_buffer->buffer()),
                                                  gpu::buffer_entry(1, hybrid_ubo->buffer())};
    // The scene numbers its mesh entries from 0, but in this group bindings 0 and 1 are taken by
    // the spheres and the counts. Vertices, indices and BVH therefore move to bindings 2, 3 and 4.
    for (std::size_t k = 0; k < mesh_entries->size(); ++k) {
        WGPUBindGroupEntry entry = (*mesh_entries)[k];
        entry.binding = static_cast<std::uint32_t>(k + 2);
        scene_entries.push_back(entry);
    }
    QV_HYBRID_MAKE(group1, gpu::create_bind_group(device, "hybrid-pt-bg1", layouts.scene, scene_entries));

    QV_HYBRID_MAKE(dummy_height, main_pass_dummy_texture(device, "hybrid-pt-dummy-height", WGPUTextureFormat_R32Float));
    QV_HYBRID_MAKE(dummy_minmax, main_pass_dummy_texture(device, "hybrid-pt-dummy-minmax", WGPUTextureFormat_RG32Float));
    QV_HYBRID_MAKE(dummy_env, main_pass_dummy_texture(device, "hybrid-pt-dummy-env", WGPUTextureFormat_RGBA32Float));
    QV_HYBRID_MAKE(dummy_albedo, main_pass_dummy_texture(device, "hybrid-pt-dummy-albedo", WGPUTextureFormat_RGBA32Float));
    QV_HYBRID_MAKE(terrain_ubo, main_pass_buffer(device, "hybrid-pt-terrain-ubo", kTerrainUniformBytes,
                                             WGPUBufferUsage_Uniform));
    QV_HYBRID_MAKE(curvature_ubo, main_pass_buffer(device, "hybrid-pt-earth-curvature-ubo", kEarthCurvatureBytes,
                                               WGPUBufferUsage_Uniform));
    QV_HYBRID_MAKE(welford, main_pass_buffer(device, "hybrid-pt-dummy-welford", kStatisticsBytes, WGPUBufferUsage_Storage));
    QV_HYBRID_MAKE(reservoir, main_pass_buffer(device, "hybrid-pt-dummy-reservoir", kReservoirBytes, WGPUBufferUsage_Storage));
    QV_HYBRID_MAKE(reservoir_prev, main_pass_buffer(device, "hybrid-pt-dummy-reservoir-prev", kReservoirBytes,
                                                WGPUBufferUsage_Storage));

    // Bind group entries hold bare view handles, so the views are named locals that live until the
    // group has been created. Passing temporaries would leave the entries dangling.
    const gpu::TextureView height_view = gpu::whole_view(dummy_height->texture());
    const gpu::TextureView minmax_view = gpu::whole_view(dummy_minmax->texture());
    const gpu::TextureView env_view = gpu::whole_view(dummy_env->texture());
    const gpu::TextureView albedo_view = gpu::whole_view(dummy_albedo->texture());
    // The binding numbers have gaps (7, 10, 16) and must match the accumulation layout exactly,
    // since WebGPU wants one entry for each binding of the layout and no others.
    QV_HYBRID_MAKE(group2, gpu::create_bind_group(device, "hybrid-pt-bg2", layouts.accum,
                                                  {gpu::buffer_entry(0, accum->buffer()),
                                                   gpu::view_entry(1, height_view),
                                                   gpu::view_entry(2, minmax_view),
                                                   gpu::buffer_entry(3, terrain_ubo->buffer()),
                                                   gpu::buffer_entry(4, welford->buffer()),
                                                   gpu::buffer_entry(5, reservoir->buffer()),
                                                   gpu::view_entry(6, env_view),
                                                   gpu::buffer_entry(7, reservoir_prev->buffer()),
                                                   gpu::buffer_entry(10, curvature_ubo->buffer()),
                                                   gpu::view_entry(16, albedo_view)}));

    // Binding 0 is the colour output and the AOVs follow from 1 in the order of `kAllAovKinds`, so
    // reordering that list renumbers the kernel's outputs. The vector also keeps the views alive
    // until the group is made.
    std::vector<gpu::TextureView> views{gpu::whole_view(out_tex->texture())};
    for (const trace::aov::AovKind kind : trace::aov::kAllAovKinds) {
        const gpu::resources::TrackedTexture* texture = aovs->get_texture(kind);
        if (!texture) return unexpected(Error::render("hybrid path tracer: the AOV set lacks a kind"));
        views.push_back(gpu::whole_view(texture->texture()));
    }
    std::vector<WGPUBindGroupEntry> output_entries;
    for (std::size_t k = 0; k < views.size(); ++k)
        output_entries.push_back(gpu::view_entry(static_cast<std::uint32_t>(k), views[k]));
    QV_HYBRID_MAKE(group3, gpu::create_bind_group(device, "hybrid-pt-bg3", layouts.output, output_entries));

    // Members are filled by position, and many neighbours share a type. Swapping two buffers here
    // or in the struct would still compile, so keep both orders in step.
    return MainPass{std::move(*base_ubo),     std::move(*hybrid_ubo),    std::move(*lighting_ubo),
                    std::move(*spheres_buffer), std::move(*accum),         std::move(*out_tex),
                    std::move(*aovs),         std::move(*dummy_height),  std::move(*dummy_minmax),
                    std::move(*dummy_env),    std::move(*dummy_albedo),  std::move(*terrain_ubo),
                    std::move(*curvature_ubo), std::move(*welford),      std::move(*reservoir),
                    std::move(*reservoir_prev),
                    {std::move(*group0), std::move(*group1), std::move(*group2), std::move(*group3)}};
}

Result<void> encode_main_pass(const gpu::CommandEncoder& encoder, const HybridPathTracer& tracer,
                              const MainPass& pass, std::uint32_t width, std::uint32_t height) {
    // Asked before the compute pass begins, so a refused pipeline leaves nothing recorded in the
    // encoder.
    QV_HYBRID_MAKE(pipeline, tracer.pipeline().usable());
    gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "hybrid-pt-cpass");
    compute.set_pipeline(**pipeline);
    for (std::uint32_t group = 0; group < 4; ++group) compute.set_bind_group(group, pass.groups[group]);
    // Rounds up to whole 8 x 8 workgroups so the right and bottom edges are covered: 1000 x 700
    // pixels give 125 x 88 groups, and the last row of groups reaches 4 pixels past the image. The
    // size is the frame's, which may be smaller than the textures.
    compute.dispatch((width + 7) / 8, (height + 7) / 8, 1);
    return {};
}

// Fields not set here keep their defaults, among them the sphere list.
MainPassInputs mesh_render_inputs(const HybridScene& scene, const MeshRenderSettings& settings) {
    MainPassInputs inputs;
    FrameUniforms& u = inputs.uniforms;
    // Tile size and full size are equal because the render covers its whole image in one piece.
    u.width = u.full_width = settings.width;
    u.height = u.full_height = settings.height;
    u.cam_origin = settings.origin;
    u.cam_fov_y = settings.fov_y;
    u.cam_right = settings.basis.right;
    u.cam_aspect = settings.aspect;
    u.cam_up = settings.basis.up;
    u.cam_exposure = settings.exposure;
    u.cam_forward = settings.basis.forward;
    // The seed and the frame number form the pair the kernel receives, so changing either one
    // changes the pair.
    u.seed_hi = settings.seed;
    u.seed_lo = settings.frames;

    LightingUniforms& l = inputs.lighting;
    l.light_dir = settings.light_dir;
    l.lighting_type = static_cast<std::uint32_t>(settings.lighting);
    // A fixed warm tint scaled by the intensity: 2 gives (2.0, 1.9, 1.6). Nothing is clamped, so
    // values above 1 go through.
    l.light_color = {settings.intensity * 1.0f, settings.intensity * 0.95f, settings.intensity * 0.8f};
    l.shadows_enabled = settings.shadows ? 1u : 0u;
    l.ambient_color = {0.1f, 0.12f, 0.15f};
    l.shadow_intensity = settings.shadow_intensity;

    HybridUniforms& c = inputs.counts;
    // Without uploaded buffers the counts stay at their defaults, matching the placeholder that
    // the scene then binds. Filling this record before preparing the scene would leave a real mesh
    // out of the counts.
    if (scene.mesh_buffers) {
        c.mesh_vertex_count = scene.mesh_buffers->vertex_count;
        c.mesh_index_count = scene.mesh_buffers->index_count;
        c.mesh_bvh_node_count = scene.mesh_buffers->bvh_node_count;
    }
    c.traversal_mode = static_cast<std::uint32_t>(TraversalMode::MeshOnly);
    inputs.texture_width = settings.width;
    inputs.texture_height = settings.height;
    return inputs;
}

Result<void> check_main_pass_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    QV_HYBRID_MAKE(limits, gpu::device_limits(device));
    QV_TRY(gpu::resources::check_target_sides(width, height, *limits));
    QV_TRY(gpu::resources::check_pixel_storage("hybrid-pt-accum", width, height, 16, *limits));
    QV_HYBRID_MAKE(pitch, rgba16f_copy_pitch(width));
    // The readback is budgeted by its row pitch, not its pixel bytes. WebGPU wants copied rows at
    // multiples of 256 bytes, so a row of 100 RGBA16F pixels, 800 bytes, takes up 1024.
    return foundation::memory::ResourceRegistry::global().check_labeled_budget("hybrid-pt-read", std::uint64_t{*pitch} * height);
}

Result<std::vector<std::uint8_t>> render_mesh(const HybridPathTracer& tracer, const HybridScene& scene,
                                              const MeshRenderSettings& settings) {
    QV_HYBRID_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = (*context)->device();
    const std::uint32_t width = settings.width;
    const std::uint32_t height = settings.height;
    // Tested first so that an empty image gets this message rather than one from the size checks.
    if (width == 0 || height == 0) return unexpected(Error::render("hybrid mesh render needs a non-empty image"));
    QV_TRY(check_main_pass_size(device, width, height));
    QV_HYBRID_MAKE(padded_pitch, rgba16f_copy_pitch(width));
    const std::uint32_t pitch = *padded_pitch;

    // The records are built inside the call, so the scene must already be prepared by the caller;
    // nothing here does it.
    QV_HYBRID_MAKE(pass, create_main_pass(device, tracer, scene, mesh_render_inputs(scene, settings)));
    // Mappable buffers may have no usage besides CopyDst in WebGPU, so the colour goes through
    // this separate buffer and the storage resources stay unmapped.
    QV_HYBRID_MAKE(read, main_pass_buffer(device, "hybrid-pt-read", std::uint64_t{pitch} * height,
                                      WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "hybrid-pt-encoder");
    QV_TRY(encode_main_pass(encoder, tracer, *pass, width, height));
    // Recorded after the dispatch in the same encoder, so the copy sees the finished image. The
    // pitch has to be the one the buffer was sized with and the one the reader below uses to skip
    // the padding.
    gpu::copy_texture_to_buffer(encoder, {.texture = pass->out_tex.texture()}, {read->buffer(), {0, pitch, height}},
                                {width, height, 1});
    QV_HYBRID_MAKE(commands, gpu::finish_commands(device, encoder));
    gpu::submit((*context)->queue(), {&*commands});
    // Blocks until the device has finished the submitted work, so the copy is complete before the
    // buffer is mapped.
    gpu::poll(device, gpu::PollMode::UntilIdle);

    return map_rgba16f_rows_as_rgba8(device, read->buffer(), pitch, width, height);
}

}  // namespace qv::trace::hybrid

#undef QV_HYBRID_MAKE
