/*
 * Builds the GPU state of a terrain scene, keeps it current as the camera, heights and families
 * change, and reports its estimated memory and enabled passes. create() runs the checks, then
 * makes the targets, pipeline, mesh, buffers and bind groups in dependency order, and hands out a
 * scene only when all of them succeeded. Later calls rewrite the globals buffer or swap the height
 * group that create() set up. Families live in one list kept sorted by draw order, which camera
 * changes and the statistics walk.
 */
#include "scene/raster/gpu/scene.hpp"

#include <algorithm>

#include "render/colormap/builtin.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/offscreen_limits.hpp"
#include "scene/raster/gpu/height_upload.hpp"
#include "scene/raster/gpu/placeholders.hpp"
#include "scene/raster/scene_grid.hpp"

namespace qv::scene {

namespace {

// CopyDst is needed because the globals buffer is rewritten through the queue after creation, in
// upload_globals() and set_camera_look_at().
constexpr WGPUBufferUsage kUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// One tile covering the whole height texture.
constexpr std::array<float, 4> kTileRemap{1.0f, 1.0f, 0.0f, 0.0f};
constexpr std::array<std::uint32_t, 4> kTileSlot{0, 0, 0, 0};
// Uploaded as the 16 bytes it occupies in memory, so the order and width of the fields are part of
// the shader's uniform layout.
struct MosaicParams {
    float inv_tiles_x = 1.0f;
    float inv_tiles_y = 1.0f;
    std::uint32_t tiles_x = 1;
    std::uint32_t tiles_y = 1;
};

// Goes through the tracked allocator, so the scene's owner has to be active at the call for the
// buffer to be booked to the scene.
Result<gpu::resources::TrackedBuffer> uniform_buffer(const gpu::Device& device, const char* label,
                                                std::span<const std::uint8_t> contents) {
    return gpu::resources::tracked_create_buffer_init(device, {label, contents, kUniformUsage});
}

}  // namespace

// Both sets are function statics, so the returned reference stays valid after the call and can be
// held for a whole frame.
const FrameLabels& frame_labels(FrameKind kind) noexcept {
    static const FrameLabels png{"scene.render_png",  "scene-encoder",     "scene-rp",
                                 "scene-rp-forward",  "scene-rp-overlays", "scene-readback"};
    static const FrameLabels rgba{"scene.render_rgba",      "scene-encoder-rgba",     "scene-rp-rgba",
                                  "scene-rp-rgba-forward",  "scene-rp-rgba-overlays", "scene-readback-rgba"};
    return kind == FrameKind::Png ? png : rgba;
}

Scene::~Scene() = default;

Result<void> Scene::check_frame_size(std::uint32_t width, std::uint32_t height) {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto limits = gpu::device_limits((*ctx)->device());
    if (!limits) return unexpected(limits.error());
    QV_TRY(gpu::resources::check_target_sides(width, height, *limits));
    // The frame kind is not known yet; the Png label serves for both, since the kinds differ in
    // labels and not in size.
    return gpu::resources::check_readback_budget(frame_labels(FrameKind::Png).readback, width, height);
}

Result<void> Scene::check_request(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> grid,
                                  std::string_view colormap_name) {
    if (width == 0 || height == 0) {
        return unexpected(Error::invalid_argument("width and height must be at least 1"));
    }
    // The limit is applied to the effective grid, so an absent or very small request is judged by
    // the value it is replaced with.
    if (effective_grid(grid) > kMaxGrid) {
        return unexpected(Error::invalid_argument("grid too large: at most " + std::to_string(kMaxGrid)));
    }
    // Only the success of the lookup matters here; create() repeats it to get the value.
    auto kind = render::colormap::map_name_to_type(colormap_name);
    if (!kind) return unexpected(kind.error());
    return {};
}

Result<std::unique_ptr<Scene>> Scene::create(std::uint32_t width, std::uint32_t height,
                                             std::optional<std::uint32_t> grid_request,
                                             std::string_view colormap_name) {
    // Every refusal comes before the first GPU object and before the host
    // builds the mesh: a size or name that cannot work costs nothing.
    QV_TRY(check_request(width, height, grid_request, colormap_name));
    // Runs second because it needs the GPU context: a bad argument is thus reported as such even
    // where no context can be had.
    QV_TRY(check_frame_size(width, height));
    const std::uint32_t grid = effective_grid(grid_request);
    auto kind = render::colormap::map_name_to_type(colormap_name);
    if (!kind) return unexpected(kind.error());
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    const gpu::Queue& queue = (*ctx)->queue();
    auto limits = gpu::device_limits(device);
    if (!limits) return unexpected(limits.error());
    // Works from byte counts computed from the grid number alone, which is why it can run before
    // the mesh exists.
    QV_TRY(gpu::resources::check_mesh_buffers(grid, scene_grid_vertex_bytes(grid), scene_grid_index_bytes(grid), *limits));

    // The constructor is private, so make_unique cannot reach it. From here an early return
    // destroys the partly built scene with whatever it already holds. The guard below is declared
    // after `s`, so on such a return it ends before the owner it activated is destroyed.
    std::unique_ptr<Scene> s(new Scene());
    // Everything made below is booked to the scene's own owner.
    const auto owner_guard = s->owner_.activate();
    s->width_ = width;
    s->height_ = height;
    s->grid_ = grid;

    auto color = create_color_texture(device, width, height);
    if (!color) return unexpected(color.error());
    s->color_ = std::move(*color);
    auto normal = create_normal_texture(device, width, height);
    if (!normal) return unexpected(normal.error());
    s->normal_ = std::move(*normal);

    auto adapter = gpu::adapter_info((*ctx)->adapter);
    if (!adapter) return unexpected(adapter.error());
    // One sample, in step with the initial sample_count_ and with the pipeline made below.
    auto depth = create_depth_target(device, adapter->backend, width, height, 1);
    if (!depth) return unexpected(depth.error());
    s->depth_ = std::move(*depth);

    // Filtering 32-bit float textures is an optional WebGPU feature. The terrain pipeline and the
    // overlay both bind the height view, so both are given the same answer.
    const bool filterable = (*ctx)->device_context.has_feature(WGPUFeatureName_Float32Filterable);
    // Formats and sample count must equal those of the pass attachments, or WebGPU rejects the
    // pipeline in that pass.
    auto pipeline = scene::terrain_pipeline::TerrainPipeline::create(device, {kColorFormat, 1, kDepthFormat}, filterable);
    if (!pipeline) return unexpected(pipeline.error());
    s->terrain_ = std::move(*pipeline);

    // Ambient occlusion's resources are part of every scene; whatever stops
    // them stops the scene.
    auto ssao = SsaoFamily::create(device, queue, width, height);
    if (!ssao) return unexpected(Error::render("ambient occlusion could not be set up: " + ssao.error().message()));
    // The plain pointer is taken before the move; moving a unique_ptr leaves the object where it
    // is, so it stays valid while the family is in the list. The list owns the family, and
    // remove_family() relies on this pointer to refuse its removal.
    s->ssao_ = ssao->get();
    s->install_family(std::move(*ssao));

    // The host mesh lives only until create() returns, so the index count the draw needs is kept
    // separately.
    const SceneGrid mesh = build_scene_grid(grid);
    s->index_count_ = static_cast<std::uint32_t>(mesh.indices.size());
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device, {"scene-xyuv-vbuf", gpu::bytes_of(std::span<const float>(mesh.vertices)), WGPUBufferUsage_Vertex});
    if (!vertices) return unexpected(vertices.error());
    s->vertex_buffer_ = std::move(*vertices);
    auto indices = gpu::resources::tracked_create_buffer_init(
        device,
        {"scene-xyuv-ibuf", gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)), WGPUBufferUsage_Index});
    if (!indices) return unexpected(indices.error());
    s->index_buffer_ = std::move(*indices);

    s->camera_ = SceneCamera::initial(width, height);
    // The block is kept as well as uploaded, so last_globals() can report the buffer's contents
    // without a GPU readback.
    s->last_globals_ = s->camera_.globals(s->params_);
    auto ubo = uniform_buffer(device, "scene-ubo", gpu::bytes_of(s->last_globals_));
    if (!ubo) return unexpected(ubo.error());
    s->globals_buffer_ = std::move(*ubo);

    auto lut = render::colormap::ColormapLUT::new_named(device, queue, *kind);
    if (!lut) return unexpected(lut.error());
    s->lut_ = std::move(*lut);

    // The height group needs a texture and a sampler before any heights are given. This
    // placeholder fills it until set_height_from_r32f() replaces both.
    auto height_binding = create_dummy_height_texture(device, queue);
    if (!height_binding) return unexpected(height_binding.error());
    s->height_view_ = height_binding->view;
    s->height_sampler_ = height_binding->sampler;

    const scene::terrain_pipeline::TerrainPipeline& tp = s->terrain_;
    // Each group refers to buffers and views made above, so this part cannot move ahead of them.
    auto bg_globals = tp.make_bg_globals(device, s->globals_buffer_->buffer());
    if (!bg_globals) return unexpected(bg_globals.error());
    auto bg_height = tp.make_bg_height(device, s->height_view_, s->height_sampler_);
    if (!bg_height) return unexpected(bg_height.error());
    auto bg_lut = tp.make_bg_lut(device, s->lut_->view, s->lut_->sampler);
    if (!bg_lut) return unexpected(bg_lut.error());

    auto tile = uniform_buffer(device, "scene.tile_ubo", gpu::bytes_of(kTileRemap));
    if (!tile) return unexpected(tile.error());
    s->tile_buffer_ = std::move(*tile);
    auto tile_slot = uniform_buffer(device, "scene.tile_slot_ubo", gpu::bytes_of(kTileSlot));
    if (!tile_slot) return unexpected(tile_slot.error());
    s->tile_slot_buffer_ = std::move(*tile_slot);
    const MosaicParams mosaic{};
    auto mosaic_buffer = uniform_buffer(device, "scene.mosaic_params_ubo", gpu::bytes_of(mosaic));
    if (!mosaic_buffer) return unexpected(mosaic_buffer.error());
    s->mosaic_params_buffer_ = std::move(*mosaic_buffer);
    auto bg_tile = tp.make_bg_tile(device, s->tile_buffer_->buffer(), nullptr, s->tile_slot_buffer_->buffer(),
                                   s->mosaic_params_buffer_->buffer());
    if (!bg_tile) return unexpected(bg_tile.error());

    s->bindings_ = {*bg_globals, *bg_height, *bg_lut, *bg_tile, {}, {}};
    // WebGPU refuses a draw while a group of the pipeline's layout is unset, so the full program's
    // two extra groups get placeholders here. Otherwise both stay empty.
    if (tp.full_shader()) {
        auto clouds = create_dummy_cloud_shadow_bind_group(tp, device, queue);
        if (!clouds) return unexpected(clouds.error());
        s->bindings_.cloud_shadows = *clouds;
        auto reflection = create_reflection_off_bind_group(tp, device);
        if (!reflection) return unexpected(reflection.error());
        s->bindings_.reflection = *reflection;
    }

    // The overlay compositor exists from the start and draws nothing until
    // an overlay, the altitude ramp or contours are switched on.
    auto overlay = render::overlay::OverlayRenderer::create(device, kColorFormat, filterable);
    if (!overlay) return unexpected(overlay.error());
    s->overlay_ = std::move(*overlay);
    // No overlay image yet, but the height view is bound from the start. The uniform write that
    // follows is among the uploads the empty submission below carries.
    auto rebound = s->overlay_->recreate_bind_group(device, nullptr, &s->height_view_);
    if (!rebound) return unexpected(rebound.error());
    s->overlay_->write_uniforms(queue);

    // The uploads above wait in the queue for the next submission, and hold
    // on to their staging memory and to every object they write meanwhile:
    // a scene dropped before it renders would otherwise stay alive until the
    // process submits again. An empty submission carries them now.
    gpu::submit(queue, {});

    // Comes last because the estimate reads the depth target and the ambient occlusion size, which
    // have to be set by now. It records the first peak.
    s->note_memory();
    return s;
}

