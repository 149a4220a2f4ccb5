#include "terrain/renderer/passes/forward/surface_deferred.hpp"

#include <variant>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/indirect_draws.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::uint32_t kSurfaceSampleBytes = 16 * kSurfaceSampleTargets;

Result<const gpu::BindGroupLayout*> samples_layout_locked(TerrainScene& scene) {
    SurfaceSamplesSlot& slot = scene.surface_samples;
    if (!slot.layout) {
        std::vector<WGPUBindGroupLayoutEntry> entries;
        for (std::uint32_t i = 0; i < kSurfaceSampleTargets; ++i)
            entries.push_back(gpu::texture_layout_entry(i, WGPUShaderStage_Fragment,
                                                        WGPUTextureSampleType_UnfilterableFloat,
                                                        WGPUTextureViewDimension_2D));
        QV_TRY_ASSIGN(made, gpu::create_bind_group_layout(scene.device(), "terrain.surface.samples.layout", entries));
        slot.layout = std::move(made);
    }
    return &*slot.layout;
}

// The samples at the frame's size: kept from the last frame of that size.
// Their contents are never cleared: the shading reads only the pixels the
// write pass drew in the same frame.
Result<const SurfaceSampleTargets*> samples_locked(TerrainScene& scene, std::uint32_t width, std::uint32_t height) {
    SurfaceSamplesSlot& slot = scene.surface_samples;
    if (slot.samples && slot.samples->width == width && slot.samples->height == height) return &*slot.samples;
    slot.samples.reset();
    QV_TRY_ASSIGN(layout, samples_layout_locked(scene));
    SurfaceSampleTargets made;
    made.width = width;
    made.height = height;
    std::vector<WGPUBindGroupEntry> entries;
    for (std::uint32_t i = 0; i < kSurfaceSampleTargets; ++i) {
        QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(
                                   scene.device(),
                                   gpu::texture_2d("terrain.surface.samples." + std::to_string(i), width, height,
                                                   kSurfaceSampleFormat,
                                                   WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment)));
        made.targets[i].texture = std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture));
        made.targets[i].view = made.targets[i].texture->create_view();
        entries.push_back(gpu::view_entry(i, made.targets[i].view));
    }
    QV_TRY_ASSIGN(group, gpu::create_bind_group(scene.device(), "terrain.surface.samples.bind_group", *layout, entries));
    made.group = std::move(group);
    slot.samples = std::move(made);
    return &*slot.samples;
}

// The geometry the frame draws, as the write program reads it: the clipmap
// (vertex buffers) or the mesh grid.
SurfaceGeometry frame_surface_geometry(const TerrainScene& scene) {
    return terrain_geometry_is_clipmap(scene) ? SurfaceGeometry::clipmap : SurfaceGeometry::mesh_grid;
}

std::map<TerrainProgramFeatures, gpu::RenderPipeline>& write_variants(PipelineCache& cache, SurfaceGeometry geometry) {
    return geometry == SurfaceGeometry::clipmap ? cache.surface_write_clipmap : cache.surface_write;
}

Result<const gpu::RenderPipeline*> surface_pipeline_locked(TerrainScene& scene, const TerrainProgramFeatures& features,
                                                           bool shade, SurfaceGeometry geometry) {
    auto& variants = shade ? scene.pipeline_cache.surface_shade : write_variants(scene.pipeline_cache, geometry);
    const TerrainProgramFeatures key = shade ? features : surface_write_program_features(features);
    if (auto found = variants.find(key); found != variants.end()) return &found->second;
    Result<gpu::RenderPipeline> made = [&]() -> Result<gpu::RenderPipeline> {
        if (!shade) return create_surface_write_pipeline(scene.device(), scene.group_layouts(), key, geometry);
        QV_TRY_ASSIGN(layout, samples_layout_locked(scene));
        return create_surface_shade_pipeline(scene.device(), scene.group_layouts(), *layout, scene.color_format(),
                                             features);
    }();
    QV_TRY(made);
    return &variants.emplace(key, std::move(*made)).first->second;
}

// A frame of new features needs the shading program, and the write program
// unless a frame of the same geometry, height source and counting made it.
// Each is a long compile on a software rasterizer: when both are needed the
// write program compiles on the side while the shading program compiles
// here.
const char* surface_pipeline_label(bool shade, SurfaceGeometry geometry) {
    if (shade) return "terrain.surface.shade.pipeline";
    return geometry == SurfaceGeometry::clipmap ? "terrain.surface.write.clipmap.pipeline"
                                                : "terrain.surface.write.pipeline";
}

