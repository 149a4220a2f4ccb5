/*
 * Renders one BRDF tile from request to pixel bytes in a single blocking call. The request is
 * validated and resolved first; then targets, sphere buffers, pipeline, uniforms and optional
 * timestamp queries are created, one indexed draw is submitted, and the call waits for the GPU.
 * After that come the timing, the pass record, the pixel readback, the optional dot product
 * statistics and the contract check, which read what the draw left behind and so cannot move ahead
 * of it. Helpers return plain GPU errors, and the public function turns them into render errors.
 */
#include "render/offscreen/gpu/brdf_tile_render.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "foundation/util/log.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/queries.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/offscreen/brdf_tile_contract.hpp"
#include "render/offscreen/gpu/adapter_log.hpp"
#include "render/offscreen/gpu/brdf_tile_pipeline.hpp"
#include "render/offscreen/gpu/debug_dot_products.hpp"
#include "render/offscreen/uv_sphere.hpp"
#include "repro/certificate/capture.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

// Shared by the timing degradation and the pass record, so that both name the same pass.
constexpr const char* kPassLabel = "brdf.tile";

// The caller sees one kind of failure whose message says everything.
Error tile_failure(const Error& error) { return Error::render(error.display()).caused_by(error); }

// Owns the two textures along with the views that the render pass attaches. The textures are kept
// as well because the pixel readback copies from the colour texture, not from its view.
struct RenderTargets {
    qv::gpu::resources::TrackedTexture color;
    qv::gpu::resources::TrackedTexture depth;
    gpu::TextureView color_view;
    gpu::TextureView depth_view;
};

// Creates single-sampled, single-level colour and depth textures of the tile's size. Their formats
// repeat those in create_brdf_tile_pipeline and must change together with them.
Result<RenderTargets> create_targets(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    // CopySrc is what allows the pixels to be copied out after the pass; without it the readback
    // would be refused. The depth texture lacks it since its contents are not read back.
    auto color = qv::gpu::resources::tracked_create_texture(
        device, {"offscreen.brdf_tile.render_target", {width, height, 1}, WGPUTextureDimension_2D,
                 WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, 1, 1});
    if (!color) return unexpected(color.error());
    auto depth = qv::gpu::resources::tracked_create_texture(
        device, {"offscreen.brdf_tile.depth", {width, height, 1}, WGPUTextureDimension_2D,
                 WGPUTextureFormat_Depth24Plus, WGPUTextureUsage_RenderAttachment, 1, 1});
    if (!depth) return unexpected(depth.error());
    // The views are made before the textures are moved into the result, while color and depth
    // still hold them.
    gpu::TextureView color_view = color->create_view();
    gpu::TextureView depth_view = depth->create_view();
    return RenderTargets{std::move(*color), std::move(*depth), std::move(color_view), std::move(depth_view)};
}

// The sphere's GPU buffers: the mesh itself stays the engine's indexed mesh
// (uv_sphere.hpp) and is dropped once uploaded.
struct SphereBuffers {
    qv::gpu::resources::TrackedBuffer vertices;
    qv::gpu::resources::TrackedBuffer indices;
    // Number of indices, not of triangles or vertices; draw passes it straight to draw_indexed.
    std::uint32_t index_count = 0;
};

// Generates the sphere on the CPU and uploads its vertices and 32-bit indices into two buffers.
// The index width has to agree with the Uint32 format that draw sets.
Result<SphereBuffers> upload_sphere(const gpu::Device& device, std::uint32_t sectors, std::uint32_t stacks) {
    std::optional<sphere::UvSphereMesh> mesh = sphere::generate_uv_sphere(sectors, stacks);
    auto vertices = qv::gpu::resources::tracked_create_buffer_init(
        device, {"offscreen.brdf_tile.vertex_buffer",
                 gpu::bytes_of(std::span<const sphere::TbnVertex>(mesh->vertices)), WGPUBufferUsage_Vertex});
    if (!vertices) return unexpected(vertices.error());
    auto indices = qv::gpu::resources::tracked_create_buffer_init(
        device, {"offscreen.brdf_tile.index_buffer", gpu::bytes_of(std::span<const std::uint32_t>(mesh->indices)),
                 WGPUBufferUsage_Index});
    if (!indices) return unexpected(indices.error());
    // Read before the reset below, which destroys the index array.
    const auto count = static_cast<std::uint32_t>(mesh->indices.size());
    mesh.reset();  // the GPU has its copy
    return SphereBuffers{std::move(*vertices), std::move(*indices), count};
}

