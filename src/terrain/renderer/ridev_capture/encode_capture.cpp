#include "terrain/renderer/ridev_capture/encode_capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/globe_scene/capture_camera.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/ridev_capture/probe_pipeline.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::uint64_t kProjectionSampleBytes = terrain::globe_scene::kProjectionSampleBytes;

Error ridev_encode_error(std::string message) { return Error::render(message); }

Result<gpu::resources::TrackedBuffer> ridev_capture_buffer(const gpu::Device& device, std::string label, std::uint64_t size,
                                                WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, gpu::BufferSpec{std::move(label), size, usage, false});
}

std::array<double, 9> ridev_rotation_of(const terrain::globe_scene::Mat4d& local_to_ecef) {
    std::array<double, 9> rotation{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) rotation[3 * c + r] = local_to_ecef[4 * c + r];
    return rotation;
}

}  // namespace

Result<RidevSubmittedGeometry> ridev_submitted_geometry(const TerrainScene& scene) {
    if (!scene.geometry_provider)
        return unexpected(ridev_encode_error("terrain geometry provider not prepared for this frame"));
    const auto* clipmap = std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
    if (clipmap == nullptr || !clipmap->vertex_buffer || !clipmap->index_buffer || !clipmap->morph_target_buffer ||
        !clipmap->lod_resources)
        return unexpected(ridev_encode_error("RIDEV capture requires submitted clipmap geometry"));
    RidevSubmittedGeometry geometry;
    geometry.vertices = clipmap->mesh.vertices;
    geometry.indices = clipmap->mesh.indices;
    geometry.templates = clipmap->templates;
    geometry.tiles = clipmap->tiles;
    geometry.vertex_buffer = &clipmap->vertex_buffer->buffer();
    geometry.index_buffer = &clipmap->index_buffer->buffer();
    geometry.morph_targets = clipmap->morph_target_buffer;
    geometry.selection = clipmap->lod_resources->buffers();
    geometry.lod_count = std::max(1u, clipmap->lod_resources->variant_count);
    return geometry;
}