// Derived from the current members at each call, so a pipeline built from an earlier result no
// longer fits once the sample count or depth target has changed.
MainPassFormat Scene::main_pass_format() const noexcept {
    MainPassFormat format;
    format.sample_count = sample_count_;
    if (depth_) format.depth = kDepthFormat;
    return format;
}

// Changes made through globals_params() reach the GPU only when the block is written again, here
// or by the next accepted camera. Without an existing context the host copy is still refreshed and
// the buffer write is skipped. Families are not told, unlike in set_camera_look_at().
void Scene::upload_globals() {
    last_globals_ = camera_.globals(params_);
    if (const auto* ctx = gpu::context::existing_ctx()) {
        gpu::write_value(ctx->queue(), globals_buffer_->buffer(), last_globals_);
    }
}

Result<void> Scene::set_camera_look_at(const CameraRequest& request) {
    // Saved because place() can move the render origin even when it then refuses the camera.
    const foundation::math::DVec3 origin = camera_.render_origin();
    auto placed = camera_.place(request, width_, height_);
    if (!placed) {
        // Families hear of a moved origin although the camera was refused. If one of them fails,
        // its error is returned in place of the camera's.
        if (camera_.render_origin() != origin) {
            for (auto& family : families_) QV_TRY(family->camera_changed(*this));
        }
        // A refused camera is the caller's argument, not a rendering failure.
        return unexpected(Error::invalid_argument(placed.error().message()));
    }
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    last_globals_ = camera_.globals(params_);
    gpu::write_value((*ctx)->queue(), globals_buffer_->buffer(), last_globals_);
    // Families are told after last_globals_ and the buffer write are done, so one that reads
    // last_globals() sees the new camera. The first failure ends the loop.
    for (auto& family : families_) QV_TRY(family->camera_changed(*this));
    return {};
}

