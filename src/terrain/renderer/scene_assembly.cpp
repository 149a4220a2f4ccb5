#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/device.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/offline/offline_pipelines.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_resources.hpp"
#include "terrain/renderer/passes/probes/probe_resources.hpp"
#include "terrain/renderer/passes/scatter/scatter_resources.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection_resources.hpp"
#include "terrain/renderer/scene/vt_fallbacks.hpp"

// The scene is assembled here, above the passes: the scene's own shared
// inputs and each pass's long-lived resources, made in one fixed order
// (the allocation ledger and the labels keep that order).
namespace qv::terrain_renderer {

Result<std::unique_ptr<TerrainScene>> TerrainScene::create(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter) {
    const bool bindless = device_has_bindless_features(device);
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    QV_TRY(check_terrain_limits(limits, terrain_binding_needs(bindless ? kAtlasFallbackCountWithBc : 0)));
    const WGPUTextureFormat color_format =
        context::deterministic_mode() ? WGPUTextureFormat_RGBA16Float : WGPUTextureFormat_RGBA8Unorm;
    auto assemble = [&](bool compile_aside) -> Result<std::unique_ptr<TerrainScene>> {
        memory::AllocationOwner owner;
        // Everything the scene allocates is booked to its own owner.
        auto guard = owner.activate();
        QV_TRY_ASSIGN(lights, lighting::LightBuffer::create(device));
        std::unique_ptr<TerrainScene> scene(
            new TerrainScene(device, queue, adapter, std::move(lights), color_format, bindless));
        scene->owner_ = owner;
        std::optional<gpu::BackgroundRenderPipeline> forward;
        auto built = scene->build(compile_aside ? &forward : nullptr);
        if (!built) {
            // A failure seen while the forward pipeline compiled may have
            // been the compile's own (error scopes are the device's): the
            // caller builds again without the compile on the side, and
            // reports that build's verdict.
            if (forward && forward->running()) return std::unique_ptr<TerrainScene>();
            return unexpected(std::move(built).error());
        }
        return scene;
    };
    QV_TRY_ASSIGN(scene, assemble(true));
    if (scene) return std::move(scene);
    QV_TRY_ASSIGN(again, assemble(false));
    return std::move(again);
}

Result<void> TerrainScene::build(std::optional<gpu::BackgroundRenderPipeline>* forward) {
    TerrainScene& scene = *this;
    QV_TRY(build_frame_inputs());
    if (forward) {
        QV_TRY_ASSIGN(pending, start_forward_pipeline());
        forward->emplace(std::move(pending));
    }
    QV_TRY(create_sky_resources(scene));
    QV_TRY(create_heightfield_resources(scene));
    QV_TRY(build_atmosphere_inputs());
    QV_TRY(create_water_reflection_resources(scene));
    QV_TRY(build_material_inputs());
    QV_TRY(create_probe_resources(scene));
    QV_TRY(build_pipelines(forward != nullptr));
    QV_TRY_ASSIGN(offline_resources, create_offline_compute_resources(device_));
    offline = std::move(offline_resources);
    QV_TRY(create_scatter_resources(scene));
    QV_TRY(create_shadow_resources(scene));
    QV_TRY(build_globe());
    QV_TRY(finish_build());
    if (forward) QV_TRY(take_forward_pipeline(**forward));
    return {};
}

}  // namespace qv::terrain_renderer
