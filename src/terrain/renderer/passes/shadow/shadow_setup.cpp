#include "terrain/renderer/passes/shadow/shadow_setup.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "foundation/util/le_bytes.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "render/shadows/gpu/csm_renderer.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::renderer {

namespace {

std::string split_list_text(const std::vector<float>& splits) {
    std::string text = "[";
    for (std::size_t i = 0; i < splits.size(); ++i) {
        if (i) text += ", ";
        text += foundation::util::plain_number(splits[i]);
    }
    return text + "]";
}

void store_matrix(foundation::math::Mat4& out, const render::shadows::Mat4& m) { out = m; }

}  // namespace

const ClipmapGeometry* terrain_shadow_clipmap(const TerrainScene& scene) noexcept {
    if (!scene.geometry_provider) return nullptr;
    return std::get_if<ClipmapGeometry>(&*scene.geometry_provider);
}

void append_shadow_caster_identity(std::vector<std::uint8_t>& identity, const TerrainScene& scene) {
    const ClipmapGeometry* clipmap = terrain_shadow_clipmap(scene);
    if (!clipmap) return;
    const auto u32 = [&](std::uint32_t v) { foundation::util::append_le(identity, v); };
    const auto f32 = [&](float v) { u32(std::bit_cast<std::uint32_t>(v)); };
    const ClipmapGeometryKey& key = clipmap->key;
    const std::string_view marker = "clipmap casters";
    identity.insert(identity.end(), marker.begin(), marker.end());
    u32(key.config.ring_count);
    u32(key.config.ring_resolution);
    u32(key.config.center_resolution);
    f32(key.config.skirt_depth);
    f32(key.config.morph_range);
    f32(key.render_center[0]);
    f32(key.render_center[1]);
    u32(static_cast<std::uint32_t>(key.ring_readiness.size()));
    identity.insert(identity.end(), key.ring_readiness.begin(), key.ring_readiness.end());
    u32(static_cast<std::uint32_t>(key.ring_morph_weights.size()));
    for (const auto& [ring, weight] : key.ring_morph_weights) {
        u32(ring);
        f32(weight);
    }
    identity.push_back(key.globe_anchor ? 1 : 0);
    if (key.globe_anchor)
        for (const auto& point : {key.globe_anchor->first, key.globe_anchor->second})
            for (const double v : point) {
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
                u32(static_cast<std::uint32_t>(bits));
                u32(static_cast<std::uint32_t>(bits >> 32));
            }
}

Result<void> ensure_terrain_shadow_atlas(TerrainScene& scene, TerrainShadowState& state,
                                         const terrain::params::ShadowSettingsNative& settings) {
    const bool moments = terrain_technique_needs_moments(settings.technique);
    QV_TRY(render::shadows::validate_shadow_device_limits(scene.device(), settings.resolution, settings.cascades));
    QV_TRY(check_terrain_shadow_budget(settings.resolution, settings.cascades, moments));
    if (scene.shadow.csm && scene.shadow.csm->shadow_map_size() == settings.resolution &&
        scene.shadow.csm->cascade_count() == settings.cascades && (scene.shadow.csm->moment_maps() != nullptr) == moments)
        return {};

    render::shadows::CsmConfig config = state.config ? *state.config : (scene.shadow.csm ? scene.shadow.csm->config() : render::shadows::CsmConfig{});
    config.cascade_count = settings.cascades;
    config.shadow_map_size = settings.resolution;
    config.enable_evsm = moments;
    // The renderer refuses an explicit list too short for the new count; the
    // shadow pass writes a fresh list before it is read, so an old one that
    // no longer fits is simply dropped.
    if (config.cascade_splits.size() < static_cast<std::size_t>(settings.cascades) + 1) config.cascade_splits.clear();
    QV_TRY_ASSIGN(renderer, render::shadows::CsmRenderer::create(scene.device(), config));
    scene.shadow.drawn_caster_inputs.reset();
    // A depth restored for the old maps is never written to the new ones:
    // let it go with them rather than hold both until shadows come back.
    scene.shadow.deferred_depth.reset();
    state.moment_pass.reset();
    state.blur_pass.reset();
    scene.shadow.csm.reset();
    scene.shadow.csm.emplace(std::move(renderer));
    state.config = std::move(config);
    return {};
}

