#include "terrain/renderer/passes/forward/forward_groups.hpp"

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

Result<FramePassGroups> create_frame_pass_groups(TerrainScene& scene, const TerrainFrameInputs& in,
                                                 const FrameContext& ctx, const PreparedFrame& prepared,
                                                 const RenderTargets& targets, const gpu::BindGroup* shadow_group,
                                                 const gpu::CommandEncoder& encoder,
                                                 const FrameLightingPasses* lighting) {
    const auto& params = *in.params;
    const auto& decoded = params.decoded;
    const terrain::params::TerrainCamera& camera = ctx.camera;
    const bool zup = terrain::frame_compiler::is_zup_camera_mode(params.camera_mode);
    const float camera_height = zup ? camera.eye[2] : camera.eye[1];

    MainGroupInputs main;
    main.uniforms = &prepared.uniform_buffer->buffer();
    // Planetary streaming draws its regional overview where no tile serves.
    main.height_view = in.height_pages && in.height_pages->overview ? in.height_pages->overview
                                                                    : &prepared.heights.heightmap_view;
    main.materials = &prepared.materials;
    main.height_curve_view = &prepared.curve_view;
    main.water_view = prepared.heights.water_view ? &*prepared.heights.water_view : nullptr;
    main.height_pages = in.height_pages ? &*in.height_pages : nullptr;
    AtmosphereInputs atmosphere;
    atmosphere.lower_height_bound = decoded.clamp.height_range[0];
    atmosphere.height_scale = params.z_scale;
    atmosphere.camera_height = camera_height;
    if (lighting) {
        main.height_ao_on = lighting->height_ao_on;
        main.sun_visibility_on = lighting->sun_visibility_on;
        if (lighting->sky) {
            atmosphere.sky_view = &lighting->sky->view;
            if (lighting->sky->scattering_view) atmosphere.voduza_view = &*lighting->sky->scattering_view;
        }
        if (lighting->aerial) atmosphere.aerial_view = &lighting->aerial->view;
    }
    QV_TRY_ASSIGN(groups, create_terrain_pass_bind_groups(scene, main, atmosphere, decoded, false));

    WaterReflectionInputs reflection;
    reflection.params = &params;
    reflection.width = targets.internal_width;
    reflection.height = targets.internal_height;
    reflection.camera = &camera;
    reflection.main = main;
    reflection.ibl = in.ibl;
    reflection.shadow = shadow_group;
    reflection.atmosphere = &groups.atmosphere;
    reflection.atmosphere_inputs = &atmosphere;
    reflection.material_layer = &groups.material_layer;
    QV_TRY_ASSIGN(water_group, prepare_water_reflection_bind_group(scene, encoder, reflection));
    return FramePassGroups{std::move(groups), std::move(water_group)};
}

}  // namespace qv::terrain::renderer
