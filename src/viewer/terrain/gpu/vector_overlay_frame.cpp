// The vector overlays in the terrain scene: adding, staging and re-anchoring
// layers against the loaded terrain, and their steps in the screen frame and
// the snapshot: preparation, the per-size WBOIT targets, and either the
// alpha-blended overlay pass or the OIT accumulation and compose passes.
#include <mutex>

#include "foundation/core/degradation.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kComposeShaderPath = "src/shaders/viewer/wboit_compose.wgsl";

Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> oit_target(const gpu::Device& device,
                                                                          std::string label,
                                                                          WGPUTextureFormat format,
                                                                          std::uint32_t width, std::uint32_t height) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d(std::move(label), width, height, format,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                              WGPUTextureUsage_TextureBinding)));
    if (!texture) return unexpected(std::move(texture).error());
    gpu::TextureView view = texture->create_view();
    return std::pair<gpu::resources::TrackedTexture, gpu::TextureView>(std::move(*texture), std::move(view));
}

}  // namespace

Result<std::uint32_t> ViewerTerrainScene::add_vector_overlay_with_id(std::optional<std::uint32_t> id,
                                                                     VectorOverlayLayer layer,
                                                                     const foundation::math::DVec3& anchor) {
    if (!vector_overlay_stack_) vector_overlay_stack_.emplace(device_, queue_);
    repack_source_vertices(layer, terrain_ ? &*terrain_ : nullptr, anchor);
    return vector_overlay_stack_->add_layer_with_id(id, std::move(layer));
}

std::optional<VectorOverlayRenderData> ViewerTerrainScene::vector_overlay_render_data(std::uint32_t id) const {
    if (!vector_overlay_stack_) return std::nullopt;
    const VectorOverlayGpu* entry = vector_overlay_stack_->find(id);
    if (!entry) return std::nullopt;
    return VectorOverlayRenderData{entry->layer.name, entry->layer.vertices.values(), entry->layer.indices.values(),
                                   entry->layer.primitive};
}

Result<std::pair<VectorOverlayStack, std::vector<std::uint32_t>>> ViewerTerrainScene::stage_review_vector_replacement(
    const std::vector<std::uint32_t>& removed_ids, std::vector<VectorOverlayLayer> replacements,
    const foundation::math::DVec3& anchor) const {
    for (VectorOverlayLayer& layer : replacements) repack_source_vertices(layer, terrain_ ? &*terrain_ : nullptr, anchor);
    if (vector_overlay_stack_) return vector_overlay_stack_->stage_replacement(removed_ids, std::move(replacements));
    return VectorOverlayStack(device_, queue_).stage_replacement(removed_ids, std::move(replacements));
}

void ViewerTerrainScene::reanchor_vector_overlays(const foundation::math::DVec3& anchor) {
    if (vector_overlay_stack_) vector_overlay_stack_->reanchor(terrain_ ? &*terrain_ : nullptr, anchor);
}

void ViewerTerrainScene::set_overlay_oit(bool enabled, std::string mode) {
    overlay_oit_enabled_ = enabled;
    overlay_oit_mode_ = std::move(mode);
}

