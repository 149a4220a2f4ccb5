#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/device.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_resources.hpp"
#include "terrain/renderer/passes/probes/probe_resources.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection_resources.hpp"
#include "terrain/renderer/scene/vt_fallbacks.hpp"

// The scene is assembled here, above the passes: the scene's own shared
// inputs and each pass's long-lived resources, made in one fixed order
// (the allocation ledger and the labels keep that order).
namespace qv::terrain::renderer {

Result<std::unique_ptr<TerrainScene>> TerrainScene::create(gpu::Device device, gpu::Queue queue,
                                                           gpu::Adapter adapter) {
    const bool bindless = terrain_program_is_bindless(device);
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    QV_TRY(check_terrain_limits(limits, terrain_binding_needs(bindless ? kAtlasFallbackCountWithBc : 0)));
    const WGPUTextureFormat color_format =
        gpu::context::deterministic_mode() ? WGPUTextureFormat_RGBA16Float : WGPUTextureFormat_RGBA8Unorm;
    foundation::memory::AllocationOwner owner;
    // Everything the scene allocates is booked to its own owner.
    auto guard = owner.activate();
    QV_TRY_ASSIGN(lights, render::lighting::LightBuffer::create(device));
    std::unique_ptr<TerrainScene> scene(
        new TerrainScene(device, queue, adapter, std::move(lights), color_format, bindless));
    scene->owner_ = owner;
    QV_TRY(scene->build());
    return scene;
}

Result<void> TerrainScene::build() {
    TerrainScene& scene = *this;
    QV_TRY(build_frame_inputs());
    QV_TRY(create_sky_resources(scene));
    QV_TRY(create_heightfield_resources(scene));
    QV_TRY(build_atmosphere_inputs());
    QV_TRY(create_water_reflection_resources(scene));
    QV_TRY(build_material_inputs());
    QV_TRY(create_probe_resources(scene));
    QV_TRY(build_pipelines());
    QV_TRY(create_shadow_resources(scene));
    QV_TRY(build_globe());
    return finish_build();
}

}  // namespace qv::terrain::renderer
