/*
 * Turns a frame's inputs into what its passes bind, in two stages. The first fills a PreparedFrame
 * step by step, where later steps read the heights and materials stored by earlier ones. The
 * second builds bind groups from pointers into that PreparedFrame, so it has to run after the
 * first has succeeded and while the result is still alive. A failing step returns its error at
 * once and no partly filled result reaches the caller.
 */
#include "terrain_renderer/frame_prepare.hpp"
#include "terrain_renderer/try_assign.hpp"

#include <algorithm>
#include <cstring>

#include "frame_compiler/camera_mode.hpp"
#include "terrain_params/terrain_camera.hpp"
#include "terrain_params/terrain_uniforms.hpp"
#include "terrain_renderer/frame_probes.hpp"
#include "terrain_renderer/geometry.hpp"
#include "terrain_renderer/records.hpp"
#include "terrain_renderer/runtime_contract.hpp"
#include "terrain_renderer/water_reflection.hpp"
#include "util/log.hpp"

namespace qv::terrain_renderer {

namespace {

// The runtime shader-contract observation of the frame's inputs; nothing is
// examined unless a contract collection is open on this thread.
Result<void> observe_terrain_contract(std::string_view label, const terrain_params::TerrainUniforms& uniforms,
                                      const PreparedMaterials& materials, const UploadedHeightInputs& heights,
                                      const terrain_params::TerrainParams& params) {
    // The default record with this frame's water optics laid over it; the contract below takes
    // eight of its floats.
    const WaterReflectionRecord water = with_optics(default_water_reflection_record(), params.water_optics);
    TerrainContractInputs contract{.label = label,
                                   .terrain_uniforms = uniforms,
                                   .shading_uniforms = materials.shading,
                                   .water_mask_max = heights.water_max,
                                   .heights = heights.heights,
                                   .height_width = heights.width,
                                   .height_height = heights.height};
    // The overlay floats are stored flat, four to a row, so row 2 of the contract comes from
    // elements 8 to 11.
    for (std::size_t row = 0; row < contract.overlay.size(); ++row)
        for (std::size_t i = 0; i < 4; ++i) contract.overlay[row][i] = materials.overlay[row * 4 + i];
    for (std::size_t i = 0; i < 4; ++i) {
        // Elements 32 to 35 of the record go to the optics and 36 to 39 to the colour, so these
        // offsets have to follow the record's layout.
        contract.water_optics[i] = water[32 + i];
        contract.water_color[i] = water[36 + i];
    }
    return record_terrain_contract_observation(contract);
}

}  // namespace

// `in.params` and `in.material_set` are dereferenced without a check, so both have to be set by
// the caller.
Result<PreparedFrame> prepare_terrain_frame(TerrainScene& scene, const TerrainFrameInputs& in,
                                            const char* msaa_log_target) {
    const terrain_params::TerrainParams& params = *in.params;
    PreparedFrame out;
    // Lights.
    QV_TRY(scene.prepare_frame_lighting(params.decoded));
    // Heights and water.
    QV_TRY_ASSIGN(heights, upload_height_inputs(scene, in.heightmap, in.water_mask, params));
    // Stored before the geometry step because the geometry, the probes and the contract check all
    // read the heights from `out`.
    out.heights = std::move(heights);
    // Geometry.
    QV_TRY(prepare_geometry(scene, params, out.heights.heights, out.heights.width, out.heights.height,
                            out.heights.identity));
    // Probes: after the geometry, before the materials; the group-6 bind
    // group made by the forward pass then binds what they uploaded.
    QV_TRY(prepare_frame_probes(scene, {.material_set = in.material_set,
                                        .environment = in.environment,
                                        .params = &params,
                                        .heights = out.heights.heights,
                                        .width = out.heights.width,
                                        .height = out.heights.height,
                                        .heightmap_identity = out.heights.identity}));
    // Materials.
    QV_TRY_ASSIGN(materials, prepare_material_context_with_mode(scene, *in.material_set, params, in.linear_radiance ? 1u : 0u));
    out.materials = std::move(materials);
    // Uniforms and their buffer.
    const terrain_params::TerrainUniforms uniforms = frame_uniforms_with_jitter(params, in.jitter_px);
    // Sized first, since the copy below writes exactly this many bytes; the buffer is then
    // initialised from the same bytes.
    out.uniform_bytes.resize(sizeof(uniforms));
    std::memcpy(out.uniform_bytes.data(), uniforms.data(), out.uniform_bytes.size());
    QV_TRY_ASSIGN(uniform_buffer,
                  resources::tracked_create_buffer_init(scene.device(), {"terrain.uniform_buffer", out.uniform_bytes,
                                                                         WGPUBufferUsage_Uniform |
                                                                             WGPUBufferUsage_CopyDst}));
    // Shared ownership lets a holder of the pointer keep the buffer alive after the PreparedFrame
    // is gone.
    out.uniform_buffer = std::make_shared<resources::TrackedBuffer>(std::move(uniform_buffer));
    // What the terrain program is about to read, checked against its proof's
    // input ranges while a certified render collects them.
    QV_TRY(observe_terrain_contract(in.contract_label, uniforms, out.materials, out.heights, params));
    // Height-curve table.
    if (params.height_curve_mode == "lut" && params.height_curve_lut) {
        QV_TRY_ASSIGN(uploaded, terrain_params::upload_height_curve_lut(scene.device(), scene.queue(),
                                                                        *params.height_curve_lut));
        out.curve = std::move(uploaded);
    }
    // The frame's own table wins when one was uploaded. In every other case, including mode "lut"
    // without a table, the view is of the scene's table, so the main group has a curve to bind
    // either way.
    out.curve_view = out.curve ? out.curve->texture.create_view() : scene.height_curve->texture.create_view();
    // Samples.
    out.requested_samples = std::max(params.msaa_samples, 1u);
    // A request of 0 has become 1 by now. The count chosen here depends on the scene's colour
    // format, and both counts are kept so that a lowered request can be reported.
    out.effective_samples = select_effective_msaa(out.requested_samples, scene.color_format(), 4u);
    if (out.effective_samples != out.requested_samples) {
        log::record(log::Level::Warn, msaa_log_target, [&] {
            return "MSAA: requested " + std::to_string(out.requested_samples) + " not supported for " +
                   format_debug_name(scene.color_format()) + "; using " + std::to_string(out.effective_samples);
        });
    }
    return out;
}

// Reads the prepared frame through pointers, so `prepared`, `targets` and, when given, `lighting`
// have to stay alive for the whole call. The water reflection comes last because it takes the main
// inputs and two of the groups made just before it.
Result<FramePassGroups> create_frame_pass_groups(TerrainScene& scene, const TerrainFrameInputs& in,
                                                 const PreparedFrame& prepared, const RenderTargets& targets,
                                                 const gpu::BindGroup* shadow_group,
                                                 const gpu::CommandEncoder& encoder,
                                                 const FrameLightingPasses* lighting) {
    const auto& params = *in.params;
    const auto& decoded = params.decoded;
    const terrain_params::TerrainCamera camera = terrain_params::build_camera_matrices(params);
    const bool zup = frame_compiler::is_zup_camera_mode(params.camera_mode);
    // The camera's height is its z coordinate in a Z-up camera mode and its y coordinate
    // otherwise: an eye at (3, 5, 9) gives 9 or 5.
    const float camera_height = zup ? camera.eye[2] : camera.eye[1];

    MainGroupInputs main;
    main.uniforms = &prepared.uniform_buffer->buffer();
    main.height_view = &prepared.heights.heightmap_view;
    main.materials = &prepared.materials;
    main.height_curve_view = &prepared.curve_view;
    // A null pointer tells the group builder that the frame has no water view.
    main.water_view = prepared.heights.water_view ? &*prepared.heights.water_view : nullptr;
    AtmosphereInputs atmosphere;
    atmosphere.lower_height_bound = decoded.clamp.height_range[0];
    atmosphere.height_scale = params.z_scale;
    atmosphere.camera_height = camera_height;
    // Without `lighting` the flags and sky pointers keep their defaults. With it, the sky views
    // are borrowed from `lighting`, not copied, and the scattering view is passed on just when the
    // sky has one.
    if (lighting) {
        main.height_ao_on = lighting->height_ao_on;
        main.sun_visibility_on = lighting->sun_visibility_on;
        if (lighting->sky) {
            atmosphere.sky_view = &lighting->sky->view;
            if (lighting->sky->scattering_view) atmosphere.voduza_view = &*lighting->sky->scattering_view;
        }
    }
    QV_TRY_ASSIGN(groups, create_terrain_pass_bind_groups(scene, main, atmosphere, decoded, false));

    WaterReflectionInputs reflection;
    reflection.params = &params;
    reflection.width = targets.internal_width;
    reflection.height = targets.internal_height;
    reflection.camera = &camera;
    // Copied after the lighting flags were set, so the reflection sees the same height AO and sun
    // visibility choices as the main group.
    reflection.main = main;
    reflection.ibl = in.ibl;
    reflection.shadow = shadow_group;
    // Points into the local `groups`, which therefore must not be moved before the reflection's
    // bind group has been made.
    reflection.atmosphere = &groups.atmosphere;
    reflection.material_layer = &groups.material_layer;
    QV_TRY_ASSIGN(water_group, prepare_water_reflection_bind_group(scene, encoder, reflection));
    // The pointers held by `reflection` are no longer needed here, so the groups can be moved out.
    return FramePassGroups{std::move(groups), std::move(water_group)};
}

}  // namespace qv::terrain_renderer