Result<void> ViewerTerrainScene::init_wboit_pipeline() {
    if (wboit_.compose_pipeline) return {};
    if (!wboit_.sampler) {
        gpu::SamplerSpec spec;
        spec.label = "terrain_viewer.wboit.sampler";
        spec.mag_filter = WGPUFilterMode_Linear;
        spec.min_filter = WGPUFilterMode_Linear;
        spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
        auto sampler = gpu::create_sampler(device_, spec);
        if (!sampler) return unexpected(std::move(sampler).error());
        wboit_.sampler = std::move(*sampler);
    }
    if (!wboit_.compose_layout) {
        auto layout = gpu::create_bind_group_layout(
            device_, "terrain_viewer.wboit.compose_bind_group_layout",
            {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                       WGPUTextureViewDimension_2D),
             gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                       WGPUTextureViewDimension_2D),
             gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
        if (!layout) return unexpected(std::move(layout).error());
        wboit_.compose_layout = std::move(*layout);
    }
    auto shader = gpu::resources::shader_registry::create_library_module(device_, "terrain_viewer.wboit.compose_shader",
                                                         {gpu::kFullscreenTrianglePath, kComposeShaderPath});
    if (!shader) return unexpected(std::move(shader).error());
    auto pipeline_layout = gpu::create_pipeline_layout(device_, "terrain_viewer.wboit.compose_pipeline_layout",
                                                       {&*wboit_.compose_layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    gpu::RenderPipelineSpec spec;
    spec.label = "terrain_viewer.wboit.compose_pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {shader->module, std::string(gpu::kFullscreenVertexEntry), {}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
    spec.targets = {gpu::ColorTarget{color_format_, gpu::premultiplied_alpha_blending(), WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.cull = WGPUCullMode_None;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device_, spec);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    wboit_.compose_pipeline = std::move(*pipeline);
    return {};
}

bool ViewerTerrainScene::prepare_vector_overlays(bool snapshot) {
    if (!vector_overlay_stack_ || !vector_overlay_stack_->enabled() ||
        vector_overlay_stack_->visible_layer_count() == 0)
        return false;
    if (auto fallback = ensure_fallback_texture(); !fallback) {
        foundation::util::print_line_err("[terrain] failed to allocate overlay fallback texture: " + fallback.error().display());
        return false;
    }
    VectorOverlayStack& stack = *vector_overlay_stack_;
    if (!stack.pipelines_ready(overlay_oit_enabled_)) {
        if (auto init = stack.init_pipelines(color_format_); !init)
            foundation::util::print_line_err("[terrain] overlay pipeline init failed: " + init.error().display());
    }
    // The screen frame shades the overlays with the sun-visibility map once
    // the heightfield passes made it; snapshots (and frames before it) bind
    // the fallback, which holds 1.0.
    const gpu::TextureView* sun_visibility = snapshot ? nullptr : heightfield_.sun_visibility_view();
    if (auto bound = stack.prepare_bind_group(sun_visibility ? *sun_visibility : fallback_view_); !bound)
        foundation::util::print_line_err("[terrain] overlay bind group preparation failed: " + bound.error().display());
    return true;
}

VectorRenderParams ViewerTerrainScene::vector_render_params(const foundation::math::Mat4& view_proj, const camera::FrameCamera& camera,
                                                            std::uint32_t selected_feature_id) const {
    const TerrainValues& t = *terrain_;
    VectorRenderParams p;
    p.view_proj = view_proj;
    p.lighting = {t.sun_intensity, t.ambient, 0.0f, 0.0f};
    p.render_origin_span = {static_cast<float>(t.origin[0] - camera.anchor.origin[0]),
                            static_cast<float>(t.origin[1] - camera.anchor.origin[2]), static_cast<float>(t.span[0]),
                            static_cast<float>(t.span[1])};
    p.highlight_color = {1.0f, 0.8f, 0.0f, 0.5f};
    p.sun_dir = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);
    p.selected_feature_id = selected_feature_id;
    return p;
}

void ViewerTerrainScene::ensure_wboit_targets(std::uint32_t width, std::uint32_t height) {
    if (!overlay_oit_enabled_ || !vector_overlay_stack_ || vector_overlay_stack_->visible_layer_count() == 0) return;
    if (wboit_.color_accum && wboit_.width == width && wboit_.height == height) return;
    if (auto init = init_wboit_pipeline(); !init) {
        foundation::util::print_line_err("[terrain] WBOIT compose pipeline init failed: " + init.error().display());
        return;
    }
    const auto fail = [](const std::string& line) {
        foundation::util::print_line_err(line);
        record_degradation("allocation_fallback", "viewer.wboit",
                           "weighted OIT disabled; transparent overlays may composite incorrectly");
    };
    auto color = oit_target(device_, "terrain_viewer.wboit.color_accum", WGPUTextureFormat_RGBA16Float, width, height);
    if (!color) return fail("[terrain_scene] failed to allocate WBOIT color texture: " + color.error().display());
    auto reveal = oit_target(device_, "terrain_viewer.wboit.reveal_accum", WGPUTextureFormat_R16Float, width, height);
    if (!reveal) return fail("[terrain_scene] failed to allocate WBOIT reveal texture: " + reveal.error().display());
    auto group = gpu::create_bind_group(device_, "terrain_viewer.wboit.compose_bind_group", *wboit_.compose_layout,
                                        {gpu::view_entry(0, color->second), gpu::view_entry(1, reveal->second),
                                         gpu::sampler_entry(2, *wboit_.sampler)});
    if (!group) {
        foundation::util::print_line_err("[terrain_scene] failed to build the WBOIT compose bind group: " + group.error().display());
        return;
    }
    wboit_.color_accum = std::move(color->first);
    wboit_.color_view = std::move(color->second);
    wboit_.reveal_accum = std::move(reveal->first);
    wboit_.reveal_view = std::move(reveal->second);
    wboit_.compose_bind_group = std::move(*group);
    wboit_.width = width;
    wboit_.height = height;
    foundation::util::print_line_out("[terrain_scene] WBOIT initialized: " + std::to_string(width) + "x" + std::to_string(height));
}

void ViewerTerrainScene::draw_vector_overlays(const gpu::CommandEncoder& encoder, bool snapshot,
                                              const gpu::TextureView& color, const gpu::TextureView& depth,
                                              std::uint32_t width, std::uint32_t height,
                                              const VectorRenderParams& params) {
    VectorOverlayStack& stack = *vector_overlay_stack_;
    const std::size_t count = stack.visible_layer_count();
    const auto draw_all = [&](gpu::RenderPass& pass, bool oit) {
        VectorRenderParams p = params;
        p.viewport = {static_cast<float>(width), static_cast<float>(height)};
        for (std::size_t i = 0; i < count; ++i) {
            p.layer_index = i;
            if (oit) stack.render_layer_oit(pass, p);
            else stack.render_layer_with_highlight(pass, p);
        }
    };
    const auto loaded_depth = [&depth] {
        gpu::DepthAttachment d{depth};
        d.depth_load = WGPULoadOp_Load;
        return d;
    };
    const auto loaded_color = [](const gpu::TextureView& view) {
        return gpu::ColorAttachment{view, {}, WGPULoadOp_Load, WGPUStoreOp_Store, {}, {}};
    };

    if (!overlay_oit_enabled_) {
        if (snapshot && (!stack.pipelines_ready(false) || !stack.has_bind_group())) return;
        gpu::RenderPassSpec spec;
        spec.label = snapshot ? "terrain_viewer.snapshot_overlay_pass" : "terrain_viewer.overlay_pass";
        spec.colors = {loaded_color(color)};
        spec.depth = loaded_depth();
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        draw_all(pass, false);
        pass.end();
        return;
    }

    // Weighted blended transparency: the screen frame's per-size targets,
    // or targets of the snapshot's own released at the end.
    std::optional<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> snap_color, snap_reveal;
    const gpu::TextureView* accum_view = nullptr;
    const gpu::TextureView* reveal_view = nullptr;
    if (snapshot) {
        if (auto init = init_wboit_pipeline(); !init)
            foundation::util::print_line_err("[terrain] WBOIT compose pipeline init failed: " + init.error().display());
        const auto fail = [](const std::string& line) {
            foundation::util::print_line_err(line);
            record_degradation("allocation_fallback", "viewer.snapshot_wboit",
                               "snapshot OIT targets unavailable; transparent overlays may composite incorrectly");
        };
        auto c = oit_target(device_, "terrain_viewer.snapshot_oit_color", WGPUTextureFormat_RGBA16Float, width, height);
        if (!c) return fail("[terrain] failed to allocate snapshot OIT color texture: " + c.error().display());
        auto r = oit_target(device_, "terrain_viewer.snapshot_oit_reveal", WGPUTextureFormat_R16Float, width, height);
        if (!r) return fail("[terrain] failed to allocate snapshot OIT reveal texture: " + r.error().display());
        snap_color = std::move(*c);
        snap_reveal = std::move(*r);
        accum_view = &snap_color->second;
        reveal_view = &snap_reveal->second;
    } else {
        if (!wboit_.color_accum || !wboit_.reveal_accum) return;
        accum_view = &wboit_.color_view;
        reveal_view = &wboit_.reveal_view;
    }
    {
        gpu::RenderPassSpec spec;
        spec.label = snapshot ? "terrain_viewer.snapshot_oit_accumulation" : "terrain_viewer.wboit.accumulation_pass";
        spec.colors = {gpu::ColorAttachment{*accum_view, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {0, 0, 0, 0}, {}},
                       gpu::ColorAttachment{*reveal_view, {}, WGPULoadOp_Clear, WGPUStoreOp_Store, {1, 0, 0, 0}, {}}};
        spec.depth = loaded_depth();
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        if (stack.pipelines_ready(true) && stack.has_bind_group()) {
            draw_all(pass, true);
        } else if (snapshot) {
            foundation::util::print_line_out(std::string("[snapshot] OIT skip: pipelines_ready=") +
                                 (stack.pipelines_ready(true) ? "true" : "false") +
                                 " bind_group=" + (stack.has_bind_group() ? "true" : "false"));
        }
        pass.end();
    }
    if (!wboit_.compose_pipeline || !wboit_.sampler) return;
    std::optional<gpu::BindGroup> snapshot_group;
    const gpu::BindGroup* group = nullptr;
    if (snapshot) {
        foundation::util::print_line_out("[snapshot] Compositing OIT result");
        auto made = gpu::create_bind_group(device_, "terrain_viewer.snapshot_oit_compose_bind_group",
                                           *wboit_.compose_layout,
                                           {gpu::view_entry(0, *accum_view), gpu::view_entry(1, *reveal_view),
                                            gpu::sampler_entry(2, *wboit_.sampler)});
        if (!made) {
            foundation::util::print_line_err("[terrain] snapshot OIT compose bind group failed: " + made.error().display());
            return;
        }
        snapshot_group = std::move(*made);
        group = &*snapshot_group;
    } else {
        if (!wboit_.compose_bind_group) return;
        group = &*wboit_.compose_bind_group;
    }
    gpu::RenderPassSpec spec;
    spec.label = snapshot ? "terrain_viewer.snapshot_oit_compose" : "terrain_viewer.wboit.compose_pass";
    spec.colors = {loaded_color(color)};
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(*wboit_.compose_pipeline);
    pass.set_bind_group(0, *group);
    pass.draw(3, 1);
    pass.end();
    if (!snapshot) {
        static std::once_flag once;
        std::call_once(once, [this] { foundation::util::print_line_out("[render] WBOIT active: mode=" + overlay_oit_mode_); });
    }
}

}  // namespace qv::viewer::terrain
