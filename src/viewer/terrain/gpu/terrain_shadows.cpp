// The terrain's cascaded sun shadows: the engine's shadow renderer (and
// moment passes for the variance and moment techniques) set up for the
// scene, the depth-only terrain pass that fills each cascade, and the
// recording of those passes before a PBR frame's main pass.
#include <algorithm>

#include "foundation/core/degradation.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "render/shadows/checks.hpp"
#include "shaders/library.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kShadowDepthShaderPath = "src/shaders/viewer/terrain_shadow_depth.wgsl";
// The same count sizes the renderer, the reuse test in init_shadows_for_config and, through
// cascade_count(), the number of uniform buffers and bind groups. Change it here only, so these
// stay equal.
constexpr std::uint32_t kCascades = 4;
// Goes into the renderer's config and is read back from there in render_shadow_passes as the far
// plane, so one edit moves both the projection and the cascade range.
constexpr float kMaxShadowDistance = 50000.0f;

// Builds the settings for one renderer. Only the map size and the moment flag vary between calls.
// The debug mode is parsed here, when a renderer is about to be created, not on each frame.
render::shadows::CsmConfig terrain_csm_config(std::uint32_t size, bool moment_maps) {
    render::shadows::CsmConfig c;
    c.cascade_count = kCascades;
    c.shadow_map_size = size;
    c.max_shadow_distance = kMaxShadowDistance;
    c.pcf_kernel_size = 3;
    c.depth_bias = 0.0005f;
    c.slope_bias = 0.001f;
    c.peter_panning_offset = 0.0002f;
    c.evsm_positive_exp = 5.5f;
    c.evsm_negative_exp = 5.5f;
    c.enable_evsm = moment_maps;
    c.debug_mode = render::shadows::parse_shadow_debug_env();
    c.depth_clip_factor = 1.0f;
    c.cascade_blend_range = 0.1f;
    c.enable_unclipped_depth = false;
    c.stabilize_cascades = true;
    return c;
}

// Bindings for one cascade's depth pass, all read in the vertex stage because the height lookup
// happens there. It is called once for the pipeline and again for the bind groups; WebGPU accepts
// this because layouts with identical entries are interchangeable. The entries must keep matching
// those in build_shadow_bind_groups_for.
Result<gpu::BindGroupLayout> shadow_depth_layout(const gpu::Device& device) {
    return gpu::create_bind_group_layout(
        device, "terrain_viewer.shadow_depth.bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform,
                                  sizeof(TerrainShadowPassUniforms)),
         gpu::texture_layout_entry(1, WGPUShaderStage_Vertex, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Vertex, WGPUSamplerBindingType_NonFiltering)});
}

// Nearest filtering is required: the layout declares a non-filtering sampler slot beside an
// unfilterable float texture, and WebGPU rejects a linear sampler there.
Result<gpu::Sampler> height_sampler(const gpu::Device& device) {
    return gpu::create_sampler(device,
                               gpu::clamped_sampler("terrain_viewer.shadow_depth.height_sampler", WGPUFilterMode_Nearest));
}

}  // namespace