// Programs foreseen wrongly go once their compile is over: dropping one
// still compiling would wait for it.
void release_wrong_foresights_locked(PipelineCache& cache) {
    cache.foreseen_surface.remove_if([](const PipelineCache::ForeseenProgram& foreseen) {
        return foreseen.wrong && !foreseen.compile.compiling();
    });
}

// The programs the frame's settings foresaw that it draws with: each taken
// once, waited for if still compiling, whatever its verdict (a failed
// compile is compiled again in place by the take, where its own error
// reaches the frame). The others stay until the frame is over
// (settle_foreseen_surface_programs).
Result<void> take_foreseen_surface_pipelines_locked(TerrainScene& scene, const TerrainProgramFeatures& features,
                                                    SurfaceGeometry geometry, bool with_shade = true) {
    PipelineCache& cache = scene.pipeline_cache;
    const TerrainProgramFeatures write_key = surface_write_program_features(features);
    for (auto it = cache.foreseen_surface.begin(); it != cache.foreseen_surface.end();) {
        const bool wanted = it->shade ? with_shade && it->key == features
                                      : it->geometry == geometry && it->key == write_key;
        if (!wanted) {
            ++it;
            continue;
        }
        const bool shade = it->shade;
        gpu::BackgroundRenderPipeline taken = std::move(it->compile);
        it = cache.foreseen_surface.erase(it);
        QV_TRY_ASSIGN(made, gpu::resources::shader_registry::take_render_pipeline_scoped(taken, surface_pipeline_label(shade, geometry)));
        auto& variants = shade ? cache.surface_shade : write_variants(cache, geometry);
        variants.emplace(shade ? features : write_key, std::move(made));
    }
    return {};
}

Result<void> compile_surface_pipelines_locked(TerrainScene& scene, const TerrainProgramFeatures& features,
                                              SurfaceGeometry geometry) {
    QV_TRY(take_foreseen_surface_pipelines_locked(scene, features, geometry));
    auto& writes = write_variants(scene.pipeline_cache, geometry);
    auto& shades = scene.pipeline_cache.surface_shade;
    const TerrainProgramFeatures write_key = surface_write_program_features(features);
    const bool need_write = !writes.contains(write_key), need_shade = !shades.contains(features);
    if (!need_write && !need_shade) return {};
    QV_TRY_ASSIGN(layout, samples_layout_locked(scene));
    const auto compile_shade = [&] {
        return create_surface_shade_pipeline(scene.device(), scene.group_layouts(), *layout, scene.color_format(),
                                             features);
    };
    if (!need_write) {
        Result<gpu::RenderPipeline> shade = compile_shade();
        QV_TRY(shade);
        shades.emplace(features, std::move(*shade));
        return {};
    }
    QV_TRY_ASSIGN(write_spec, surface_write_pipeline_spec(scene.device(), scene.group_layouts(), write_key, geometry));
    if (!need_shade) {
        QV_TRY_ASSIGN(write, gpu::resources::shader_registry::create_render_pipeline_scoped(scene.device(), write_spec));
        writes.emplace(write_key, std::move(write));
        return {};
    }
    gpu::BackgroundRenderPipeline aside = gpu::BackgroundRenderPipeline::start(scene.device(), std::move(write_spec));
    Result<gpu::RenderPipeline> shade = compile_shade();
    Result<gpu::RenderPipeline> write = gpu::resources::shader_registry::take_render_pipeline_scoped(
        aside, geometry == SurfaceGeometry::clipmap ? "terrain.surface.write.clipmap.pipeline"
                                                    : "terrain.surface.write.pipeline");
    QV_TRY(write);
    QV_TRY(shade);
    writes.emplace(write_key, std::move(*write));
    shades.emplace(features, std::move(*shade));
    return {};
}

}  // namespace

bool device_holds_surface_samples(const gpu::Device& device) {
    auto limits = gpu::device_limits(device);
    if (!limits) return false;
    return limits->max_bind_groups >= 8 && limits->max_color_attachments >= kSurfaceSampleTargets &&
           limits->max_color_attachment_bytes_per_sample >= kSurfaceSampleBytes;
}