namespace {

// The moment passes follow the technique: made for a moment technique,
// dropped for any other.
Result<void> follow_technique_with_moment_passes(const gpu::Device& device, TerrainShadowState& state,
                                                 render::shadows::ShadowTechnique technique) {
    if (render::shadows::is_moment_technique(technique)) {
        if (!state.moment_pass) {
            QV_TRY_ASSIGN(pass, render::shadows::MomentGenerationPass::create(device));
            state.moment_pass.emplace(std::move(pass));
            foundation::util::log::record(foundation::util::log::Level::Info, kTerrainShadowLogTarget, [&] {
                return "Created moment generation pass for technique: " +
                       std::string(render::shadows::technique_name(technique));
            });
        }
        if (!state.blur_pass) {
            QV_TRY_ASSIGN(blur, render::shadows::ShadowBlurPass::create(device));
            state.blur_pass.emplace(std::move(blur));
        }
    } else {
        state.blur_pass.reset();
        if (state.moment_pass) {
            state.moment_pass.reset();
            foundation::util::log::record(foundation::util::log::Level::Info, kTerrainShadowLogTarget, [] { return std::string("Removed moment generation pass"); });
        }
    }

    return {};
}

// What the frame asked for, as two info lines.
void log_shadow_request(const terrain::params::ShadowSettingsNative& settings, const TerrainShadowState& state,
                        render::shadows::ShadowTechnique technique, const std::vector<float>& splits) {
    foundation::util::log::record(foundation::util::log::Level::Info, kTerrainShadowLogTarget, [&] {
        return "Shadow CLI params: enabled=" + std::string(settings.enabled ? "true" : "false") +
               ", technique=" + settings.technique + " (id=" + std::to_string(static_cast<std::uint32_t>(technique)) +
               "), cascades=" + std::to_string(settings.cascades) + ", resolution=" +
               std::to_string(settings.resolution) + ", max_dist=" + foundation::util::fixed_number(settings.max_distance, 0) +
               ", pcss_radius=" + foundation::util::fixed_number(state.pcss_light_radius, 4);
    });
    foundation::util::log::record(foundation::util::log::Level::Info, kTerrainShadowLogTarget, [&] {
        return "Shadow bias: depth=" + foundation::util::fixed_number(settings.depth_bias, 6) +
               ", slope=" + foundation::util::fixed_number(settings.slope_scale_bias, 6) +
               ", normal=" + foundation::util::fixed_number(settings.normal_bias, 6) +
               ", softness=" + foundation::util::fixed_number(settings.softness, 4) + ", splits=" + split_list_text(splits);
    });

}

// The light frame into the CSM block: one orthographic fit shared by every
// cascade, each cascade with its split distances.
void store_light_block(render::shadows::CsmRenderer& csm, const render::shadows::CsmConfig& config, const TerrainLightFit& fit,
                       const render::shadows::Vec3& light, const terrain::params::ShadowSettingsNative& settings,
                       const std::vector<float>& splits) {
    const render::shadows::Mat4 light_view_proj = fit.projection * fit.view;
    const std::uint32_t cascades = settings.cascades;
    csm.uniforms.light_direction = {-light.x, -light.y, -light.z, 0.0f};
    store_matrix(csm.uniforms.light_view, fit.view);
    csm.uniforms.cascade_count = cascades;
    csm.uniforms.depth_bias = settings.depth_bias;
    csm.uniforms.slope_bias = settings.slope_scale_bias;
    csm.uniforms.shadow_map_size = static_cast<float>(settings.resolution);
    csm.uniforms.debug_mode = config.debug_mode;
    csm.uniforms.peter_panning_offset = settings.normal_bias;
    for (std::uint32_t i = 0; i < cascades && i < csm.uniforms.cascades.size(); ++i) {
        render::shadows::CsmCascadeData& cascade = csm.uniforms.cascades[i];
        store_matrix(cascade.light_projection, fit.projection);
        store_matrix(cascade.light_view_proj, light_view_proj);
        cascade.near_distance = splits[i];
        cascade.far_distance = splits[i + 1];
        cascade.texel_size = (fit.right - fit.left) / static_cast<float>(settings.resolution);
        cascade._padding = 0.0f;
    }
}

// The cascade depth passes. Every cascade shares one orthographic fit of the
// whole terrain (store_light_block) and so one caster uniform block: their
// depths are the same, so the casters are drawn into the first layer once
// and that layer is copied into the others (the grid is about six million
// vertices a draw).
Result<void> draw_shadow_cascades(TerrainScene& scene, const gpu::CommandEncoder& encoder, render::shadows::CsmRenderer& csm,
                                  const ShadowPassUniforms& pass_uniforms, std::uint32_t cascades,
                                  const gpu::TextureView& heights, const gpu::TextureView& height_curve,
                                  const HeightPagingBinding* height_pages) {
    const gpu::Device& device = scene.device();
    const ClipmapGeometry* clipmap = terrain_shadow_clipmap(scene);
    QV_TRY_ASSIGN(pipeline, clipmap ? clipmap_shadow_depth_pipeline(scene) : grid_shadow_depth_pipeline(scene));
    const BoundHeightPages pages = bound_height_pages(scene, height_pages, heights);
    if (cascades == 0) return {};
    std::optional<gpu::resources::TrackedBuffer>& grid_indices = scene.shadow.grid_indices;
    if (!clipmap && !grid_indices) {
        const std::vector<std::uint32_t> indices = shadow_grid_indices(kShadowGridResolution);
        QV_TRY_ASSIGN(made, gpu::resources::tracked_create_buffer_init(
                                device, {"terrain.shadow.grid_indices", gpu::bytes_of(std::span<const std::uint32_t>(indices)),
                                         WGPUBufferUsage_Index}));
        grid_indices.emplace(std::move(made));
    }
    {
        const std::string prefix = "terrain.shadow.cascade_0";
        QV_TRY_ASSIGN(uniforms, gpu::resources::tracked_create_buffer_init(
                                    device, {prefix + ".uniforms", gpu::bytes_of(pass_uniforms), WGPUBufferUsage_Uniform}));
        QV_TRY_ASSIGN(group, gpu::create_bind_group(device, prefix + ".bind_group", scene.shadow.depth_layout,
                                                    {gpu::buffer_entry(0, uniforms.buffer()), gpu::view_entry(1, heights),
                                                     gpu::sampler_entry(2, scene.nearest_sampler),
                                                     gpu::view_entry(3, height_curve),
                                                     gpu::buffer_entry(4, *pages.page_table),
                                                     gpu::view_entry(5, *pages.atlas),
                                                     gpu::view_entry(6, *pages.coverage)}));
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = prefix + ".pass",
                      .depth = gpu::DepthAttachment{.view = csm.cascade_views().at(0), .depth_clear = 1.0f}});
        gpu::resources::shader_registry::record_shader_use("terrain.shadow_depth.shader");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        if (clipmap) {
            draw_clipmap_base_mesh(*clipmap, pass);
        } else {
            pass.set_index_buffer(grid_indices->buffer(), WGPUIndexFormat_Uint32);
            pass.draw_indexed(kShadowGridVertices, 1);
        }
        pass.end();
    }
    const std::uint32_t size = csm.shadow_map_size();
    for (std::uint32_t i = 1; i < cascades; ++i)
        gpu::copy_texture_to_texture(encoder, gpu::TextureRegion{.texture = csm.shadow_maps()->texture(), .z = 0},
                                     gpu::TextureRegion{.texture = csm.shadow_maps()->texture(), .z = i},
                                     gpu::Extent3D{size, size, 1});
    return {};
}

}  // namespace