// Makes the renderer, and the moment passes if asked for, match the given settings. New objects
// are built in locals and moved into the shared state only after the last step that can fail, so
// an error return leaves the previous shadows and the PBR bind group as they were. The depth
// pipeline and its bind groups hold none of the replaced textures and are left alone.
Result<void> ViewerTerrainScene::init_shadows_for_config(std::uint32_t size, bool moment_maps) {
    TerrainShadowObjects& sh = pbr_.shadows;
    // Reuse needs every setting to match. With a 2048 renderer without moment maps, a call for
    // (2048, false) returns here, while (2048, true) or (4096, false) builds a new one. A moment
    // setup whose blur pass was dropped by render_shadow_passes also fails this test and is
    // rebuilt.
    if (sh.renderer && sh.renderer->shadow_map_size() == size && sh.renderer->cascade_count() == kCascades &&
        (sh.renderer->moment_maps() != nullptr) == moment_maps && (!moment_maps || (sh.moment_pass && sh.blur_pass)))
        return {};

    auto renderer = render::shadows::CsmRenderer::create(device_, terrain_csm_config(size, moment_maps));
    QV_TRY(renderer);
    foundation::util::print_line_out("[terrain_scene] CSM renderer created, shadow_map_size=" +
                         std::to_string(renderer->shadow_map_size()) +
                         ", has_moment_maps=" + (renderer->moment_maps() ? "true" : "false"));
    auto uniforms = gpu::resources::tracked_create_buffer(
        device_, gpu::storage_buffer("terrain_viewer.csm_uniforms", sizeof(render::shadows::CsmUniforms)));
    QV_TRY(uniforms);
    std::optional<render::shadows::MomentGenerationPass> moment_pass;
    std::optional<render::shadows::ShadowBlurPass> blur_pass;
    if (moment_maps) {
        auto generation = render::shadows::MomentGenerationPass::create(device_);
        // A moment technique that cannot be set up is reported to the caller as an error; there is
        // no silent switch to plain depth shadows.
        if (!generation)
            return unexpected(Error::render("requested moment shadow technique is unavailable: " +
                                            generation.error().full_text()));
        auto blur = render::shadows::ShadowBlurPass::create(device_);
        if (!blur)
            return unexpected(
                Error::render("requested moment shadow filtering is unavailable: " + blur.error().full_text()));
        moment_pass.emplace(std::move(*generation));
        blur_pass.emplace(std::move(*blur));
    }
    // The bind group refers to the old shadow textures.
    pbr_.bind_group = {};
    sh.moment_pass = std::move(moment_pass);
    sh.blur_pass = std::move(blur_pass);
    sh.renderer.emplace(std::move(*renderer));
    sh.csm_uniforms.emplace(std::move(*uniforms));
    // Counts replacements only, since a call that reuses the current renderer has already
    // returned.
    ++sh.renderers_created;
    foundation::util::print_line_out(std::string("[terrain_scene] Shadows initialized (moment_maps=") +
                         (moment_maps ? "true" : "false") + ")");
    return {};
}

