#include "terrain/renderer/passes/prepare/frame_prepare.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <algorithm>
#include <cstring>

#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/passes/probes/frame_probes.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/passes/prepare/runtime_contract.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

// The runtime shader-contract observation of the frame's inputs; nothing is
// examined unless a contract collection is open on this thread.
Result<void> observe_terrain_contract(std::string_view label, const terrain::params::TerrainUniforms& uniforms,
                                      const PreparedMaterials& materials, const UploadedHeightInputs& heights,
                                      const terrain::params::TerrainParams& params) {
    const WaterReflectionRecord water = with_optics(default_water_reflection_record(), params.water_optics);
    TerrainContractInputs contract{.label = label,
                                   .terrain_uniforms = uniforms,
                                   .shading_uniforms = materials.shading,
                                   .water_mask_max = heights.water_max,
                                   .heights = heights.heights,
                                   .height_width = heights.width,
                                   .height_height = heights.height};
    for (std::size_t row = 0; row < contract.overlay.size(); ++row)
        for (std::size_t i = 0; i < 4; ++i) contract.overlay[row][i] = materials.overlay[row * 4 + i];
    for (std::size_t i = 0; i < 4; ++i) {
        contract.water_optics[i] = water[32 + i];
        contract.water_color[i] = water[36 + i];
    }
    return record_terrain_contract_observation(contract);
}

}  // namespace

Result<PreparedFrame> prepare_frame_inputs(TerrainScene& scene, const TerrainFrameInputs& in) {
    const terrain::params::TerrainParams& params = *in.params;
    PreparedFrame out;
    // Lights.
    QV_TRY(scene.prepare_frame_lighting(params.decoded));
    // Heights and water.
    QV_TRY_ASSIGN(heights, upload_height_inputs(scene, in.heightmap, in.water_mask, params));
    out.heights = std::move(heights);
    // Geometry.
    QV_TRY(prepare_geometry(scene, params, out.heights.heights, out.heights.width, out.heights.height,
                            out.heights.identity, in.height_pages ? in.height_pages->runtime : nullptr));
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
    return out;
}

Result<void> prepare_frame_view(TerrainScene& scene, const TerrainFrameInputs& in, const FrameContext& ctx,
                                PreparedFrame& out, const char* msaa_log_target) {
    const terrain::params::TerrainParams& params = *in.params;
    // Uniforms and their buffer.
    const terrain::params::TerrainUniforms& uniforms = ctx.uniforms;
    out.uniform_bytes.resize(sizeof(uniforms));
    std::memcpy(out.uniform_bytes.data(), uniforms.data(), out.uniform_bytes.size());
    QV_TRY_ASSIGN(uniform_buffer,
                  gpu::resources::tracked_create_buffer_init(scene.device(), {"terrain.uniform_buffer", out.uniform_bytes,
                                                                         WGPUBufferUsage_Uniform |
                                                                             WGPUBufferUsage_CopyDst}));
    out.uniform_buffer = std::make_shared<gpu::resources::TrackedBuffer>(std::move(uniform_buffer));
    // What the terrain program is about to read, checked against its proof's
    // input ranges while a certified render collects them.
    QV_TRY(observe_terrain_contract(in.contract_label, uniforms, out.materials, out.heights, params));
    // Height-curve table.
    out.curve.reset();
    if (params.height_curve_mode == "lut" && params.height_curve_lut) {
        QV_TRY_ASSIGN(uploaded, terrain::params::upload_height_curve_lut(scene.device(), scene.queue(),
                                                                        *params.height_curve_lut));
        out.curve = std::move(uploaded);
    }
    out.curve_view = out.curve ? out.curve->texture.create_view() : scene.height_curve->texture.create_view();
    // Samples.
    out.requested_samples = std::max(params.msaa_samples, 1u);
    out.effective_samples = select_effective_msaa(out.requested_samples, scene.color_format(), 4u);
    if (out.effective_samples != out.requested_samples) {
        foundation::util::log::record(foundation::util::log::Level::Warn, msaa_log_target, [&] {
            return "MSAA: requested " + std::to_string(out.requested_samples) + " not supported for " +
                   format_debug_name(scene.color_format()) + "; using " + std::to_string(out.effective_samples);
        });
    }
    return {};
}

Result<PreparedFrame> prepare_terrain_frame(TerrainScene& scene, const TerrainFrameInputs& in,
                                            const FrameContext& ctx, const char* msaa_log_target) {
    QV_TRY_ASSIGN(prepared, prepare_frame_inputs(scene, in));
    QV_TRY(prepare_frame_view(scene, in, ctx, prepared, msaa_log_target));
    return prepared;
}

}  // namespace qv::terrain::renderer