Result<void> Scene::set_height_from_r32f(std::span<const float> heights, std::uint32_t rows, std::uint32_t cols) {
    // Books the new height texture to this scene, as in create().
    const auto owner_guard = owner_.activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    // The texture and its group are made into locals first, so if either fails the terrain keeps
    // its previous heights.
    auto binding = upload_height_r32f(device, (*ctx)->queue(), heights, rows, cols);
    if (!binding) return unexpected(binding.error());
    auto group = terrain_.make_bg_height(device, binding->view, binding->sampler);
    if (!group) return unexpected(group.error());
    height_view_ = binding->view;
    height_sampler_ = binding->sampler;
    bindings_.height = *group;
    // The overlay's altitude ramp and contours read the same heights.
    auto rebound = overlay_->recreate_bind_group(device, nullptr, &height_view_);
    if (!rebound) return unexpected(rebound.error());
    overlay_->write_uniforms((*ctx)->queue());
    return {};
}

// An estimate from sizes, not a sum of allocations. The height texture is not among the inputs, so
// loading heights leaves the figure unchanged. ssao_ is null until create() sets it, hence the
// test.
std::uint64_t Scene::memory_bytes() const noexcept {
    MemoryInputs in;
    in.width = width_;
    in.height = height_;
    in.sample_count = sample_count_;
    in.depth_target = depth_.has_value();
    in.grid = grid_;
    if (ssao_ != nullptr) {
        in.ao_width = ssao_->width();
        in.ao_height = ssao_->height();
    }
    return memory_estimate_bytes(in);
}