Result<TerrainShadowGroup> create_terrain_shadow_group(const TerrainScene& scene, const render::shadows::CsmRenderer& csm,
                                                       const gpu::Buffer& storage) {
    const gpu::Device& device = scene.device();
    QV_TRY_ASSIGN(shadow_view, csm.shadow_maps()->create_view(gpu::TextureViewSpec{
                                   .label = "csm_full_shadow_view",
                                   .format = WGPUTextureFormat_Depth32Float,
                                   .dimension = WGPUTextureViewDimension_2DArray,
                                   .mip_count = 1,
                                   .base_layer = 0,
                                   .layer_count = csm.cascade_count(),
                                   .aspect = WGPUTextureAspect_DepthOnly}));
    gpu::TextureView moment_view;
    if (const gpu::resources::TrackedTexture* moment_maps = csm.moment_maps()) {
        QV_TRY_ASSIGN(view, moment_maps->create_view(gpu::TextureViewSpec{
                                .label = "csm_moment_texture_view",
                                .format = WGPUTextureFormat_RGBA16Float,
                                .dimension = WGPUTextureViewDimension_2DArray,
                                .base_layer = 0,
                                .layer_count = csm.cascade_count()}));
        moment_view = std::move(view);
    } else {
        moment_view = scene.shadow.noop->moments_view;
    }
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.shadow.main_bind_group", scene.shadow_layout,
                                                {gpu::buffer_entry(0, storage), gpu::view_entry(1, shadow_view),
                                                 gpu::sampler_entry(2, csm.shadow_sampler()),
                                                 gpu::view_entry(3, moment_view),
                                                 gpu::sampler_entry(4, scene.shadow.noop->moment_sampler)}));
    return TerrainShadowGroup{std::move(group), std::move(shadow_view), std::move(moment_view)};
}