Result<RidevPendingCapture> encode_ridev_capture(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                 const RidevSubmittedGeometry& geometry,
                                                 const RidevCaptureFrame& frame,
                                                 const terrain::params::CoreSettings& settings,
                                                 const RidevCaptureRequest& request,
                                                 const gpu::BindGroupLayout& group0_layout,
                                                 const gpu::BindGroup& group0) {
    const gpu::Device& device = scene.device();
    const std::uint64_t vertex_count = geometry.vertices.size();
    if (vertex_count == 0) return unexpected(ridev_encode_error("RIDEV clipmap has no vertices"));
    if (vertex_count > 0xffffffffu) return unexpected(ridev_encode_error("RIDEV clipmap has too many vertices"));
    if (frame.width == 0 || frame.height == 0) return unexpected(ridev_encode_error("RIDEV capture viewport is empty"));
    const std::uint32_t width = frame.width, height = frame.height;
    const auto count = static_cast<std::uint32_t>(vertex_count);

    QV_TRY_ASSIGN(submitted_vertices, ridev_capture_buffer(device, "ridev.metric.submitted_vertices", 36 * vertex_count,
                                                     WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
    const std::uint64_t index_bytes = 4 * std::uint64_t{geometry.indices.size()};
    QV_TRY_ASSIGN(submitted_indices, ridev_capture_buffer(device, "ridev.metric.submitted_indices", index_bytes,
                                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));

    // The camera the renderer drew with, in f32, must be good to well under
    // half the probe step, and must be the camera the probe asked for.
    const terrain::params::TerrainCamera camera = terrain::params::build_camera_matrices(settings);
    const std::array<float, 3> target{settings.cam_target[0], settings.cam_target[1], settings.cam_target[2]};
    const std::array<float, 3> eye{camera.eye[0], camera.eye[1], camera.eye[2]};
    auto bound = terrain::globe_scene::render_camera_quantization_bound(target, eye, settings.cam_radius);
    if (!bound) return unexpected(ridev_encode_error(bound.error()));
    if (auto matched = terrain::globe_scene::check_render_camera_ecef(eye, ridev_rotation_of(request.local_to_ecef),
                                                             request.anchor_ecef, request.camera_ecef, *bound);
        !matched)
        return unexpected(ridev_encode_error(matched.error()));
    const terrain::globe_scene::Mat4d view_proj = terrain::globe_scene::probe_view_proj(settings);

    const auto uniform_bytes =
        terrain::globe_scene::probe_uniform_bytes(view_proj, request.local_to_ecef, request.anchor_ecef, width, height, count);
    QV_TRY_ASSIGN(uniforms, gpu::resources::tracked_create_buffer_init(
                                device, gpu::BufferInitSpec{"ridev.metric.uniforms", uniform_bytes,
                                                            WGPUBufferUsage_Uniform}));
    const std::uint64_t projection_bytes = kProjectionSampleBytes * vertex_count;
    QV_TRY_ASSIGN(projection_output, ridev_capture_buffer(device, "ridev.metric.projection_output", projection_bytes,
                                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc));
    QV_TRY_ASSIGN(projection_readback,
                  ridev_capture_buffer(device, "ridev.metric.projection_readback", projection_bytes,
                                       WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    const std::uint32_t depth_pitch = terrain::globe_scene::depth_readback_row_pitch(width);
    const std::uint32_t coverage_pitch = terrain::globe_scene::coverage_readback_row_pitch(width);
    QV_TRY_ASSIGN(depth_readback,
                  ridev_capture_buffer(device, "ridev.metric.depth_coverage_readback",
                                       std::uint64_t{depth_pitch} * height,
                                       WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    QV_TRY_ASSIGN(coverage_readback,
                  ridev_capture_buffer(device, "ridev.metric.coverage_readback", std::uint64_t{coverage_pitch} * height,
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
    const std::uint32_t capacity = geometry.selection.tile_capacity;
    QV_TRY_ASSIGN(selection_readback,
                  ridev_capture_buffer(device, "ridev.metric.exact_indirect_selection",
                                 terrain::globe_scene::selection_readback_bytes(capacity),
                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));

    terrain::globe_scene::CaptureVertexIdentities identities = terrain::globe_scene::capture_vertex_identities(geometry.vertices);
    if (std::none_of(geometry.templates.begin(), geometry.templates.end(),
                     [](const terrain::clipmap::IndirectDrawTemplate& t) { return t.index_count != 0; }))
        return unexpected(ridev_encode_error("RIDEV selected templates contain no indices"));

    // Errors of the probe's work from here to the probe's finish are caught
    // by this scope, which the pending capture keeps open.
    auto scope = std::make_unique<gpu::ValidationScope>(device);
    auto probe = create_ridev_probe_pipeline(device, group0_layout);
    if (!probe) {
        (void)scope->close();
        return unexpected(
            ridev_encode_error("RIDEV metric probe pipeline validation failed: " + probe.error().message()));
    }
    QV_TRY_ASSIGN(probe_group,
                  gpu::create_bind_group(device, "ridev.metric.probe.bind_group", probe->probe_layout,
                                         {gpu::buffer_entry(0, submitted_vertices.buffer()),
                                          gpu::buffer_entry(1, projection_output.buffer()),
                                          gpu::buffer_entry(2, uniforms.buffer()),
                                          gpu::buffer_entry(3, *geometry.selection.output_header),
                                          gpu::buffer_entry(4, *geometry.selection.indirect_args),
                                          gpu::buffer_entry(5, submitted_indices.buffer()),
                                          gpu::buffer_entry(6, geometry.morph_targets->buffer())}));

    gpu::copy_buffer_to_buffer(encoder, *geometry.vertex_buffer, 0, submitted_vertices.buffer(), 0,
                               36 * vertex_count);
    if (index_bytes != 0)
        gpu::copy_buffer_to_buffer(encoder, *geometry.index_buffer, 0, submitted_indices.buffer(), 0, index_bytes);
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "ridev.metric.probe");
        gpu::resources::shader_registry::record_shader_use("ridev.metric.probe.shader");
        pass.set_pipeline(probe->pipeline);
        pass.set_bind_group(0, group0);
        for (std::uint32_t g = 0; g < probe->empty_groups.size(); ++g)
            pass.set_bind_group(g + 1, probe->empty_groups[g]);
        pass.set_bind_group(7, probe_group);
        pass.dispatch(gpu::workgroups_for(count, kRidevProbeWorkgroup));
        pass.end();
    }
    gpu::copy_buffer_to_buffer(encoder, projection_output.buffer(), 0, projection_readback.buffer(), 0,
                               projection_bytes);
    const gpu::Buffer& selection = selection_readback.buffer();
    const std::uint64_t n = capacity;
    gpu::copy_buffer_to_buffer(encoder, *geometry.selection.output_header, 0, selection, 0,
                               terrain::globe_scene::kSelectionHeaderBytes);
    const std::uint64_t tiles_at = terrain::globe_scene::kSelectionHeaderBytes;
    const std::uint64_t args_at = tiles_at + terrain::globe_scene::kSelectionTileRecordBytes * n;
    const std::uint64_t instances_at = args_at + terrain::globe_scene::kSelectionIndirectBytes * n;
    if (n != 0) {
        gpu::copy_buffer_to_buffer(encoder, *geometry.selection.output_tiles, 0, selection, tiles_at,
                                   terrain::globe_scene::kSelectionTileRecordBytes * n);
        gpu::copy_buffer_to_buffer(encoder, *geometry.selection.indirect_args, 0, selection, args_at,
                                   terrain::globe_scene::kSelectionIndirectBytes * n);
        gpu::copy_buffer_to_buffer(encoder, *geometry.selection.draw_instances, 0, selection, instances_at,
                                   terrain::globe_scene::kSelectionInstanceBytes * n);
    }
    const gpu::Extent3D extent{width, height, 1};
    gpu::copy_texture_to_buffer(
        encoder, gpu::TextureRegion{.texture = *frame.depth, .aspect = WGPUTextureAspect_DepthOnly},
        gpu::BufferImage{depth_readback.buffer(), gpu::TexelLayout{0, depth_pitch, height}}, extent);
    gpu::copy_texture_to_buffer(
        encoder, gpu::TextureRegion{.texture = *frame.coverage},
        gpu::BufferImage{coverage_readback.buffer(), gpu::TexelLayout{0, coverage_pitch, height}}, extent);

    RidevFrameCapture captured{
        .retained_buffers = {},
        .retained_bind_groups = {},
        .retained_morph_targets = geometry.morph_targets,
        .topology_keys = std::move(identities.topology_keys),
        .uv_identities = std::move(identities.uv_identities),
        .vertices = {geometry.vertices.begin(), geometry.vertices.end()},
        .indices = {geometry.indices.begin(), geometry.indices.end()},
        .draw_templates = {geometry.templates.begin(), geometry.templates.end()},
        .tile_ids = {},
        .readbacks = RidevCaptureReadbacks{std::move(projection_readback), std::move(depth_readback),
                                           std::move(coverage_readback), std::move(selection_readback)},
        .probe_pipeline = std::move(probe->pipeline),
        .vertex_count = count,
        .view_proj = view_proj,
        .anchor_ecef = request.anchor_ecef,
        .local_to_ecef = request.local_to_ecef,
        .clip_planes = {settings.clip[0], settings.clip[1]},
        .terrain_span = settings.terrain_span,
        .selection_provenance = frame.selection_provenance,
        .submission_ordinal = 0,
        .width = width,
        .height = height,
        .depth_row_pitch = depth_pitch,
        .coverage_row_pitch = coverage_pitch,
        .lod_count = geometry.lod_count,
        .tile_capacity = capacity,
        .submitted = false,
    };
    captured.tile_ids.reserve(geometry.tiles.size());
    for (const terrain::clipmap::TileInfo& tile : geometry.tiles) captured.tile_ids.push_back(tile.tile_id);
    captured.retained_buffers.push_back(std::move(submitted_vertices));
    captured.retained_buffers.push_back(std::move(submitted_indices));
    captured.retained_buffers.push_back(std::move(projection_output));
    captured.retained_buffers.push_back(std::move(uniforms));
    for (gpu::BindGroup& group : probe->empty_groups) captured.retained_bind_groups.push_back(std::move(group));
    captured.retained_bind_groups.push_back(std::move(probe_group));

    RidevPendingCapture pending =
        scene.ridev_pending_capture ? std::move(*scene.ridev_pending_capture) : RidevPendingCapture{};
    scene.ridev_pending_capture.reset();
    pending.frames.push_back(std::move(captured));
    pending.keep_open_scope(std::move(scope));
    return pending;
}

}  // namespace qv::terrain::renderer
