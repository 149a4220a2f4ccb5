/*
 * Builds the GPU state of a terrain path trace and fills its G-buffer, leaving a
 * TerrainRenderSetup from which a frame loop can start. render_terrain_reference picks the tracer:
 * the caller's, or one compiled for the request's SDF scene. set_up_terrain_render then turns the
 * request into scenes and uniform blocks, creates buffers and textures, passes the memory gate and
 * ties the resources together in bind groups. Buffers and groups are addressed by TerrainBuffer
 * and TerrainGroup, so the creation calls must follow the order of those enums. The first failing
 * step returns its error and ends the set-up.
 */
#include "trace/hybrid/render_terrain.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "mesh/bvh/types.hpp"
#include "repro/timing/one_shot.hpp"
#include "shaders/hybrid_sources.hpp"
#include "trace/hybrid/mesh_bvh.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/sdf_kernel.hpp"
#include "trace/restir/buffers.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_TERRAIN_MAKE(name, expression)                                     \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid {

namespace {

// The spatial pass's light records: one directional light and one area light.
struct TerrainDirectionalLight {
    // The reverse of LightingUniforms::light_dir, at unit length; terrain_sun_record does the
    // flip.
    Float3 direction{};
    float intensity = 0.0f;
    Float3 color{};
    float importance = 1.0f;
};
// Uploaded byte for byte, so the size must match a shader record of two 16-byte rows: 12 + 4 for
// direction and intensity, 12 + 4 for color and importance. A WGSL vec3 in storage aligns to 16
// bytes, and each float fills the gap behind its vector.
static_assert(sizeof(TerrainDirectionalLight) == 32);
// Size of the one area light record, which is bound as zeros; no host struct mirrors it.
constexpr std::size_t kTerrainAreaLightBytes = 48;

constexpr WGPUBufferUsage kUniformCopyDst = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// Uploads the bytes of one value, padding included, so T must already have the layout the shader
// reads. The span only borrows the value, and a temporary argument works because it lives until
// the creating call is over.
template <class T>
Result<gpu::resources::TrackedBuffer> terrain_buffer_with(const gpu::Device& device, const char* label, const T& value,
                                                     WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(
        device, {label, gpu::bytes_of(std::span<const T>(&value, 1)), usage});
}

// Passes no initial data: WebGPU hands out new buffers filled with zeros, and that is what the
// scene record, the area light and the accumulators start from.
Result<gpu::resources::TrackedBuffer> terrain_zero_buffer(const gpu::Device& device, const char* label,
                                                     std::uint64_t size, WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer(device, {label, size, usage});
}

// Builds the light record from the lighting block's direction and the request's sun strength and
// color. A light_dir of {0, 2, 0} has length2 = 4 and inv = 0.5, giving the direction {0, -1, 0}.
TerrainDirectionalLight terrain_sun_record(const LightingUniforms& lighting, const TerrainReferenceDesc& desc) {
    TerrainDirectionalLight light;
    const Float3& l = lighting.light_dir;
    const float length2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
    // False for a zero vector and for NaN too; both take the straight-down direction below, where
    // the division would have put NaN or infinity into the record.
    if (length2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(length2);
        light.direction = {-l[0] * inv, -l[1] * inv, -l[2] * inv};
    } else {
        light.direction = {0.0f, -1.0f, 0.0f};
    }
    // The floor of 1e-6 means that a sun switched off in the request still leaves a light of
    // nonzero strength in the record.
    light.intensity = std::max(clamp_to_half_range(desc.sun_intensity), 1e-6f);
    for (std::size_t i = 0; i < 3; ++i) light.color[i] = clamp_to_half_range(desc.sun_color[i]);
    return light;
}

// The request's mesh as the hybrid scene holds it: vertex records, the
// index list and a BVH over every index triple.
Result<HybridScene> terrain_hybrid_scene(const TerrainReferenceDesc& desc) {
    HybridScene scene;
    // A request without a mesh is no error: the scene is returned as constructed, with nothing
    // prepared for the GPU.
    if (!desc.mesh) return scene;
    const TerrainMesh& source = *desc.mesh;
    HybridMesh mesh;
    // Vertices arrive as a flat x, y, z list. The v + 2 bound drops an incomplete tail: 7 floats
    // give vertices at v = 0 and v = 3, and the last float is ignored.
    for (std::size_t v = 0; v + 2 < source.vertices.size(); v += 3)
        mesh.vertices.push_back({{source.vertices[v], source.vertices[v + 1], source.vertices[v + 2]}, 0.0f});
    mesh.indices = source.indices;
    std::vector<mesh::bvh::Triangle> triangles;
    // Index i reads floats 3i to 3i + 2, so index 4 reads 12 to 14; each index must therefore be
    // below the number of whole vertices.
    const auto at = [&](std::uint32_t i) {
        const float* p = &source.vertices[std::size_t{i} * 3];
        return foundation::math::Vec3{p[0], p[1], p[2]};
    };
    // The BVH builder takes corner positions, not indices, so the triangles are spelled out in the
    // order of the index triples. A tail of one or two indices makes no triangle.
    for (std::size_t t = 0; t + 2 < source.indices.size(); t += 3)
        triangles.push_back({at(source.indices[t]), at(source.indices[t + 1]), at(source.indices[t + 2])});
    auto bvh = mesh_bvh_records(triangles);
    if (!bvh.ok()) return unexpected(Error::render("mesh BVH build failed: " + bvh.error().full_text()));
    mesh.bvh_nodes = std::move(*bvh);
    scene.mesh = std::move(mesh);
    // Comes after the mesh, with its indices and BVH nodes, has moved into the scene, since the
    // preparation has only the scene to work from.
    QV_TRY(scene.prepare_gpu_resources());
    return scene;
}

// Translates the optional map into the scene's variant argument; monostate stands for no map,
// which leaves the scene with the albedo passed in its settings.
TerrainAlbedoMap terrain_albedo_argument(const TerrainReferenceDesc& desc) {
    if (!desc.albedo_map) return std::monostate{};
    return LinearAlbedoMap{*desc.albedo_map};
}

std::optional<TerrainEnvironment> terrain_environment_argument(const TerrainReferenceDesc& desc) {
    if (!desc.env_map) return std::nullopt;
    return TerrainEnvironment{desc.env_map->rgb, desc.env_map->width, desc.env_map->height};
}

// The G-buffer pass, timed, submitted on its own.
Result<void> run_terrain_gbuffer_pass(const gpu::Device& device, const gpu::Queue& queue,
                                      const HybridPathTracer& tracer, const TerrainRenderSetup& setup,
                                      repro::timing::OneShotTiming& timing) {
    // Checked before anything is encoded, so an unusable pipeline returns its error with no
    // half-recorded encoder.
    QV_TERRAIN_MAKE(pipeline, tracer.terrain_gbuffer_pipeline().usable());
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "hybrid-pt-terrain-gbuffer-enc");
    auto scope = timing.begin(encoder, "hybrid_pt.terrain_gbuffer");
    {
        // The inner block ends the pass before timing.end writes to the encoder: WebGPU accepts no
        // encoder commands while a pass is open.
        gpu::ComputePass compute = gpu::begin_compute_pass(encoder, "hybrid-pt-terrain-gbuffer-cpass");
        gpu::resources::shader_registry::record_shader_use("hybrid-pt-kernel");
        compute.set_pipeline(*pipeline);
        compute.set_bind_group(0, setup.groups[kGroup0]);
        compute.set_bind_group(1, setup.groups[kGroup1]);
        // Slot 2 takes the G-buffer group here, not kGroup2: this pass binds the normal and
        // position buffers in place of the accumulation resources.
        compute.set_bind_group(2, setup.groups[kGroupGBuffer]);
        compute.dispatch(setup.pixel_dispatch[0], setup.pixel_dispatch[1], setup.pixel_dispatch[2]);
    }
    timing.end(encoder, std::move(scope), 1);
    QV_TRY(timing.submit(queue, std::move(encoder)));
    return {};
}

}  // namespace

