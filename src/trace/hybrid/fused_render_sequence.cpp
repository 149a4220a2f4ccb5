// The fused render of a sequence of views: the views checked, the state they
// share built once (allocation owner and its capture, the fused GPU state,
// the terrain scene), then per view its sky, uniform blocks, light records
// and bind groups, its tiles rendered and gathered, and at the end the
// sequence's memory figures and budget.
#include "trace/hybrid/fused_render_sequence.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/interruption.hpp"
#include "foundation/memory/host_headroom.hpp"
#include "foundation/memory/ledger.hpp"
#include "foundation/memory/owners.hpp"
#include "foundation/memory/registry.hpp"
#include "foundation/util/progress_log.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fused_scene_builder.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/fused/fused_gpu.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "trace/hybrid/fused_tile_render.hpp"
#include "trace/hybrid/fused_tiling.hpp"
#include "trace/hybrid/fused_view_records.hpp"
#include "trace/hybrid/hybrid_scene.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"

// Declares `name` as the value of a result, or returns its error.
#define QV_FUSED_SEQUENCE_MAKE(name, expression)                              \
    auto name##_made = (expression);                                          \
    if (!name##_made.ok()) return unexpected(std::move(name##_made).error()); \
    auto& name = *name##_made

namespace qv::trace::hybrid {

namespace {

// The spatial reuse pass's sun record.
struct FusedDirectionalLight {
    // Each three-float vector is followed by a scalar that fills its 16-byte slot, so color starts
    // at byte 16 with no padding between.
    Float3 direction{};
    float intensity = 0.0f;
    Float3 color{};
    float importance = 1.0f;
};
// The record is uploaded byte for byte, so a field added or moved here must be matched by the
// structure the shader reads.
static_assert(sizeof(FusedDirectionalLight) == 32);
constexpr std::uint64_t kFusedAreaLightBytes = 48;
constexpr std::uint64_t kFusedSceneSphereBytes = 64;
// The statistics cadence the fused kernel is told.
constexpr std::uint32_t kFusedStatisticsCadence = 2;

// Without a terrain the kernel still binds one: two by two samples of 0.
const points::splat::FusedTerrainDesc& fused_flat_placeholder() {
    // A function-local static is built once, on first use, and lives until the process ends, so
    // callers may keep the reference.
    static const points::splat::FusedTerrainDesc flat = [] {
        points::splat::FusedTerrainDesc t;
        // Four samples for the 2 by 2 grid set below; the count has to equal width times height.
        t.heights.assign(4, 0.0f);
        t.width = 2;
        t.height = 2;
        t.spacing_x = 1.0f;
        t.spacing_y = 1.0f;
        t.exaggeration = 1.0f;
        t.albedo_color = {0.0f, 0.0f, 0.0f};
        t.bilinear = false;
        t.minmax_f16 = false;
        return t;
    }();
    return flat;
}

Result<TerrainPtScene> create_fused_terrain_scene(const gpu::Device& device, const gpu::Queue& queue,
                                                  const points::splat::FusedTerrainDesc& terrain, float sky_intensity) {
    // This sky intensity belongs to the scene, which is built once; the per-view value goes into
    // the uniform block instead.
    const TerrainSceneSettings settings{{terrain.spacing_x, terrain.spacing_y}, terrain.exaggeration, sky_intensity,
                                        1.0f, terrain.albedo_color};
    // Stays monostate, meaning no map, unless the terrain brings one.
    TerrainAlbedoMap albedo = std::monostate{};
    if (terrain.albedo) albedo = SrgbAlbedoMap{*terrain.albedo};
    return TerrainPtScene::create_with_options(device, queue, terrain.heights, terrain.width, terrain.height, settings,
                                               std::nullopt, albedo, terrain.bilinear ? 1 : 0, terrain.minmax_f16);
}

// The terrain block as the fused kernel reads it: the scene's figures, the
// view's sky intensity and baked sky size, the terrain bit only with a real
// terrain, and no spectral reuse.
TerrainPtUniforms fused_terrain_uniforms(const TerrainPtScene& scene, const FusedRenderDesc& view, bool has_terrain) {
    const auto& pyramid = scene.pyramid();
    // Grid figures come from the shared scene, but sky intensity and sample count come from the
    // view. The scene was created with the first view's sky intensity, so reading it back here
    // would give later views the wrong sky.
    TerrainPtUniforms block = pack_terrain_block(
        {pyramid.width(), pyramid.height(), scene.settings().spacing, pyramid.min_height(), pyramid.max_height(),
         scene.settings().exaggeration, view.sky_intensity, scene.settings().albedo, 1.0f, pyramid.mip_count(),
         scene.has_albedo_map(), {render_fused::kFusedSkyWidth, render_fused::kFusedSkyHeight},
         scene.albedo_sampling()},
        view.spp);
    // Assigns the whole flag word instead of adding bits to it, so no flag set while packing
    // survives. With the placeholder bound the terrain bit stays clear, although its textures are
    // there.
    block.mips[1] = (has_terrain ? kTerrainEnabled : 0u) | (scene.has_albedo_map() ? kTerrainAlbedoMap : 0u);
    block.extra[1] = kFusedStatisticsCadence;
    return block;
}

// Turns the view's sun vector into a unit direction pointing the opposite way: s = (0, 2, 0) has a
// squared length of 4 and an inverse length of 0.5, which gives (0, -1, 0).
FusedDirectionalLight fused_sun_record(const FusedRenderDesc& view, const Float3& s) {
    FusedDirectionalLight light;
    const float length2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    // A zero vector, or one holding NaN, fails this test and falls back to light straight down
    // instead of dividing by zero.
    if (length2 > 0.0f) {
        const float inv = 1.0f / std::sqrt(length2);
        light.direction = {-s[0] * inv, -s[1] * inv, -s[2] * inv};
    } else {
        light.direction = {0.0f, -1.0f, 0.0f};
    }
    // A sun of intensity 0 is recorded as 1e-6, so the intensity in this record is never zero.
    light.intensity = std::max(view.sun_intensity, 1e-6f);
    light.color = view.sun_color;
    light.importance = 1.0f;
    return light;
}

// Uploads the object's bytes as they lie in memory, so T must be a plain record laid out exactly
// as the shader declares it, padding included.
template <class T>
Result<gpu::resources::TrackedBuffer> fused_buffer_with(const gpu::Device& device, const char* label, const T& value,
                                                   WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(device,
                                                 {label, gpu::bytes_of(std::span<const T>(&value, 1)), usage});
}

// The view's sky baked and uploaded, its blocks and lights written, its
// groups 0 and 1 made.
struct FusedViewSetUp {
    FusedViewResources resources;
    gpu::resources::TrackedTexture environment;  // kept alive with its view
};

// Runs once per view. Every step that can fail leaves its result in a local until the end, so an
// early error return destroys what was made up to that point. The terrain and fused state are only
// borrowed and shared by all views.
Result<FusedViewSetUp> set_up_fused_view(const gpu::Device& device, const gpu::Queue& queue,
                                         const HybridPathTracer& tracer, const FusedRenderDesc& view,
                                         const render_fused::FusedSkySource& sky, const TerrainPtScene& terrain,
                                         bool has_terrain, const trace::fused::FusedGpu& fused) {
    // One sun vector feeds the sky model, the bake, the lighting block and the light record, which
    // keeps the sun in the sky and the light on the ground in agreement.
    const std::array<float, 3> s = render_fused::fused_sun_direction(view.sun_azimuth_deg, view.sun_elevation_deg);
    const render_fused::FusedSkyModel model =
        render_fused::fused_sky_model(view.sky_turbidity, view.sky_ground_albedo, s);
    // The ground albedo is taken from the model, not the view, so the bake uses the value the
    // coefficients were looked up for.
    const std::vector<float> baked = render_fused::bake_fused_sky(sky.coefficients(model), model.ground_albedo, s);
    // The size given here must be the size of the baked data; the terrain block reports the same
    // two constants to the kernel.
    QV_FUSED_SEQUENCE_MAKE(environment,
                           terrain_heightfield::upload_environment(
                               device, queue,
                               TerrainEnvironment{baked, render_fused::kFusedSkyWidth, render_fused::kFusedSkyHeight}));

    const FrameUniforms uniforms = render_fused::fused_view_uniforms(view);
    const LightingUniforms lighting = render_fused::fused_lighting_uniforms(view, s);
    const HybridUniforms hybrid = render_fused::fused_hybrid_uniforms();
    const TerrainPtUniforms terrain_block = fused_terrain_uniforms(terrain, view, has_terrain);
    // A view has no curvature setting, so the default block is uploaded each time.
    const EarthCurvatureUniforms flat_earth{};
    // WebGPU allows queue writes only to buffers with CopyDst. Only the base block gets it, so it
    // alone can be rewritten after creation; the other blocks are fixed for the view.
    constexpr WGPUBufferUsage kUniformCopyDst = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    QV_FUSED_SEQUENCE_MAKE(base, fused_buffer_with(device, "hybrid-pt-fused-base-ubo", uniforms, kUniformCopyDst));
    QV_FUSED_SEQUENCE_MAKE(hybrid_ubo,
                           fused_buffer_with(device, "hybrid-pt-fused-hybrid-ubo", hybrid, WGPUBufferUsage_Uniform));
    QV_FUSED_SEQUENCE_MAKE(lighting_ubo, fused_buffer_with(device, "hybrid-pt-fused-lighting-ubo", lighting,
                                                           WGPUBufferUsage_Uniform));
    QV_FUSED_SEQUENCE_MAKE(terrain_ubo, fused_buffer_with(device, "hybrid-pt-fused-terrain-ubo", terrain_block,
                                                          WGPUBufferUsage_Uniform));
    QV_FUSED_SEQUENCE_MAKE(curvature_ubo, fused_buffer_with(device, "hybrid-pt-fused-earth-curvature-ubo", flat_earth,
                                                            WGPUBufferUsage_Uniform));
    // Created without data: WebGPU zeroes new buffers, so the kernel reads zeros here. The area
    // light buffer below works the same way.
    QV_FUSED_SEQUENCE_MAKE(spheres, gpu::resources::tracked_create_buffer(
                                        device, {"hybrid-pt-fused-scene", kFusedSceneSphereBytes, WGPUBufferUsage_Storage}));
    QV_FUSED_SEQUENCE_MAKE(dir_lights, fused_buffer_with(device, "hybrid-pt-fused-dir-lights",
                                                         fused_sun_record(view, s), WGPUBufferUsage_Storage));
    QV_FUSED_SEQUENCE_MAKE(area_lights, gpu::resources::tracked_create_buffer(
                                            device, {"hybrid-pt-fused-area-lights", kFusedAreaLightBytes,
                                                     WGPUBufferUsage_Storage}));

    const HybridBindGroupLayouts& layouts = tracer.layouts();
    QV_FUSED_SEQUENCE_MAKE(group0, gpu::create_bind_group(device, "hybrid-pt-fused-bg0", layouts.uniforms,
                                                          {gpu::buffer_entry(0, base.buffer()),
                                                           gpu::buffer_entry(1, lighting_ubo.buffer())}));
    // The fused geometry comes from the fused state, but the scene layout has mesh slots as well,
    // and an empty scene fills them. Bind group entries carry bare handles, so this object must
    // live until the group is created.
    const HybridScene empty_scene;
    QV_FUSED_SEQUENCE_MAKE(mesh_entries, empty_scene.get_mesh_bind_entries());
    std::vector<WGPUBindGroupEntry> scene_entries{gpu::buffer_entry(0, spheres.buffer()),
                                                  gpu::buffer_entry(1, hybrid_ubo.buffer())};
    // Mesh entries are renumbered to follow the two buffers above: entry 0 goes to binding 2,
    // entry 1 to binding 3.
    for (std::size_t k = 0; k < mesh_entries.size(); ++k) {
        WGPUBindGroupEntry entry = mesh_entries[k];
        entry.binding = static_cast<std::uint32_t>(k + 2);
        scene_entries.push_back(entry);
    }
    // These keep the binding numbers they arrive with, which must not collide with the mesh range,
    // since WebGPU refuses a group with a repeated binding.
    for (const WGPUBindGroupEntry& entry : fused.bind_entries()) scene_entries.push_back(entry);
    QV_FUSED_SEQUENCE_MAKE(group1, gpu::create_bind_group(device, "hybrid-pt-fused-bg1", layouts.scene, scene_entries));

    // The initialisers are positional and must follow the member order of FusedViewResources.
    // Braced lists are evaluated left to right, so the view of the environment texture is taken
    // before the texture itself is moved into the second member; the reverse order would read a
    // moved-from texture.
    FusedViewSetUp set_up{FusedViewResources{std::move(base), std::move(hybrid_ubo), std::move(lighting_ubo),
                                             std::move(terrain_ubo), std::move(curvature_ubo), std::move(spheres),
                                             std::move(dir_lights), std::move(area_lights), std::move(group0),
                                             std::move(group1),
                                             gpu::whole_view(terrain.pyramid().height_texture().texture()),
                                             gpu::whole_view(terrain.pyramid().minmax_texture().texture()),
                                             gpu::whole_view(environment.texture.texture()),
                                             gpu::whole_view(terrain.albedo_texture().texture()), uniforms},
                          std::move(environment.texture)};
    return set_up;
}

// Clamps instead of wrapping: 2^32 tiles would otherwise be reported as 0.
std::uint32_t fused_tile_count(std::size_t tiles) {
    return tiles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(tiles);
}

}  // namespace

Result<std::vector<FusedRenderOutput>> HybridPathTracer::render_fused_sequence(
    std::span<const FusedRenderDesc> views, const render_fused::FusedSkySource& sky) const {
    // A null servicing sends every tile through the tracer's own render_fused_tile.
    return render_fused::render_fused_sequence_with(*this, views, sky, nullptr);
}

// Returns one output per view, in the order of the views. The first error ends the sequence and
// drops the outputs already finished; with `servicing` set, tiles are rendered through it instead
// of through the fused GPU state.
Result<std::vector<FusedRenderOutput>> render_fused::render_fused_sequence_with(
    const HybridPathTracer& tracer, std::span<const FusedRenderDesc> views, const FusedSkySource& sky,
    FusedPageServicing* servicing) {
    // Has to come first: front() below needs a non-empty span, and later code relies on the shared
    // scene and terrain checked here.
    QV_TRY(validate_fused_sequence(tracer.fused(), views));
    const FusedRenderDesc& first = views.front();
    // Every view holds the first view's scene; a terrain alone still
    // renders through an empty one.
    if (!first.scene)
        return unexpected(Error::invalid_argument(
            "fused render requires a fused scene; a terrain alone renders through an empty one"));
    // Done before the GPU context is asked for, so a sequence too large for the host is turned
    // away without touching the device.
    QV_TRY(check_fused_plane_headroom(views, foundation::memory::obtainable_host_bytes()));
    QV_FUSED_SEQUENCE_MAKE(context, gpu::context::try_ctx());
    const gpu::Device& device = context->device();
    const gpu::Queue& queue = context->queue();

    // Everything the sequence allocates is booked to its own owner.
    const std::uint64_t peak_at_start = foundation::memory::ResourceRegistry::global().get_metrics().peak_host_visible_bytes;
    // The owner and its guards are declared before any GPU state. Locals are destroyed in reverse
    // order, so on an early return the buffers and textures go while the owner is still active.
    const foundation::memory::AllocationOwner owner;
    const foundation::memory::AllocationOwnerGuard active = owner.activate();
    foundation::memory::OwnerCaptureGuard capture = foundation::memory::begin_owner_capture(owner.id());

    std::vector<points::splat::Aabb> terrain_boxes;
    // Only a real terrain contributes boxes; the flat placeholder is bound but adds none to the
    // fused state.
    if (first.terrain) {
        QV_FUSED_SEQUENCE_MAKE(boxes, render_fused::terrain_tiles(*first.terrain));
        terrain_boxes = std::move(boxes);
    }
    QV_FUSED_SEQUENCE_MAKE(fused_made, trace::fused::FusedGpu::create(device, queue, *first.scene, terrain_boxes, owner));
    std::unique_ptr<trace::fused::FusedGpu> fused_gpu = std::move(fused_made);
    const bool has_terrain = first.terrain != nullptr;
    // Both arms are const lvalues of one type, so this binds without copying the heights. The
    // object is kept alive by the views or by the static placeholder.
    const points::splat::FusedTerrainDesc& terrain_desc = has_terrain ? *first.terrain : fused_flat_placeholder();
    QV_FUSED_SEQUENCE_MAKE(terrain_made, create_fused_terrain_scene(device, queue, terrain_desc, first.sky_intensity));
    // Held in an optional so that it can be destroyed by hand before the memory capture is closed.
    std::optional<TerrainPtScene> terrain(std::move(terrain_made));

    std::vector<FusedRenderOutput> outputs;
    outputs.reserve(views.size());
    // Declared outside the view loop, so its value carries over from one view to the next instead
    // of starting again at 0.
    std::uint64_t epoch = 0;
    foundation::util::ProgressLog progress("quarvex::path_tracing::fused_render");
    for (const FusedRenderDesc& view : views) {
        // Only the error is of interest: if the context can no longer be had, the sequence stops
        // before this view's resources are made.
        QV_TRY(gpu::context::try_ctx());
        QV_TRY(fused_gpu->publish_table());
        QV_FUSED_SEQUENCE_MAKE(set_up, set_up_fused_view(device, queue, tracer, view, sky, *terrain, has_terrain,
                                                         *fused_gpu));
        // The same rule the validation applied to an explicit tile; a view without one gets the
        // default size here.
        QV_FUSED_SEQUENCE_MAKE(tile_size, render_fused::fused_tile_size(view.width, view.height, view.tile));
        const std::vector<TileRect> tiles =
            render_fused::fused_tiles(view.width, view.height, tile_size.first, tile_size.second);

        FusedRenderOutput out;
        out.width = view.width;
        out.height = view.height;
        out.planes = render_fused::fused_image_planes(view.width, view.height, view.aovs);
        repro::timing::OneShotTiming timer = repro::timing::OneShotTiming::for_current_device();
        const points::splat::PagingPolicy policy = view.scene->params().paging_policy;
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            // Only the first tile is timed, so the recorded pass times stand for one tile and not
            // for the whole view.
            repro::timing::OneShotTiming* tile_timer = t == 0 ? &timer : nullptr;
            // Just one arm runs. The servicing path is given the scene's paging policy, while the
            // tracer's own path is given the fused GPU state.
            QV_FUSED_SEQUENCE_MAKE(
                tile, servicing ? render_fused_tile_with(tracer, set_up.resources, view, *servicing, policy, epoch,
                                                         tiles[t], tile_timer)
                                : tracer.render_fused_tile(set_up.resources, view, *fused_gpu, epoch, tiles[t],
                                                           tile_timer));
            // The tile's planes die with this iteration, so beside the image planes only one
            // tile's planes are held here at a time.
            render_fused::add_fused_tile(out, tile, tiles[t]);
            // Each tile's work is read back before the next: stopping here
            // leaves nothing running on the device.
            if (interrupt_requested())
                return unexpected(interrupted_error("the fused render after " + std::to_string(t + 1) + " of " +
                                                    std::to_string(tiles.size()) + " tiles of view " +
                                                    std::to_string(outputs.size() + 1) + " of " +
                                                    std::to_string(views.size())));
            // The current view is pushed to `outputs` only after its last tile, hence the + 1:
            // during the first of three views the text reads "view 1 of 3".
            progress.report([&] {
                return "fused render: " + std::to_string(t + 1) + " of " + std::to_string(tiles.size()) +
                       " tiles of view " + std::to_string(outputs.size() + 1) + " of " + std::to_string(views.size());
            });
        }
        // Recording consumes the timer. If it recorded nothing, the passes are entered untimed
        // using out.frames, which is known only once a tile has been added.
        if (!std::move(timer).record_into_certificate()) render_fused::record_untimed_fused_passes(out.frames);
        // Needs every tile gathered, since a single tile may rightly hold no valid reservoir.
        QV_TRY(render_fused::check_fused_restir_chain(view, out));

        const auto [env_width, env_height] = std::pair{render_fused::kFusedSkyWidth, render_fused::kFusedSkyHeight};
        out.logical_primitives = view.scene->logical_primitives();
        out.page_count = view.scene->page_count();
        // Read from the state all views share, as it stands when this view's tiles are done.
        out.paging = fused_gpu->paging_stats();
        out.tlas_node_count = fused_gpu->top_level_nodes();
        // Each sky texel counts 16 bytes, so a 64 by 32 sky would add 32,768; the product is
        // widened to 64 bits first. Without a terrain the placeholder's bytes are what is counted.
        out.terrain_bytes = terrain->pyramid().gpu_bytes() + terrain->albedo_bytes() +
                            std::uint64_t{env_width} * env_height * 16;
        out.tiles = fused_tile_count(tiles.size());
        // The placeholder never reports half precision, whatever its pyramid holds.
        out.terrain_minmax_f16 = has_terrain && terrain->pyramid().half_precision();
        outputs.push_back(std::move(out));
    }

    // Released before the capture ends, so that its peaks cover them.
    terrain.reset();
    fused_gpu.reset();
    const foundation::memory::LedgerReport report = capture.finish();
    // These figures cover the whole process, whereas the report above covers what was booked to
    // this sequence's owner; the budget check needs both.
    const foundation::memory::MemoryMetrics metrics = foundation::memory::ResourceRegistry::global().get_metrics();
    // Seven values of one integer type are matched to FusedSequenceMemory by position, so a
    // swapped pair would still compile and only show as wrong figures. A budget error here
    // discards every finished image.
    QV_TRY(render_fused::finish_fused_sequence(
        outputs, {report.peak_host_visible_bytes, report.peak_device_local_bytes, report.peak_total_bytes,
                  metrics.host_visible_bytes, metrics.peak_host_visible_bytes, metrics.limit_bytes,
                  peak_at_start}));
    return outputs;
}

}  // namespace qv::trace::hybrid

#undef QV_FUSED_SEQUENCE_MAKE