// Builds the depth pipeline once, along with the uniform buffers and bind groups that go with it.
// The renderer must come first because its cascade count decides how many buffers are made. A
// failure leaves depth_pipeline empty, so a later call tries again.
Result<void> ViewerTerrainScene::init_shadow_depth_pipeline() {
    TerrainShadowObjects& sh = pbr_.shadows;
    if (sh.depth_pipeline) return {};
    if (!sh.renderer) {
        QV_TRY(init_shadows_for_config(clamped_shadow_resolution(pbr_config_.shadow_map_res),
                                       pbr_needs_moment_maps(pbr_config_)));
        if (!sh.renderer) return unexpected(Error::render("shadow resources unavailable after initialization"));
    }
    auto layout = shadow_depth_layout(device_);
    QV_TRY(layout);
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device_, "terrain_viewer.shadow_depth.shader",
                                                                shaders::required_text(kShadowDepthShaderPath));
    QV_TRY(shader);
    auto pipeline_layout =
        gpu::create_pipeline_layout(device_, "terrain_viewer.shadow_depth.pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    gpu::RenderPipelineSpec spec;
    spec.label = "terrain_viewer.shadow_depth.pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {shader->module, "vs_shadow", {}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_shadow", {}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = WGPUFrontFace_CCW;
    // With culling off, both faces of the terrain write depth, so the triangle winding does not
    // decide what casts a shadow.
    spec.cull = WGPUCullMode_None;
    gpu::DepthStencilState depth;
    // The rasterizer adds a constant of 2 depth units plus twice the triangle's steepest depth
    // slope, which pushes stored depth away from the light and reduces self-shadowing. A slope of
    // 0.001 per texel adds 0.002. A clamp of 0 means the sum has no limit.
    depth.depth_bias = 2;
    depth.depth_bias_slope_scale = 2.0f;
    depth.depth_bias_clamp = 0.0f;
    spec.depth_stencil = depth;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device_, spec);
    QV_TRY(pipeline);
    sh.depth_layout = std::move(*layout);
    sh.depth_pipeline = std::move(*pipeline);

    sh.pass_uniforms.clear();
    // Each cascade needs its own buffer. Queue writes take effect before the command buffer
    // submitted after them runs, so with one shared buffer every pass would see the last cascade's
    // values.
    for (std::uint32_t i = 0; i < sh.renderer->cascade_count(); ++i) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device_, gpu::uniform_buffer("terrain_viewer.shadow_uniforms_" + std::to_string(i),
                                         sizeof(TerrainShadowPassUniforms)));
        if (!buffer) {
            foundation::util::print_line_err("[terrain_scene] failed to allocate shadow uniform buffer: " +
                                 buffer.error().full_text());
            record_degradation("allocation_fallback", "viewer.shadow_uniform",
                               "shadow depth pass disabled; terrain renders without cast shadows");
            // Undoes the partial setup. Clearing the pipeline matters most: it makes
            // render_shadow_passes return early and stops the guard at the top of this method from
            // taking the setup as complete.
            sh.pass_uniforms.clear();
            sh.depth_pipeline = {};
            return unexpected(std::move(buffer).error());
        }
        sh.pass_uniforms.push_back(std::move(*buffer));
    }
    sh.bind_groups.clear();
    // The groups refer to the terrain's heightmap, so without a terrain the list stays empty and
    // no shadow pass is recorded. The stored generation tells which terrain the groups were built
    // for.
    if (terrain_) {
        sh.bind_groups = build_shadow_bind_groups_for(*terrain_);
        shadow_bind_group_generation_ = terrain_generation_;
    }
    foundation::util::print_line_out("[terrain_scene] Shadow depth pipeline initialized (" +
                         std::to_string(sh.renderer->cascade_count()) + " cascades)");
    return {};
}

// Builds one group per cascade for the terrain passed in, which need not be the current one, and
// changes no member. The result is empty if the pipeline objects, the layout or the sampler are
// not available, so callers must accept a short list.
std::vector<gpu::BindGroup> ViewerTerrainScene::build_shadow_bind_groups_for(const ViewerTerrainData& terrain) const {
    const TerrainShadowObjects& sh = pbr_.shadows;
    std::vector<gpu::BindGroup> groups;
    if (!sh.renderer || !sh.depth_pipeline || sh.pass_uniforms.empty()) return groups;
    auto layout = shadow_depth_layout(device_);
    auto sampler = height_sampler(device_);
    if (!layout || !sampler) return groups;
    const std::size_t count = std::min<std::size_t>(sh.renderer->cascade_count(), sh.pass_uniforms.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto group = gpu::create_bind_group(
            device_, "terrain_viewer.shadow_bind_group_" + std::to_string(i), *layout,
            {gpu::buffer_entry(0, sh.pass_uniforms[i].buffer()), gpu::view_entry(1, terrain.heightmap_view),
             gpu::sampler_entry(2, *sampler)});
        // Stops instead of skipping, because a group's index must equal its cascade's index. If
        // the group for i = 2 fails, the list holds cascades 0 and 1, and only those are drawn.
        if (!group) break;
        groups.push_back(std::move(*group));
    }
    return groups;
}