// Keeps the buffers next to the bind group that refers to them. The statistics buffer is also used
// by itself after the draw, when the request asks for the dot products.
struct UniformResources {
    qv::gpu::resources::TrackedBuffer matrices;
    qv::gpu::resources::TrackedBuffer params;
    qv::gpu::resources::TrackedBuffer shading;
    qv::gpu::resources::TrackedBuffer debug_push;
    qv::gpu::resources::TrackedBuffer statistics;
    gpu::BindGroup bind_group;
};

// Computes the shader's blocks from the request and its resolved form, uploads each into its own
// buffer and binds them. The contents are fixed at creation, so a different request needs new
// buffers.
Result<UniformResources> create_uniforms(const gpu::Device& device, const pipeline::BrdfTilePipeline& pipeline,
                                         const BrdfTileRequest& request, const ResolvedTile& resolved) {
    const MatricesBlock matrices = matrices_block(request.width, request.height);
    // This block goes through its own byte conversion, while the other three are uploaded as they
    // lie in memory.
    const auto params = params_buffer_bytes(params_block(request, resolved));
    const ShadingBlock shading = shading_block(request, resolved);
    const DebugPushBlock push = debug_push_block(request, resolved);
    // Label and bytes are the only differences between the four uniform buffers, so the usage flag
    // is set in one place.
    const auto uniform = [&](const char* label, std::span<const std::uint8_t> bytes) {
        return qv::gpu::resources::tracked_create_buffer_init(device, {label, bytes, WGPUBufferUsage_Uniform});
    };
    auto matrices_buffer = uniform("offscreen.brdf_tile.uniforms", gpu::bytes_of(matrices));
    if (!matrices_buffer) return unexpected(matrices_buffer.error());
    auto params_buffer = uniform("offscreen.brdf_tile.params", params);
    if (!params_buffer) return unexpected(params_buffer.error());
    auto shading_buffer = uniform("offscreen.brdf_tile.shading", gpu::bytes_of(shading));
    if (!shading_buffer) return unexpected(shading_buffer.error());
    auto push_buffer = uniform("offscreen.brdf_tile.debug_push", gpu::bytes_of(push));
    if (!push_buffer) return unexpected(push_buffer.error());
    // Starts from kInitialDotStatistics because minimum and maximum need opposite starting values:
    // the largest u32 for a minimum and 0 for a maximum. Storage lets the shader write it, and
    // CopySrc lets read_debug_dot_products copy it out.
    auto statistics = qv::gpu::resources::tracked_create_buffer_init(
        device, {"offscreen.brdf_tile.debug_buffer", gpu::bytes_of(kInitialDotStatistics),
                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    if (!statistics) return unexpected(statistics.error());
    // Slots 0, 1, 2, 3 and 7 must repeat the layout made by create_brdf_tile_pipeline, including
    // the buffer type behind each number. Swapping two uniform buffers here could pass creation
    // and still feed the shader the wrong data.
    auto group = gpu::create_bind_group(device, "brdf_tile.bind_group", pipeline.bind_group_layout,
                                        {gpu::buffer_entry(0, matrices_buffer->buffer()),
                                         gpu::buffer_entry(1, params_buffer->buffer()),
                                         gpu::buffer_entry(2, shading_buffer->buffer()),
                                         gpu::buffer_entry(3, statistics->buffer()),
                                         gpu::buffer_entry(7, push_buffer->buffer())});
    if (!group) return unexpected(group.error());
    return UniformResources{std::move(*matrices_buffer), std::move(*params_buffer), std::move(*shading_buffer),
                            std::move(*push_buffer),     std::move(*statistics),    std::move(*group)};
}

// Two timestamps around the pass, resolved and copied out to be mapped.
struct TimestampResources {
    gpu::QuerySet queries;
    std::optional<qv::gpu::resources::TrackedBuffer> resolve;
    std::optional<qv::gpu::resources::TrackedBuffer> readback;
    // The readback buffer is filled in last by create_timestamps, so its presence implies that the
    // query set and the resolve buffer exist too.
    bool present() const noexcept { return readback.has_value(); }
};

// Creates the query set and its two buffers, or returns an empty result when the device has no
// timestamp support. That case is a success, so the tile still renders, whereas a failed creation
// on a supporting device is an error.
Result<TimestampResources> create_timestamps(const gpu::Device& device) {
    TimestampResources t;
    if (!gpu::supports_timestamps(device)) return t;
    auto queries = gpu::create_query_set(device, {"brdf_tile.timestamps", gpu::QueryKind::Timestamp, 2, {}});
    if (!queries) return unexpected(queries.error());
    // Two timestamps of 8 bytes each make 16. A second buffer is needed because WebGPU lets
    // MapRead be combined only with CopyDst, so the queries cannot be resolved directly into a
    // mappable buffer.
    auto resolve = qv::gpu::resources::tracked_create_buffer(
        device, {"brdf_tile.timestamp_buffer", 16, WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc, false});
    if (!resolve) return unexpected(resolve.error());
    auto readback = qv::gpu::resources::tracked_create_buffer(
        device, {"brdf_tile.timestamp_readback", 16, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, false});
    if (!readback) return unexpected(readback.error());
    // Filled only after all three creations succeeded, which keeps present() from reporting a
    // half-built set.
    t.queries = std::move(*queries);
    t.resolve.emplace(std::move(*resolve));
    t.readback.emplace(std::move(*readback));
    return t;
}

// The pass's GPU time in milliseconds, or nothing when the ticks cannot be
// read or make no interval.
std::optional<double> read_gpu_ms(const gpu::Device& device, const gpu::Queue& queue, const TimestampResources& t) {
    // Requires timing.present() and a finished submission that resolved the queries; the readback
    // buffer is dereferenced without a check.
    auto mapping = gpu::BufferMapping::request(device, t.readback->buffer(), gpu::MapMode::Read, 0, 16);
    if (!mapping) return std::nullopt;
    // The mapping completes only when the device is polled, so this drives it before the wait.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const auto outcome = mapping->wait(device);
    if (!outcome || outcome->status != gpu::MapStatus::Success || mapping->bytes().size() < 16) return std::nullopt;
    std::uint64_t ticks[2];
    // Copied into aligned integers first, since the mapped bytes are no longer available once the
    // mapping is released.
    std::memcpy(ticks, mapping->bytes().data(), sizeof ticks);
    mapping->release();
    // A zero start counts as unwritten, and an end before the start would wrap around in the
    // unsigned subtraction. Equal ticks pass and give 0 ms.
    if (ticks[0] == 0 || ticks[1] < ticks[0]) return std::nullopt;
    // The period is in nanoseconds per tick, so 2,000,000 ticks at a period of 1 come to 2,000,000
    // ns, which is 2.0 ms.
    return static_cast<double>(ticks[1] - ticks[0]) * gpu::timestamp_period(queue) / 1'000'000.0;
}

// Records the pass and, with timing, the query copy into one command buffer, submits it and waits
// until the device is idle. On success the colour texture, the statistics and the timestamps are
// therefore ready to be read.
Result<void> draw(const gpu::Device& device, const gpu::Queue& queue, const RenderTargets& targets,
                  const SphereBuffers& mesh, const pipeline::BrdfTilePipeline& pipeline,
                  const UniformResources& uniforms, const TimestampResources& timing) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "offscreen.brdf_tile.encoder");
    {
        gpu::RenderPassSpec spec;
        spec.label = "offscreen.brdf_tile.render";
        gpu::ColorAttachment color;
        color.view = targets.color_view;
        // Opaque black, so pixels outside the sphere come back as 0, 0, 0, 255.
        color.clear = {0.0, 0.0, 0.0, 1.0};
        spec.colors.push_back(std::move(color));
        gpu::DepthAttachment depth;
        depth.view = targets.depth_view;
        spec.depth = std::move(depth);
        // Query 0 is written at the beginning of the pass and query 1 at its end, the order in
        // which read_gpu_ms subtracts them.
        if (timing.present()) spec.timestamps = gpu::PassTimestamps{timing.queries, 0u, 1u};
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        pass.set_pipeline(pipeline.pipeline);
        pass.set_bind_group(0, uniforms.bind_group);
        pass.set_vertex_buffer(0, mesh.vertices.buffer());
        pass.set_index_buffer(mesh.indices.buffer(), WGPUIndexFormat_Uint32);
        pass.draw_indexed(mesh.index_count);
        // The pass has to end before the encoder can take the resolve and copy commands below.
        pass.end();
    }
    // Resolve comes first and copy second within the same encoder, so the readback buffer receives
    // this pass's ticks.
    if (timing.present()) {
        gpu::resolve_queries(encoder, timing.queries, 0, 2, timing.resolve->buffer(), 0);
        gpu::copy_buffer_to_buffer(encoder, timing.resolve->buffer(), 0, timing.readback->buffer(), 0, 16);
    }
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(commands.error());
    gpu::submit(queue, {&*commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> render_brdf_tile_offscreen(const gpu::Device& device, const gpu::Queue& queue,
                                                             const BrdfTileRequest& request) {
    // Comes before validation, so even a refused request can trigger the adapter log.
    debug::log_gpu_info_once();
    // Runs ahead of resolve and of the GPU allocations, so a refused request costs no GPU memory.
    if (auto valid = validate_request(request); !valid) return unexpected(Error::render(valid.error().message()));
    const ResolvedTile resolved = resolve(request);
    foundation::util::log::record(foundation::util::log::Level::Info, debug::kBrdfTileLogTarget, [&] { return render_log_line(request, resolved); });

    // Declared in the order of creation, so released in the reverse one:
    // timing, uniforms, pipeline, mesh, targets.
    auto targets = create_targets(device, request.width, request.height);
    // GPU errors go through tile_failure, which keeps the original as the cause; a validation
    // error has only its message carried over.
    if (!targets) return unexpected(tile_failure(targets.error()));
    auto mesh = upload_sphere(device, request.sphere_sectors, request.sphere_stacks);
    if (!mesh) return unexpected(tile_failure(mesh.error()));
    auto tile_pipeline = pipeline::create_brdf_tile_pipeline(device);
    if (!tile_pipeline) return unexpected(tile_failure(tile_pipeline.error()));
    auto uniforms = create_uniforms(device, *tile_pipeline, request, resolved);
    if (!uniforms) return unexpected(tile_failure(uniforms.error()));
    auto timing = create_timestamps(device);
    if (!timing) return unexpected(tile_failure(timing.error()));

    if (auto drawn = draw(device, queue, *targets, *mesh, *tile_pipeline, *uniforms, *timing); !drawn)
        return unexpected(tile_failure(drawn.error()));
    // Recorded only after a successful draw, under the label that the registry gave the module.
    gpu::resources::shader_registry::record_shader_use(tile_pipeline->shader_label);

    // Stays 0 both when the device has no timestamps and when the ticks are unusable. Only the
    // second case records a degradation, which is how the two can be told apart.
    double gpu_ms = 0.0;
    if (timing->present()) {
        if (const auto measured = read_gpu_ms(device, queue, *timing)) {
            gpu_ms = *measured;
        } else {
            record_degradation("timing_unavailable", kPassLabel,
                               "timestamp query resolved invalid; certificate passes[].gpu_ms reported as 0");
        }
    }
    // Precedes the pixel readback, so the pass is on record even if a later step fails.
    repro::certificate::record_pass(kPassLabel, gpu_ms, 1);

    auto bytes = gpu::readback::read_texture_tight(device, queue, targets->color, request.width, request.height,
                                              WGPUTextureFormat_RGBA8Unorm);
    if (!bytes) return unexpected(tile_failure(bytes.error()));
    // The buffer still lives in uniforms at this point. The helper returns nothing, so its
    // failures leave the tile's result unchanged.
    if (request.flags.debug_dot_products)
        debug::read_debug_dot_products(device, queue, uniforms->statistics.buffer());

    // Four bytes per pixel without row padding: a 256x256 tile must come back as 262144 bytes.
    const std::uint32_t expected = request.width * request.height * 4u;
    if (bytes->size() != expected) {
        return unexpected(Error::render("readback size mismatch: got " + std::to_string(bytes->size()) +
                                        " bytes, expected " + std::to_string(expected) + " for " +
                                        std::to_string(request.width) + "x" + std::to_string(request.height) +
                                        " RGBA8"));
    }
    // The check sees the final pixels together with the settings of the request. If it fails, the
    // call returns its message and the pixels are dropped.
    if (auto observed = resources::record_runtime_contract_observation(contract_settings(request, resolved), *bytes);
        !observed)
        return unexpected(Error::render(observed.error().message()));
    return std::move(*bytes);
}

}  // namespace qv::render::offscreen::brdf_tile
