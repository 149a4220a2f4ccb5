/*
 * Draws the terrain's depth as seen from the shadow-casting lights into a layered shadow map. The
 * depth-only pipeline and the map are made when a frame first needs them and kept; the map is
 * replaced when there are more lights than layers. A light's place in the list is also the index
 * of its layer, its globals buffer and its bind group. The pipeline must exist before the layers,
 * whose globals groups use its layout.
 */
#include "scene/raster/gpu/point_spot_light_shadows.hpp"

#include <algorithm>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/lights/shadow_matrices.hpp"

namespace qv::scene {

namespace {

constexpr const char* kShadowScope = "scene.point_spot_shadows";
// A single-layer texture is no array on the GL backend: the light pass's
// array view needs two layers at least.
constexpr std::uint32_t kMinLayers = 2;

// The switch is stored as a float, so it is compared with the midpoint between 0 and 1.
bool casts_shadow(const scene::lights::PointSpotLight& light) noexcept { return light.shadow_enabled > 0.5f; }

}  // namespace

// An empty list gives false as well, so render() makes no pipeline and no map for it.
bool PointSpotLightShadows::wanted(const scene::lights::PointSpotLightList& lights) noexcept {
    if (lights.uniforms().shadow_quality == static_cast<std::uint32_t>(scene::lights::ShadowQuality::Off)) return false;
    const auto all = lights.lights();
    return std::any_of(all.begin(), all.end(), casts_shadow);
}

Result<void> PointSpotLightShadows::ensure_pipeline(const gpu::Device& device) {
    if (pipeline_) return {};
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    // The same height sampling as the main pipeline, so the scene's height
    // group fits both.
    const bool filterable = (*ctx)->device_context.has_feature(WGPUFeatureName_Float32Filterable);
    scene::terrain_pipeline::PipelineTargets targets;
    // The pipeline writes depth alone, and its format must be that of the shadow map's layers.
    targets.depth_format = WGPUTextureFormat_Depth32Float;
    targets.normal_target = false;
    targets.depth_only = true;
    auto pipeline = scene::terrain_pipeline::TerrainPipeline::create(device, targets, filterable);
    if (!pipeline) return unexpected(pipeline.error());
    pipeline_ = std::move(*pipeline);
    return {};
}

// The map only grows. One light gives 2 layers, three lights give 3, and going back to two lights
// keeps the 3. Everything new is held in locals first, so a failure leaves the old map and its
// layer count as they were.
Result<void> PointSpotLightShadows::ensure_layers(const gpu::Device& device, std::uint32_t lights,
                                                  scene::lights::PointSpotLightRenderer& renderer) {
    const std::uint32_t needed = std::max(lights, kMinLayers);
    if (map_ && needed <= layers_) return {};
    auto map = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d_array("scene.point_spot_shadow_map", kPointSpotShadowMapSize, kPointSpotShadowMapSize,
                                      needed, WGPUTextureFormat_Depth32Float,
                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
    if (!map) return unexpected(map.error());
    auto array_view = map->create_view(gpu::view_2d_array("scene.point_spot_shadow_map"));
    if (!array_view) return unexpected(array_view.error());
    std::vector<gpu::TextureView> layer_views;
    for (std::uint32_t layer = 0; layer < needed; ++layer) {
        auto view = map->create_view(gpu::view_2d("scene.point_spot_shadow_layer", layer));
        if (!view) return unexpected(view.error());
        layer_views.push_back(std::move(*view));
    }
    // Each layer has its own globals buffer because queue writes land before the submitted passes
    // run. With one shared buffer, every layer would be drawn with the last light's matrix.
    std::vector<gpu::resources::TrackedBuffer> globals;
    std::vector<gpu::BindGroup> groups;
    for (std::uint32_t layer = 0; layer < needed; ++layer) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device, gpu::uniform_buffer("scene.point_spot_shadow_globals", scene::terrain_pipeline::kGlobalsBytes));
        if (!buffer) return unexpected(buffer.error());
        auto group = pipeline_->make_bg_globals(device, buffer->buffer());
        if (!group) return unexpected(group.error());
        globals.push_back(std::move(*buffer));
        groups.push_back(std::move(*group));
    }
    // The renderer must accept the new map before the members change; a refusal drops the new map
    // and keeps the old one here.
    QV_TRY(renderer.bind_shadow_map(device, *array_view, needed, kPointSpotShadowMapSize));
    map_ = std::move(*map);
    layer_views_ = std::move(layer_views);
    globals_ = std::move(globals);
    globals_groups_ = std::move(groups);
    layers_ = needed;
    return {};
}

// The pass is opened even when the terrain is off, and then holds no draws. The layer must be
// below layers_, and its globals must be written before the frame is submitted.
void PointSpotLightShadows::draw_layer(FrameContext& frame, std::uint32_t layer) const {
    gpu::RenderPassSpec spec;
    spec.label = "scene_point_spot_shadow_pass";
    gpu::DepthAttachment depth;
    depth.view = layer_views_[layer];
    spec.depth = depth;
    gpu::RenderPass pass = gpu::begin_render_pass(frame.encoder, spec);
    Scene& scene = frame.scene;
    if (scene.terrain_enabled()) {
        gpu::resources::shader_registry::record_shader_use(pipeline_->shader_label);
        TerrainBindings& bindings = scene.terrain_bindings();
        pass.set_pipeline(pipeline_->pipeline);
        pass.set_bind_group(0, globals_groups_[layer]);
        pass.set_bind_group(1, bindings.height);
        pass.set_bind_group(2, bindings.lut);
        pass.set_bind_group(3, bindings.tile);
        // Slots 4 and 5 are bound just for the full program; the smaller one is drawn with slots 0
        // to 3.
        if (pipeline_->full_shader()) {
            pass.set_bind_group(4, bindings.cloud_shadows);
            pass.set_bind_group(5, bindings.reflection);
        }
        scene.draw_terrain_mesh(pass);
    }
    pass.end();
}

Result<void> PointSpotLightShadows::render(FrameContext& frame, scene::lights::PointSpotLightRenderer& renderer) {
    const scene::lights::PointSpotLightList& lights = renderer.lights();
    if (!wanted(lights)) return {};
    QV_TRY(ensure_pipeline(frame.device));
    const auto all = lights.lights();
    // Sized by all lights, not just the casters, since layers are indexed by list position.
    QV_TRY(ensure_layers(frame.device, static_cast<std::uint32_t>(all.size()), renderer));

    auto timing = frame.timer.begin(frame.encoder, kShadowScope);
    std::uint32_t draws = 0;
    // Lights without shadows leave their layer undrawn. With three lights of which the first and
    // third cast, layers 0 and 2 are drawn, layer 1 is skipped and draws ends at 2.
    for (std::uint32_t layer = 0; layer < all.size(); ++layer) {
        if (!casts_shadow(all[layer])) continue;
        // The terrain program draws proj x view x world: the light's whole
        // matrix stands in for the view, the projection is the identity.
        GlobalsBlock globals = frame.scene.last_globals();
        const scene::lights::Mat4 light = scene::lights::light_view_projection(all[layer]);
        std::copy(light.begin(), light.end(), globals.begin());
        std::copy(scene::lights::kIdentity.begin(), scene::lights::kIdentity.end(), globals.begin() + 16);
        // Written to this layer's own buffer, the one that its group in draw_layer() binds.
        gpu::write_value(frame.queue, globals_[layer].buffer(), globals);
        draw_layer(frame, layer);
        ++draws;
    }
    frame.timer.end(frame.encoder, std::move(timing), draws);
    return {};
}

}  // namespace qv::scene