bool start_foreseen_surface_programs(TerrainScene& scene, const TerrainProgramFeatures& features,
                                     SurfaceGeometry geometry) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    PipelineCache& cache = scene.pipeline_cache;
    release_wrong_foresights_locked(cache);
    // One foresight at a time: one whose frame is not over yet holds off the next.
    for (const PipelineCache::ForeseenProgram& foreseen : cache.foreseen_surface)
        if (!foreseen.wrong) return false;
    const TerrainProgramFeatures write_key = surface_write_program_features(features);
    const TerrainGroupLayouts layouts = scene.group_layouts();
    bool started = false;
    const auto foresee = [&](bool shade, const TerrainProgramFeatures& key, Result<gpu::RenderPipelineSpec> spec) {
        if (!spec) return;
        started = true;
        cache.foreseen_surface.push_back({.shade = shade,
                                          .geometry = geometry,
                                          .key = key,
                                          .compile = gpu::BackgroundRenderPipeline::start(scene.device(),
                                                                                          std::move(*spec))});
    };
    if (!write_variants(cache, geometry).contains(write_key))
        foresee(false, write_key, surface_write_pipeline_spec(scene.device(), layouts, write_key, geometry));
    if (!cache.surface_shade.contains(features)) {
        auto samples_layout = samples_layout_locked(scene);
        if (samples_layout)
            foresee(true, features,
                    surface_shade_pipeline_spec(scene.device(), layouts, **samples_layout, scene.color_format(),
                                                features));
    }
    return started;
}

void settle_foreseen_surface_programs(TerrainScene& scene) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    for (PipelineCache::ForeseenProgram& foreseen : scene.pipeline_cache.foreseen_surface) foreseen.wrong = true;
    release_wrong_foresights_locked(scene.pipeline_cache);
}

bool surface_write_program_made(TerrainScene& scene, const TerrainProgramFeatures& features,
                                SurfaceGeometry geometry) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    return write_variants(scene.pipeline_cache, geometry).contains(surface_write_program_features(features));
}

bool surface_shade_program_made(TerrainScene& scene, const TerrainProgramFeatures& features) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    return scene.pipeline_cache.surface_shade.contains(features);
}

Result<const gpu::RenderPipeline*> surface_write_program(TerrainScene& scene, const TerrainProgramFeatures& features,
                                                         SurfaceGeometry geometry) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    // The shading program is left compiling: only the write program is waited for.
    QV_TRY(take_foreseen_surface_pipelines_locked(scene, features, geometry, false));
    return surface_pipeline_locked(scene, features, false, geometry);
}

Result<const gpu::RenderPipeline*> surface_shade_program(TerrainScene& scene, const TerrainProgramFeatures& features) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    return surface_pipeline_locked(scene, features, true, SurfaceGeometry::clipmap);
}

SurfaceShadeProgram surface_shade_program_if_compiled(TerrainScene& scene, const TerrainProgramFeatures& features) {
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    PipelineCache& cache = scene.pipeline_cache;
    for (auto it = cache.foreseen_surface.begin(); it != cache.foreseen_surface.end(); ++it) {
        if (!it->shade || it->wrong || it->key != features) continue;
        if (it->compile.compiling()) return {SurfaceShadeProgram::State::compiling};
        gpu::BackgroundRenderPipeline taken = std::move(it->compile);
        cache.foreseen_surface.erase(it);
        Result<gpu::RenderPipeline> made =
            gpu::resources::shader_registry::take_render_pipeline_scoped(taken, surface_pipeline_label(true, SurfaceGeometry::clipmap));
        // A failed compile is compiled again by the frame, which reports it.
        if (!made) return {SurfaceShadeProgram::State::none};
        return {SurfaceShadeProgram::State::taken, &cache.surface_shade.emplace(features, std::move(*made)).first->second};
    }
    return {SurfaceShadeProgram::State::none};
}

Result<const gpu::BindGroup*> surface_samples_bind_group(TerrainScene& scene, std::uint32_t width, std::uint32_t height) {
    foundation::util::EngineLock samples_lock(scene.surface_samples.mutex);
    QV_TRY_ASSIGN(samples, samples_locked(scene, width, height));
    return &samples->group;
}