// The peak only rises, so a later drop in the estimate does not lower it.
void Scene::note_memory() noexcept { peak_memory_bytes_ = std::max(peak_memory_bytes_, memory_bytes()); }

SceneStats Scene::stats() const {
    SceneStats stats;
    const std::uint64_t now = memory_bytes();
    stats.gpu_memory_mb = bytes_to_mib(now);
    // stats() is const and cannot raise the stored peak, so it takes the larger value here; the
    // reported peak is then never below the current figure.
    stats.gpu_memory_peak_mb = bytes_to_mib(std::max(peak_memory_bytes_, now));
    // A fraction and not a percentage: 128 MiB of the default 512 gives 0.25.
    stats.gpu_utilization = stats.gpu_memory_mb / stats.gpu_memory_budget_mb;
    // No frame time is measured: the statistic stays 0.0 (timings are the
    // certificate's, per pass).
    stats.frame_time_ms = 0.0;
    std::vector<std::string> others;
    // One flag per place in kStatsOrder, so known passes are listed in that fixed order whatever
    // the order of families_. Place 0 is the terrain's. With the terrain on and families at places
    // 3 and 1, the list comes out as places 0, 1, 3.
    std::vector<bool> on(std::size(kStatsOrder), false);
    on[0] = terrain_enabled_;
    for (const auto& family : families_) {
        if (!family->enabled() || family->stats_name().empty()) continue;
        const auto* known = std::find(std::begin(kStatsOrder), std::end(kStatsOrder), family->stats_name());
        if (known != std::end(kStatsOrder)) {
            on[static_cast<std::size_t>(known - std::begin(kStatsOrder))] = true;
        } else {
            // Names that kStatsOrder lacks are appended after the known ones, in the families'
            // draw order.
            others.emplace_back(family->stats_name());
        }
    }
    for (std::size_t i = 0; i < on.size(); ++i) {
        if (on[i]) stats.passes_enabled.emplace_back(kStatsOrder[i]);
    }
    stats.passes_enabled.insert(stats.passes_enabled.end(), others.begin(), others.end());
    return stats;
}

// `family` must not be null, as it is dereferenced at once. The type is the object's dynamic one,
// and the type_info outlives the move into the list.
void Scene::install_family(std::unique_ptr<SceneFamily> family) {
    const std::type_info& type = typeid(*family);
    remove_family(type);
    const int order = family->draw_order();
    // Stops at the first family with a strictly greater order, so equal orders keep their order of
    // installation: a new 20 joining 10, 20, 30 lands just before the 30.
    auto at = std::find_if(families_.begin(), families_.end(),
                           [order](const auto& f) { return f->draw_order() > order; });
    families_.insert(at, std::move(family));
}

void Scene::remove_family(const std::type_info& type) {
    // Ambient occlusion belongs to the scene's core.
    if (ssao_ != nullptr && type == typeid(*ssao_)) return;
    // Matches the exact type, whereas find_family() also accepts derived ones. Pointers obtained
    // from find_family() dangle once their family is erased here; a type that is not installed
    // changes nothing.
    std::erase_if(families_, [&type](const auto& f) { return typeid(*f) == type; });
}

}  // namespace qv::scene