namespace {

// The storage copy the terrain shader reads, the depth and moment views and
// the forward pass's shadow group, into the set-up.
Result<void> make_shadow_group(TerrainScene& scene, render::shadows::CsmRenderer& csm, const TerrainShadowState& state,
                               ShadowSetup& setup) {
    const gpu::Device& device = scene.device();
    // 13. The storage copy the terrain shader reads.
    const render::shadows::CsmUniforms storage = terrain_csm_storage_copy(csm.uniforms, state.technique);
    setup.csm_block = storage;
    QV_TRY_ASSIGN(storage_buffer, gpu::resources::tracked_create_buffer_init(
                                      device, {"terrain.shadow.csm_uniforms", gpu::bytes_of(storage),
                                               WGPUBufferUsage_Storage}));
    setup.csm_storage = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(storage_buffer));

    // 14 and 15. Views and the forward pass's shadow group.
    QV_TRY_ASSIGN(group, create_terrain_shadow_group(scene, csm, setup.csm_storage->buffer()));
    setup.bind_group = std::move(group.bind_group);
    setup.shadow_view = std::move(group.shadow_view);
    setup.moment_view = std::move(group.moment_view);

    return {};
}

// Moments and their blur, for the moment techniques.
Result<void> run_moment_passes(TerrainScene& scene, TerrainShadowState& state, render::shadows::CsmRenderer& csm,
                               const gpu::CommandEncoder& encoder) {
    const gpu::Device& device = scene.device();
    const gpu::Queue& queue = scene.queue();
    // 16. Moments and their blur.
    if (state.moment_pass && csm.moment_maps()) {
        const std::uint32_t size = csm.shadow_map_size();
        const std::uint32_t layers = csm.cascade_count();
        QV_TRY(state.moment_pass->prepare_textures_checked(device, *csm.shadow_maps(), *csm.moment_maps()));
        QV_TRY(state.moment_pass->execute_checked(queue, encoder, state.technique, layers, size,
                                                  csm.uniforms.evsm_positive_exp, csm.uniforms.evsm_negative_exp));
        if (state.blur_pass)
            QV_TRY(state.blur_pass->execute(device, queue, encoder, *csm.moment_maps(), layers, size, state.technique,
                                            csm.uniforms.evsm_positive_exp));
        foundation::util::log::record(foundation::util::log::Level::Debug, kTerrainShadowLogTarget, [&] {
            return "Executed moment generation pass for technique " +
                   std::to_string(static_cast<std::uint32_t>(state.technique)) + " with " + std::to_string(layers) +
                   " cascades";
        });
    }
    return {};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> shadow_caster_inputs(const TerrainScene& scene,
                                                              const ShadowPassUniforms& pass_uniforms,
                                                              std::uint32_t cascades,
                                                              const terrain::params::CoreSettings& core,
                                                              std::optional<std::uint64_t> heights_identity,
                                                              const HeightPagingBinding* height_pages) {
    if (!heights_identity || core.height_curve_mode == "lut") return std::nullopt;
    const ClipmapGeometry* clipmap = terrain_shadow_clipmap(scene);
    if (clipmap != nullptr && (clipmap->build_serial == 0 || clipmap->globe_frame)) return std::nullopt;
    const terrain::height_streaming::HeightVtFamilyRuntime* runtime = height_pages ? height_pages->runtime : nullptr;
    if (height_pages != nullptr && (runtime == nullptr || runtime->is_globe() || runtime->overview_view() != nullptr))
        return std::nullopt;
    const auto block = gpu::bytes_of(pass_uniforms);
    std::vector<std::uint8_t> out(block.begin(), block.end());
    const auto u64 = [&](std::uint64_t v) { foundation::util::append_le(out, v); };
    foundation::util::append_le(out, cascades);
    u64(*heights_identity);
    // A marker byte before each optional part keeps the layouts apart.
    out.push_back(clipmap ? 1 : 0);
    if (clipmap) u64(clipmap->build_serial);
    out.push_back(runtime ? 1 : 0);
    if (runtime) {
        u64(runtime->family_id());
        u64(runtime->page_table_updates());
    }
    return out;
}

Result<ShadowSetup> prepare_terrain_shadow_setup(TerrainScene& scene, TerrainShadowState& state,
                                                 const gpu::CommandEncoder& encoder,
                                                 const terrain::params::CoreSettings& core,
                                                 const terrain::params::TerrainCamera& camera,
                                                 const terrain::params::DecodedTerrainSettings& decoded,
                                                 const gpu::TextureView& heights, const gpu::TextureView& height_curve,
                                                 std::uint32_t height_width, std::uint32_t height_height,
                                                 bool draw_cascades, const HeightPagingBinding* height_pages,
                                                 std::optional<std::uint64_t> heights_identity) {
    using render::shadows::ShadowTechnique;
    const terrain::params::ShadowSettingsNative& settings = decoded.shadows;
    const gpu::Device& device = scene.device();
    const gpu::Queue& queue = scene.queue();
    (void)height_width;
    (void)height_height;

    // 1. The frame's camera.
    ShadowSetup setup;
    setup.view = camera.view;
    setup.projection = camera.proj;
    setup.eye = camera.eye;
    setup.z_scale = core.z_scale;
    setup.height_min = decoded.clamp.height_range[0];

    // 2 to 4. Light radius, technique, atlas.
    state.pcss_light_radius = std::max(settings.pcss_light_radius, 0.0f);
    const ShadowTechnique technique = select_terrain_shadow_technique(settings.technique);
    QV_TRY(ensure_terrain_shadow_atlas(scene, state, settings));
    render::shadows::CsmRenderer& csm = *scene.shadow.csm;

    // 5. Splits and the configuration.
    const std::vector<float> splits =
        terrain_cascade_splits(core.clip[0], core.clip[1], settings.max_distance, settings.cascades);
    render::shadows::CsmConfig& config = state.config ? *state.config : state.config.emplace(csm.config());
    config.cascade_splits = splits;
    config.cascade_count = settings.cascades;
    config.shadow_map_size = settings.resolution;
    config.max_shadow_distance = splits.back();
    config.depth_bias = settings.depth_bias;
    config.slope_bias = settings.slope_scale_bias;
    config.peter_panning_offset = settings.normal_bias;
    state.technique = technique;
    csm.uniforms.technique = static_cast<std::uint32_t>(technique);

    // 6. Moment passes follow the technique.
    QV_TRY(follow_technique_with_moment_passes(device, state, technique));

    // 7. Kernel and technique parameters.
    csm.uniforms.pcf_kernel_size = terrain_pcf_kernel(technique);
    csm.uniforms.technique_params = {settings.pcss_blocker_radius, settings.pcss_filter_radius, 0.0005f,
                                     settings.light_size};
    // The second entry tells the program its comparison sampler filters
    // bilinearly, which lets it gather a kernel's compares.
    const float bilinear_compare = render::shadows::csm_shadow_filter() == WGPUFilterMode_Linear ? 1.0f : 0.0f;
    csm.uniforms.technique_reserved = {settings.pcss_light_radius, bilinear_compare, 0.0f, 0.0f};

    // 8. What the frame asked for.
    log_shadow_request(settings, state, technique, splits);

    // 9. Disabled: the atlas and the passes are up to date, nothing is drawn.
    if (!settings.enabled) return setup;

    // 10. The light frame and the CSM block.
    const float span = std::max(core.terrain_span, 0.001f);
    const TerrainLightFit fit = fit_terrain_light(decoded.light.direction, span, core.z_scale);
    const render::shadows::Vec3 light = render::shadows::normalize(render::shadows::Vec3{decoded.light.direction[0], decoded.light.direction[1], decoded.light.direction[2]});
    const render::shadows::Mat4 light_view_proj = fit.projection * fit.view;
    store_light_block(csm, config, fit, light, settings, splits);
    csm.upload_uniforms(queue);

    // 11 and 12. The cascade depth passes (the terrain only: scatter
    // batches cast no shadows here yet); none when the depth comes from
    // elsewhere (a frame restored from the pass cache).
    ShadowPassUniforms pass_uniforms = shadow_pass_uniforms(light_view_proj, core, decoded.clamp.height_range);
    if (const ClipmapGeometry* clipmap = terrain_shadow_clipmap(scene))
        pass_uniforms.grid_params[1] = static_cast<float>(clipmap->key.config.ring_resolution);
    // Layers that already hold this frame's casters are kept as they are.
    if (draw_cascades) {
        std::optional<std::vector<std::uint8_t>> inputs =
            shadow_caster_inputs(scene, pass_uniforms, settings.cascades, core, heights_identity, height_pages);
        if (!inputs || scene.shadow.drawn_caster_inputs != inputs) {
            scene.shadow.drawn_caster_inputs.reset();
            QV_TRY(draw_shadow_cascades(scene, encoder, csm, pass_uniforms, settings.cascades, heights, height_curve,
                                        height_pages));
            setup.drawn_caster_inputs = std::move(inputs);
        }
    } else {
        scene.shadow.drawn_caster_inputs.reset();
    }
    // Drawn here, every layer is a copy of the first; restored depths are
    // not vouched for.
    setup.layers_equal = draw_cascades;

    // 13 to 15. The storage copy, the views and the forward pass's group.
    QV_TRY(make_shadow_group(scene, csm, state, setup));

    // 16. Moments and their blur.
    QV_TRY(run_moment_passes(scene, state, csm, encoder));
    return setup;
}

}  // namespace qv::terrain::renderer
