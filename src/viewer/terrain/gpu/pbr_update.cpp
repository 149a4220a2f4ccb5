// The terrain-PBR command on the scene: one transaction over a copy of the
// configuration. The shadow budget is checked whatever `enabled` says (a
// refused size must not be stored to fail later), the shadow objects are
// built only for an enabled configuration, and only then is the copy
// installed; the passes made after that (lens, depth of field, volumetrics,
// denoise) report their own failures.
#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "render/shadows/checks.hpp"
#include "shaders/library.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kDenoiseShaderPath = "src/shaders/viewer/terrain_denoise.wgsl";

}  // namespace

Result<void> ViewerTerrainScene::set_terrain_pbr(const commands::cmd::SetTerrainPbr& update) {
    ViewerTerrainPbrConfig next = apply_pbr_update(pbr_config_, update);
    QV_TRY(preflight_hdr_update(update));
    const bool moments = pbr_needs_moment_maps(next);
    const std::uint32_t resolution = clamped_shadow_resolution(next.shadow_map_res);
    QV_TRY(render::shadows::validate_shadow_allocation_budget(resolution, render::shadows::kMaxShadowCascades, moments));
    if (next.enabled) QV_TRY(init_shadows_for_config(resolution, moments));
    pbr_config_ = std::move(next);
    note_hdr_update(update);
    // Lens effects and depth of field make their passes; both report their
    // own failures.
    finishing_.apply_settings(update, device_, color_format_);
    volumetrics_.apply_settings(update);

    if (pbr_config_.denoise.enabled && !pbr_.denoise) {
        if (auto made = init_denoise_pass(); made)
            foundation::util::print_line_out("[terrain] Denoise pass initialized");
        else
            foundation::util::print_line_err("[terrain] Failed to initialize denoise pass: " + made.error().full_text());
    }
    foundation::util::print_line_out("[terrain_pbr] updated: " + pbr_summary(pbr_config_));
    return {};
}

Result<void> ViewerTerrainScene::init_denoise_pass() {
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device_, "denoise_shader",
                                                                shaders::required_text(kDenoiseShaderPath));
    QV_TRY(shader);
    auto layout = gpu::create_bind_group_layout(
        device_, "denoise_bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::storage_texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                           WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(2, WGPUShaderStage_Compute, WGPUTextureSampleType_Depth,
                                   WGPUTextureViewDimension_2D),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform, 32)});
    QV_TRY(layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device_, "denoise_pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    gpu::ComputePipelineSpec spec;
    spec.label = "denoise_pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.compute = {shader->module, "main", {}};
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device_, spec);
    QV_TRY(pipeline);
    pbr_.denoise = TerrainDenoisePass{device_, std::move(*layout), std::move(*pipeline), std::nullopt, std::nullopt};
    return {};
}

}  // namespace qv::viewer::terrain