namespace {

Result<void> check_terrain_budget_at(const foundation::memory::MemoryMetrics& metrics, const char* moment) {
    // Total and host-visible bytes are each held to the same limit, and reaching it exactly still
    // passes. The message gives both figures whichever of them is over.
    if (metrics.total_bytes > metrics.limit_bytes || metrics.host_visible_bytes > metrics.limit_bytes)
        return unexpected(Error::budget(std::string("terrain PT exceeds the memory budget ") + moment +
                                        ": tracked total " +
                                        std::to_string(metrics.total_bytes) + " (host-visible " +
                                        std::to_string(metrics.host_visible_bytes) + " > limit " +
                                        std::to_string(metrics.limit_bytes) + ")"));
    return {};
}

}  // namespace

Result<void> check_terrain_budget(const foundation::memory::MemoryMetrics& metrics) {
    return check_terrain_budget_at(metrics, "before rendering");
}

Result<void> check_terrain_post_budget(const foundation::memory::MemoryMetrics& metrics) {
    return check_terrain_budget_at(metrics, "with VODUZA post resources");
}

Result<TerrainRenderSetup> set_up_terrain_render(const HybridPathTracer& tracer, const TerrainReferenceDesc& desc) {
    // Called directly, this function reports a missing GPU context ahead of a bad request; through
    // render_terrain_reference the request has been checked already.
    QV_TERRAIN_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();
    QV_TRY(validate_desc(desc));

    const TerrainSceneSettings settings{desc.spacing, desc.exaggeration, clamp_to_half_range(desc.env_intensity),
                                        desc.turbidity, desc.albedo};
    QV_TERRAIN_MAKE(terrain, TerrainPtScene::create_with_options(
                               device, queue, desc.heights, desc.dem_width, desc.dem_height, settings,
                               terrain_environment_argument(desc), terrain_albedo_argument(desc),
                               desc.albedo_sampling, false));
    QV_TERRAIN_MAKE(scene, terrain_hybrid_scene(desc));
    // Count of this render's own resources, kept beside the global registry. The mesh buffers are
    // added by hand because terrain_hybrid_scene made them outside the keep lambda below.
    TrackedGpu tally;
    if (scene.mesh_buffers) {
        tally.buffer(scene.mesh_buffers->vertex_buffer.size());
        tally.buffer(scene.mesh_buffers->index_buffer.size());
        tally.buffer(scene.mesh_buffers->bvh_buffer.size());
    }

    const FrameUniforms uniforms = terrain_frame_uniforms(desc);
    const std::uint32_t bvh_nodes = scene.mesh_buffers ? scene.mesh_buffers->bvh_node_count : 0;
    HybridUniforms hybrid_uniforms = terrain_hybrid_uniforms(desc, bvh_nodes);
    // The counts come from what was uploaded; without a mesh the values from
    // terrain_hybrid_uniforms stand.
    if (scene.mesh_buffers) {
        hybrid_uniforms.mesh_vertex_count = scene.mesh_buffers->vertex_count;
        hybrid_uniforms.mesh_index_count = scene.mesh_buffers->index_count;
    }
    const LightingUniforms lighting = terrain_lighting_uniforms(desc);
    const TerrainPtUniforms terrain_uniforms = terrain.uniforms(desc.spp);
    QV_TERRAIN_MAKE(curvature, EarthCurvatureUniforms::create(desc.earth_model, desc.refraction,
                                                            desc.observer_latitude_deg, desc.observer_longitude_deg,
                                                            static_cast<double>(desc.sun_azimuth_deg)));

    // The render's one timer (G-buffer pass and frame 0), made first so that
    // its query buffers count at the budget gate like every other resource.
    repro::timing::OneShotTiming timing = repro::timing::OneShotTiming::for_current_device();
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits, and the buffer sizes
    // below are multiples of this count.
    const std::uint64_t pixels = std::uint64_t{desc.width} * desc.height;
    std::vector<gpu::resources::TrackedBuffer> buffers;
    // Reads the size before the buffer is moved away, then appends it. The position in the vector
    // is how a buffer is found later, so these calls must keep the order of TerrainBuffer; a
    // buffer added in the middle needs its enumerator at the same place.
    const auto keep = [&](Result<gpu::resources::TrackedBuffer> made) -> Result<void> {
        QV_TRY(made);
        tally.buffer(made->size());
        buffers.push_back(std::move(*made));
        return {};
    };
    // The only uniform block with CopyDst, so the queue can rewrite it after creation; the other
    // four are fixed from here on.
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-terrain-base-ubo", uniforms, kUniformCopyDst)));
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-terrain-hybrid-ubo", hybrid_uniforms, WGPUBufferUsage_Uniform)));
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-terrain-lighting-ubo", lighting, WGPUBufferUsage_Uniform)));
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-terrain-ubo", terrain_uniforms, WGPUBufferUsage_Uniform)));
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-earth-curvature-ubo", curvature, WGPUBufferUsage_Uniform)));
    QV_TRY(keep(terrain_zero_buffer(device, "hybrid-pt-terrain-scene", 64, WGPUBufferUsage_Storage)));
    QV_TRY(keep(terrain_buffer_with(device, "hybrid-pt-terrain-dir-lights", terrain_sun_record(lighting, desc),
                                    WGPUBufferUsage_Storage)));
    QV_TRY(keep(terrain_zero_buffer(device, "hybrid-pt-terrain-area-lights", kTerrainAreaLightBytes,
                                    WGPUBufferUsage_Storage)));
    // 16 bytes per pixel, so 33,177,600 bytes at 1920 x 1080; the 48-byte records below add three
    // times as much.
    QV_TRY(keep(terrain_zero_buffer(device, "hybrid-pt-accum", pixels * 16,
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc)));
    QV_TRY(keep(terrain_zero_buffer(device, "hybrid-pt-terrain-welford", pixels * 48,
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc)));
    // These two are kReservoirsCurrent and kReservoirsTemporalOut. The third, kReservoirsPrevious,
    // is sized here at 80 bytes per pixel, with its copy usages spelled out.
    QV_TRY(keep(trace::restir::buffers::create_reservoir_buffer(device, pixels)));
    QV_TRY(keep(trace::restir::buffers::create_reservoir_buffer(device, pixels)));
    QV_TRY(keep(terrain_zero_buffer(device, "hybrid-pt-terrain-reservoir-prev", pixels * 80,
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc)));
    QV_TRY(keep(trace::restir::buffers::create_restir_gbuffer(device, pixels)));
    QV_TRY(keep(trace::restir::buffers::create_restir_gbuffer_pos(device, pixels)));

    QV_TERRAIN_MAKE(out_tex, gpu::resources::tracked_create_texture(
                               device, gpu::texture_2d("hybrid-pt-terrain-out", desc.width, desc.height,
                                                       WGPUTextureFormat_RGBA16Float,
                                                       WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding)));
    tally.texture(desc.width, desc.height, WGPUTextureFormat_RGBA16Float);
    QV_TERRAIN_MAKE(aovs, trace::aov::AovFrames::create(device, desc.width, desc.height,
                                                             trace::aov::kAllAovKinds));
    // Counted one by one because the bytes depend on each kind's format.
    for (const trace::aov::AovKind kind : trace::aov::kAllAovKinds)
        tally.texture(desc.width, desc.height, trace::aov::aov_format(kind));

    // Placed after the render's buffers and textures, so that the registry's figures include them,
    // and before the G-buffer pass is encoded, so that an oversized request stops with no
    // rendering done.
    QV_TRY(check_terrain_budget(foundation::memory::ResourceRegistry::global().get_metrics()));

    // The groups are built on this tracer's layouts and belong with its pipelines, which is why an
    // SDF render must go on using the tracer it was set up with.
    const HybridBindGroupLayouts& layouts = tracer.layouts();
    std::vector<gpu::BindGroup> groups;
    // Order is the address again: each call must land on its TerrainGroup index, the group without
    // entries included.
    const auto group = [&](Result<gpu::BindGroup> made) -> Result<void> {
        QV_TRY(made);
        groups.push_back(std::move(*made));
        return {};
    };
    const auto& b = buffers;
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg0", layouts.uniforms,
                                        {gpu::buffer_entry(0, b[kBaseUbo].buffer()),
                                         gpu::buffer_entry(1, b[kLightingUbo].buffer())})));
    QV_TERRAIN_MAKE(mesh_entries, scene.get_mesh_bind_entries());
    std::vector<WGPUBindGroupEntry> scene_entries{gpu::buffer_entry(0, b[kSceneSpheres].buffer()),
                                                  gpu::buffer_entry(1, b[kHybridUbo].buffer())};
    // The scene's entries are copied and renumbered from 2, since bindings 0 and 1 hold the sphere
    // and hybrid buffers: k = 0 becomes binding 2, k = 1 binding 3. Their order is thus part of
    // the shader's interface.
    for (std::size_t k = 0; k < mesh_entries.size(); ++k) {
        WGPUBindGroupEntry entry = mesh_entries[k];
        entry.binding = static_cast<std::uint32_t>(k + 2);
        scene_entries.push_back(entry);
    }
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg1", layouts.scene, scene_entries)));
    // Four scene views, the output view and seven AOV views; reserved so
    // that the references taken below stay valid.
    std::vector<gpu::TextureView> views;
    views.reserve(12);
    views.push_back(gpu::whole_view(terrain.pyramid().height_texture().texture()));
    views.push_back(gpu::whole_view(terrain.pyramid().minmax_texture().texture()));
    views.push_back(gpu::whole_view(terrain.env_texture().texture()));
    views.push_back(gpu::whole_view(terrain.albedo_texture().texture()));
    // References into views, used again by the G-buffer group after more views have been pushed;
    // growth past the reserved 12 would leave them dangling.
    const gpu::TextureView& height_view = views[0];
    const gpu::TextureView& minmax_view = views[1];
    QV_TRY(group(gpu::create_bind_group(
        device, "hybrid-pt-terrain-bg2", layouts.accum,
        {gpu::buffer_entry(0, b[kAccum].buffer()), gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view),
         gpu::buffer_entry(3, b[kTerrainUbo].buffer()), gpu::buffer_entry(4, b[kWelford].buffer()),
         gpu::buffer_entry(5, b[kReservoirsCurrent].buffer()), gpu::view_entry(6, views[2]),
         gpu::buffer_entry(7, b[kReservoirsPrevious].buffer()), gpu::buffer_entry(10, b[kCurvatureUbo].buffer()),
         gpu::view_entry(16, views[3])})));
    views.push_back(gpu::whole_view(out_tex.texture()));
    std::vector<WGPUBindGroupEntry> output_entries{gpu::view_entry(0, views.back())};
    // AOV k goes to binding k + 1, after the output image at 0, so reordering kAllAovKinds moves
    // the bindings as well.
    for (std::size_t k = 0; k < std::size(trace::aov::kAllAovKinds); ++k) {
        const gpu::resources::TrackedTexture* texture = aovs.get_texture(trace::aov::kAllAovKinds[k]);
        if (texture == nullptr) return unexpected(Error::render("terrain PT AOV texture missing"));
        views.push_back(gpu::whole_view(texture->texture()));
        output_entries.push_back(gpu::view_entry(static_cast<std::uint32_t>(k + 1), views.back()));
    }
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg3", layouts.output, output_entries)));
    // Bindings 1, 2, 3 and 10 repeat the numbers and resources of kGroup2; 8 and 9 add the
    // G-buffer pair.
    QV_TRY(group(gpu::create_bind_group(
        device, "hybrid-pt-terrain-bg-gbuffer", layouts.terrain_gbuffer,
        {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view), gpu::buffer_entry(3, b[kTerrainUbo].buffer()),
         gpu::buffer_entry(8, b[kGBufferNormal].buffer()), gpu::buffer_entry(9, b[kGBufferPosition].buffer()),
         gpu::buffer_entry(10, b[kCurvatureUbo].buffer())})));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg-empty", layouts.empty, {})));
    // The two reuse passes meet through shared buffers: kReservoirsTemporalOut is binding 2 here
    // and binding 0 of the spatial reuse group, while kReservoirsPrevious is binding 0 here and
    // binding 1 there. Swapping either index breaks the chain.
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg-restir-temporal", layouts.restir_temporal,
                                        {gpu::buffer_entry(0, b[kReservoirsPrevious].buffer()),
                                         gpu::buffer_entry(1, b[kReservoirsCurrent].buffer()),
                                         gpu::buffer_entry(2, b[kReservoirsTemporalOut].buffer())})));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg-restir-spatial-scene",
                                        layouts.restir_spatial_scene,
                                        {gpu::buffer_entry(4, b[kAreaLights].buffer()),
                                         gpu::buffer_entry(5, b[kDirLights].buffer()),
                                         gpu::buffer_entry(10, b[kGBufferNormal].buffer()),
                                         gpu::buffer_entry(11, b[kGBufferPosition].buffer())})));
    QV_TRY(group(gpu::create_bind_group(device, "hybrid-pt-terrain-bg-restir-spatial-reuse",
                                        layouts.restir_spatial_reuse,
                                        {gpu::buffer_entry(0, b[kReservoirsTemporalOut].buffer()),
                                         gpu::buffer_entry(1, b[kReservoirsPrevious].buffer())})));

    // One workgroup per 256 pixels, rounded up. A dimension is held to 65535 groups, WebGPU's
    // default limit, and the rest goes to y: 1920 x 1080 needs 8100 groups, so {8100, 1, 1}; 8192
    // x 4096 needs 131072, so {65535, 3, 1}, which runs more groups than needed.
    const std::uint64_t restir_groups = (pixels + 255) / 256;
    // Aggregate initialisation goes by position, so this list must follow the fields of
    // TerrainRenderSetup. The locals are moved from here, and b names one of them, so the code
    // below reaches the buffers through setup.
    TerrainRenderSetup setup{uniforms,
                             lighting,
                             hybrid_uniforms,
                             terrain_uniforms,
                             curvature,
                             std::move(terrain),
                             std::move(scene),
                             std::move(tally),
                             std::move(buffers),
                             std::move(out_tex),
                             std::move(aovs),
                             std::move(views),
                             std::move(groups),
                             {(desc.width + 7) / 8, (desc.height + 7) / 8, 1},
                             {static_cast<std::uint32_t>(std::min<std::uint64_t>(restir_groups, 65535)),
                              static_cast<std::uint32_t>((restir_groups + 65534) / 65535), 1},
                             false,
                             std::nullopt};

    // Moved in before the pass, so that the G-buffer pass and the frame loop share one timer
    // object.
    setup.timing.emplace(std::move(timing));
    QV_TRY(run_terrain_gbuffer_pass(device, queue, tracer, setup, *setup.timing));
    // Only an SDF scene pays for this readback. A failed traversal shows in the fourth float of a
    // position, which pixel 2 has at bytes 44 to 47. One negative or non-finite value fails the
    // render, while 0 passes.
    if (desc.sdf_scene) {
        QV_TERRAIN_MAKE(bytes, render_terrain::read_buffer(device, queue, setup.buffers[kGBufferPosition], pixels * 16));
        setup.gbuffer_position_read = true;
        for (std::size_t p = 0; p < pixels; ++p) {
            float w = 0.0f;
            std::memcpy(&w, bytes.data() + p * 16 + 12, 4);
            if (!std::isfinite(w) || w < 0.0f)
                return unexpected(
                    Error::render("terrain PT SDF traversal did not converge or produced invalid geometry"));
        }
    }
    return setup;
}

Result<TerrainRenderSetup> render_terrain_reference(const HybridPathTracer& tracer, const TerrainReferenceDesc& desc) {
    // Rejects a bad request before a kernel is specialised or compiled for it.
    QV_TRY(validate_desc(desc));
    if (!desc.sdf_scene) return set_up_terrain_render(tracer, desc);
    QV_TERRAIN_MAKE(source, sdf_scene::specialize_kernel(shaders::hybrid_kernel(), *desc.sdf_scene));
    QV_TERRAIN_MAKE(sdf_tracer, HybridPathTracer::create_with_source(std::move(source)));
    QV_TERRAIN_MAKE(setup, set_up_terrain_render(sdf_tracer, desc));
    // The set-up borrows the tracer by reference, so it moves in only afterwards; keeping it in
    // setup lets its pipelines outlive this function.
    setup.sdf_tracer.emplace(std::move(sdf_tracer));
    // setup is a reference into the macro's Result, so without std::move this return would ask for
    // a copy.
    return std::move(setup);
}

}  // namespace qv::trace::hybrid

#undef QV_TERRAIN_MAKE