// Records into the caller's encoder in a fixed order: cascade fit, one depth pass per cascade,
// moment generation, blur. Each step uses the output of the one before. Nothing is returned;
// failures in the moment steps are printed and recorded as degradations, and the depth passes
// already recorded stay in the encoder.
void ViewerTerrainScene::render_shadow_passes(const gpu::CommandEncoder& encoder, const camera::FrameCamera& camera,
                                              std::uint32_t width, std::uint32_t height) {
    TerrainShadowObjects& sh = pbr_.shadows;
    if (!sh.renderer || !terrain_ || !sh.depth_pipeline || sh.bind_groups.empty()) return;
    render::shadows::CsmRenderer& renderer = *sh.renderer;
    renderer.uniforms.technique_reserved[0] = 1.0f;
    // The cascade fit takes the way the light travels, and a projection
    // whose planes are the ones it splits (1 to the shadow distance).
    const foundation::math::Vec3 sun = sun_direction(terrain_->sun_azimuth_deg, terrain_->sun_elevation_deg);
    const float far_plane = renderer.config().max_shadow_distance;
    renderer.update_cascades(camera.view_matrix(), camera.projection(width, height, 1.0f, far_plane),
                             {-sun[0], -sun[1], -sun[2]}, 1.0f, far_plane);

    const std::size_t count = std::min(sh.bind_groups.size(), sh.pass_uniforms.size());
    for (std::size_t i = 0; i < count && i < renderer.cascade_views().size(); ++i) {
        // Must follow update_cascades, so that the light matrix belongs to this frame's camera and
        // sun.
        const TerrainShadowPassUniforms u =
            shadow_pass_uniforms(renderer.uniforms.cascades[i].light_view_proj, *terrain_, camera.anchor.origin);
        gpu::write_value(queue_, sh.pass_uniforms[i].buffer(), u);
        gpu::RenderPassSpec spec;
        spec.label = "shadow_depth_pass_cascade_" + std::to_string(i);
        spec.depth = gpu::DepthAttachment{renderer.cascade_views()[i]};
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        pass.set_pipeline(sh.depth_pipeline);
        pass.set_bind_group(0, sh.bind_groups[i]);
        // No vertex buffer is bound; the vertex shader places each grid vertex from its index and
        // the bind group's uniforms and heightmap.
        pass.draw(kShadowGridVertexCount);
        pass.end();
    }

    // Techniques that do not use moments are finished here, with the depth maps as their result.
    // An unrecognized technique setting also ends here.
    const auto technique = pbr_shadow_technique(pbr_config_.shadow_technique);
    if (!technique || !render::shadows::is_moment_technique(*technique) || !sh.moment_pass || !renderer.moment_maps()) return;
    const gpu::resources::TrackedTexture& moments = *renderer.moment_maps();
    // Sets the cascade depth maps as the source and the moment maps as the target, and has to
    // succeed before the pass is executed.
    if (auto prepared = sh.moment_pass->prepare_textures_checked(device_, *renderer.shadow_maps(), moments);
        !prepared) {
        const std::string error = prepared.error().full_text();
        foundation::util::print_line_err("[terrain_scene] failed to prepare moment maps: " + error);
        record_degradation("validation_failure", "viewer.csm_moment_generation", error);
        return;
    }
    if (auto generated = sh.moment_pass->execute_checked(queue_, encoder, *technique, renderer.cascade_count(),
                                                         renderer.shadow_map_size(), renderer.uniforms.evsm_positive_exp,
                                                         renderer.uniforms.evsm_negative_exp);
        !generated) {
        const std::string error = generated.error().full_text();
        foundation::util::print_line_err("[terrain_scene] failed to generate moment maps: " + error);
        record_degradation("validation_failure", "viewer.csm_moment_generation", error);
        return;
    }
    // A missing blur pass is a valid state, in which the moment maps are used as generated.
    if (!sh.blur_pass) return;
    if (auto blurred = sh.blur_pass->execute(device_, queue_, encoder, moments, renderer.cascade_count(),
                                             renderer.shadow_map_size(), *technique,
                                             renderer.uniforms.evsm_positive_exp);
        !blurred) {
        foundation::util::print_line_err("[terrain_scene] failed to blur moment maps: " + blurred.error().full_text());
        record_degradation("allocation_fallback", "viewer.csm_moment_blur", "moment-map filtering unavailable");
        // Later frames generate moments without blurring.
        sh.blur_pass.reset();
    }
}

}  // namespace qv::viewer::terrain
