#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/device.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_resources.hpp"
#include "terrain/renderer/passes/probes/probe_resources.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection_resources.hpp"
#include "terrain/renderer/scene/vt_fallbacks.hpp"

// The scene is assembled here, above the passes: the scene's own shared
// inputs and each pass's long-lived resources, made in one fixed order
// (the allocation ledger and the labels keep that order).
namespace qv::terrain_renderer {

Result<std::unique_ptr<TerrainScene>> TerrainScene::create(gpu::Device device, gpu::Queue queue, gpu::Adapter adapter,
                                                           bool default_frame_programs) {
    const bool bindless = terrain_program_is_bindless(device);
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    QV_TRY(check_terrain_limits(limits, terrain_binding_needs(bindless ? kAtlasFallbackCountWithBc : 0)));
    const WGPUTextureFormat color_format =
        gpu::context::deterministic_mode() ? WGPUTextureFormat_RGBA16Float : WGPUTextureFormat_RGBA8Unorm;
    auto assemble = [&](DefaultPrograms programs) -> Result<std::unique_ptr<TerrainScene>> {
        memory::AllocationOwner owner;
        // Everything the scene allocates is booked to its own owner.
        auto guard = owner.activate();
        QV_TRY_ASSIGN(lights, render::lighting::LightBuffer::create(device));
        std::unique_ptr<TerrainScene> scene(
            new TerrainScene(device, queue, adapter, std::move(lights), color_format, bindless));
        scene->owner_ = owner;
        auto built = scene->build(programs);
        if (!built) {
            // A failure seen while programs compiled on the side may have
            // been a compile's own, or one compile's seen by the other (error
            // scopes are the device's): the caller builds again with every
            // compile in place, and reports that build's verdict.
            const PipelineCache& cache = scene->pipeline_cache;
            if (cache.pending_main || cache.pending_surface_write || cache.pending_surface_shade)
                return std::unique_ptr<TerrainScene>();
            return unexpected(std::move(built).error());
        }
        return scene;
    };
    if (!default_frame_programs) return assemble(DefaultPrograms::Left);
    QV_TRY_ASSIGN(scene, assemble(DefaultPrograms::Aside));
    if (scene) return std::move(scene);
    QV_TRY_ASSIGN(again, assemble(DefaultPrograms::InPlace));
    return std::move(again);
}

// The default frame's programs take several times as long to compile as
// everything else the scene builds together, and nothing the build makes
// needs them: they compile on side threads while the rest is made and
// after, until the first frame that needs them takes them. A default frame
// shades through the surface samples where the device holds them (two
// programs), else forward (one). The layouts the programs need but the
// build makes only later are made here from the same descriptions, so they
// are the very objects the scene then keeps.
Result<void> TerrainScene::start_default_programs() {
    const gpu::Device& d = device_;
    QV_TRY_ASSIGN(shadow, create_layout(d, shadow_layout_spec()));
    QV_TRY_ASSIGN(atmosphere, create_layout(d, atmosphere_layout_spec()));
    QV_TRY_ASSIGN(water_reflection, create_layout(d, water_reflection_layout_spec()));
    QV_TRY_ASSIGN(material_layer, create_material_layer_layout());
    const TerrainGroupLayouts layouts{&main_layout, &light_buffer.bind_group_layout(), &ibl_layout, &shadow,
                                      &atmosphere, &water_reflection, &material_layer};
    if (scene_shades_surface_deferred(*this)) return start_default_surface_programs(*this, layouts);
    QV_TRY_ASSIGN(spec, render_pipeline_spec(d, layouts, color_format_, 1, kDefaultFrameTerrainPaths));
    pipeline_cache.pending_main.emplace(gpu::BackgroundRenderPipeline::start(d, std::move(spec)));
    return {};
}

Result<void> TerrainScene::compile_default_programs() {
    if (scene_shades_surface_deferred(*this)) return compile_surface_programs(*this, kDefaultFrameTerrainPaths);
    QV_TRY_ASSIGN(made, create_render_pipeline(device_, group_layouts(), color_format_, 1, kDefaultFrameTerrainPaths));
    pipeline_cache.main.emplace(kDefaultFrameTerrainPaths, std::move(made));
    return {};
}

Result<void> TerrainScene::build(DefaultPrograms programs) {
    TerrainScene& scene = *this;
    QV_TRY(build_frame_inputs());
    if (programs == DefaultPrograms::Aside) QV_TRY(start_default_programs());
    QV_TRY(create_sky_resources(scene));
    QV_TRY(create_heightfield_resources(scene));
    QV_TRY(build_atmosphere_inputs());
    QV_TRY(create_water_reflection_resources(scene));
    QV_TRY(build_material_inputs());
    QV_TRY(create_probe_resources(scene));
    QV_TRY(build_pipelines());
    QV_TRY(create_shadow_resources(scene));
    QV_TRY(build_globe());
    QV_TRY(finish_build());
    if (programs != DefaultPrograms::InPlace) return {};
    return compile_default_programs();
}

}  // namespace qv::terrain_renderer