bool frame_shades_surface_deferred(const TerrainScene& scene, const RenderTargets& targets,
                                   const TerrainProgramFeatures& features) {
    if (!scene.surface_samples.enabled || !scene.geometry_provider) return false;
    if (const auto* grid = std::get_if<FallbackGeometry>(&*scene.geometry_provider)) {
        if (!grid->grid_indices) return false;
    } else if (!clipmap_draws_surface_samples(std::get<ClipmapGeometry>(*scene.geometry_provider))) {
        return false;
    }
    if (targets.sample_count != 1 || targets.msaa_color) return false;
    const std::uint64_t sample_bytes =
        std::uint64_t{targets.internal_width} * targets.internal_height * kSurfaceSampleBytes;
    if (sample_bytes > scene.surface_samples.budget_bytes.load()) return false;
    if (features.virtual_texture || features.layer_textures) return false;
    return device_holds_surface_samples(scene.device());
}

bool clipmap_draws_surface_samples(const ClipmapGeometry& clipmap) {
    return !clipmap.globe_frame && clipmap.vertex_buffer && clipmap.index_buffer && clipmap.fallback_instance;
}

Result<std::uint32_t> encode_surface_write_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                const RenderTargets& targets, const TerrainPassGroups& groups,
                                                const TerrainProgramFeatures& features, bool keep_depth,
                                                const TerrainDrawSource& source) {
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    if (const auto* grid = std::get_if<FallbackGeometry>(&*scene.geometry_provider); grid && !grid->grid_indices)
        return unexpected(Error::render("deferred terrain shading needs the mesh grid or a clipmap"));
    const SurfaceGeometry geometry = frame_surface_geometry(scene);
    // Lock order shared with the forward draw: pipelines, then lights.
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    // Both compiled before a pass opens: a refused variant leaves nothing
    // recorded.
    QV_TRY(compile_surface_pipelines_locked(scene, features, geometry));
    QV_TRY_ASSIGN(write, surface_pipeline_locked(scene, features, false, geometry));
    foundation::util::EngineLock samples_lock(scene.surface_samples.mutex);
    QV_TRY_ASSIGN(samples, samples_locked(scene, targets.internal_width, targets.internal_height));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
    std::vector<gpu::ColorAttachment> colours;
    for (const ViewedTexture& target : samples->targets)
        colours.push_back({.view = target.view, .load = WGPULoadOp_Load, .store = WGPUStoreOp_Store});
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.surface.write_pass",
                  .colors = colours,
                  .depth = gpu::DepthAttachment{.view = targets.depth.view,
                                                .depth_load = keep_depth ? WGPULoadOp_Load : WGPULoadOp_Clear,
                                                .depth_store = WGPUStoreOp_Store,
                                                .depth_clear = 1.0f}});
    gpu::resources::shader_registry::record_shader_use(surface_module_label(surface_write_program_features(features)));
    pass.set_pipeline(*write);
    set_terrain_pass_groups(pass, scene, groups);
    auto draws = draw_terrain_from_source(scene, pass, source);
    pass.end();
    return draws;
}

Result<void> encode_surface_shade_pass(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                       const RenderTargets& targets, const TerrainPassGroups& groups,
                                       const TerrainProgramFeatures& features, bool keep_color) {
    if (!scene.geometry_provider)
        return unexpected(Error::render("terrain geometry provider not prepared for this frame"));
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    QV_TRY(compile_surface_pipelines_locked(scene, features, frame_surface_geometry(scene)));
    QV_TRY_ASSIGN(shade, surface_pipeline_locked(scene, features, true, frame_surface_geometry(scene)));
    foundation::util::EngineLock samples_lock(scene.surface_samples.mutex);
    QV_TRY_ASSIGN(samples, samples_locked(scene, targets.internal_width, targets.internal_height));
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, {.label = "terrain.surface.shade_pass",
                  .colors = {terrain_beauty_attachment(targets, keep_color)},
                  .depth = gpu::DepthAttachment{.view = targets.depth.view,
                                                .depth_load = WGPULoadOp_Load,
                                                .depth_store = WGPUStoreOp_Store}});
    gpu::resources::shader_registry::record_shader_use(surface_module_label(features));
    pass.set_pipeline(*shade);
    set_terrain_pass_groups(pass, scene, groups);
    pass.set_bind_group(7, samples->group);
    pass.draw(3, 1);
    pass.end();
    return {};
}

}  // namespace qv::terrain::renderer
