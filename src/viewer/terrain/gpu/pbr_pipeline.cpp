// The PBR terrain pipeline and its per-frame bind group: sixteen bindings,
// of which the height AO and sun-visibility maps, the raster overlay
// composite and the environment lighting are filled by stand-ins until the
// stages that own those views exist. The shadow block is rewritten each
// frame from the shadow renderer's cascades and the configuration.
#include <mutex>

#include "foundation/util/console_lines.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/number_text.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"
#include "viewer/terrain/terrain_grid.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kMomentsPath = "src/shaders/includes/shadow_moments.wgsl";
constexpr std::string_view kPbrShaderPath = "src/shaders/viewer/terrain_pbr.wgsl";
constexpr std::string_view kBackendPath = "src/shaders/viewer/terrain_pbr_backend.wgsl";
// OpenGL ES has no texel loads from depth bindings, and llvmpipe's OpenGL
// compiler cannot finish the four-moment filter in reasonable time.
constexpr std::string_view kGlBackendPath = "src/shaders/viewer/terrain_pbr_backend_gl.wgsl";

// Seven of the eight parts are the same on each backend and only the last one changes. Whatever
// the shared parts use from the backend part must therefore be declared in both of its variants.
std::string pbr_shader_text(gpu::Backend backend) {
    const std::string_view backend_part = backend == gpu::Backend::Gl ? kGlBackendPath : kBackendPath;
    const std::array<shaders::ShaderPart, 8> parts = {
        shaders::ShaderPart{shaders::kDeterminismIncludePath, shaders::required_text(shaders::kDeterminismIncludePath)},
        shaders::ShaderPart{kMomentsPath, shaders::required_text(kMomentsPath)},
        shaders::ShaderPart{shaders::kCsmUniformsPath, shaders::required_text(shaders::kCsmUniformsPath)},
        shaders::ShaderPart{shaders::kPoissonDiskPath, shaders::required_text(shaders::kPoissonDiskPath)},
        shaders::ShaderPart{kTerrainGridVertexPath, shaders::required_text(kTerrainGridVertexPath)},
        shaders::ShaderPart{kTerrainViewModesPath, shaders::required_text(kTerrainViewModesPath)},
        shaders::ShaderPart{kPbrShaderPath, shaders::required_text(kPbrShaderPath), true},
        shaders::ShaderPart{backend_part, shaders::required_text(backend_part)},
    };
    return shaders::assemble_parts(parts);
}

// The contract between the shader and prepare_pbr_bind_group_internal: the entries there must
// match these in number, binding, type and view dimension, or the device refuses the group. A
// binding added or changed here needs the same change in the shader and in that function.
Result<gpu::BindGroupLayout> pbr_layout(const gpu::Device& device) {
    const auto both = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    const auto fragment = WGPUShaderStage_Fragment;
    // The heightmap and the two heightfield maps (1, 3 and 4) are declared unfilterable, since
    // R32Float cannot be filtered without an optional device feature, and sampler 2 is
    // non-filtering to suit. Binding 7 is a depth array read through the comparison sampler at 8.
    // Binding 11 is read-only storage despite the name of its struct, so its buffer needs storage
    // usage.
    return gpu::create_bind_group_layout(
        device, "terrain_viewer_pbr.bind_group_layout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, sizeof(TerrainPbrUniforms)),
         gpu::texture_layout_entry(1, both, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Vertex, WGPUSamplerBindingType_NonFiltering),
         gpu::texture_layout_entry(3, fragment, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(4, fragment, WGPUTextureSampleType_UnfilterableFloat, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(5, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(6, fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(7, fragment, WGPUTextureSampleType_Depth, WGPUTextureViewDimension_2DArray),
         gpu::sampler_layout_entry(8, fragment, WGPUSamplerBindingType_Comparison),
         gpu::texture_layout_entry(9, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2DArray),
         gpu::sampler_layout_entry(10, fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(11, fragment, WGPUBufferBindingType_ReadOnlyStorage, sizeof(render::shadows::CsmUniforms)),
         gpu::texture_layout_entry(12, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::texture_layout_entry(13, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(14, fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(15, fragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D)});
}

void print_shadow_uniforms_once(const render::shadows::CsmUniforms& u) {
    static std::once_flag once;
    // The flag is static, so the block is printed once per process: later configuration changes or
    // a second scene print nothing more.
    std::call_once(once, [&u] {
        foundation::util::print_line_out("[csm_uniforms] cascade_count=" + std::to_string(u.cascade_count) +
                             ", technique=" + std::to_string(u.technique) +
                             ", shadow_map_size=" + foundation::util::plain_number(u.shadow_map_size));
        // Stops at four cascades whatever the count says: a count of 3 prints cascades 0 to 2, a
        // count of 6 prints 0 to 3.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(u.cascade_count, 4); ++i)
            foundation::util::print_line_out("[csm_uniforms] cascade[" + std::to_string(i) +
                                 "] far_distance=" + foundation::util::fixed_number(u.cascades[i].far_distance, 1));
    });
}

}  // namespace

// Does its work once. While a pipeline exists later calls return at once, so the colour format of
// the first successful call is fixed into it, and passes drawing with it must use that format.
Result<void> ViewerTerrainScene::init_pbr_pipeline(WGPUTextureFormat color_format) {
    if (pbr_.pipeline) return {};
    // The shadow objects come first, at the clamped resolution and with moment maps only if the
    // configuration needs them. An error here ends the call before any layout, shader or pipeline
    // is made.
    QV_TRY(init_shadows_for_config(clamped_shadow_resolution(pbr_config_.shadow_map_res),
                                   pbr_needs_moment_maps(pbr_config_)));
    auto layout = pbr_layout(device_);
    QV_TRY(layout);
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device_, "terrain_viewer_pbr.shader",
                                                                pbr_shader_text(backend_));
    QV_TRY(shader);
    // The pipeline layout is given a pointer to the local layout, which is why that layout moves
    // into the scene only further down.
    auto pipeline_layout = gpu::create_pipeline_layout(device_, "terrain_viewer_pbr.pipeline_layout", {&*layout});
    QV_TRY(pipeline_layout);
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device_, terrain_grid_pipeline_spec("terrain_viewer_pbr.pipeline", std::move(*pipeline_layout), shader->module,
                                            color_format));
    QV_TRY(pipeline);
    // The members are set only after each step has succeeded. A failure above leaves pbr_.pipeline
    // empty, so prepare_pbr_frame tries again on the next frame.
    pbr_.layout = std::move(*layout);
    pbr_.pipeline = std::move(*pipeline);
    foundation::util::print_line_out("[terrain] PBR pipeline initialized");
    return {};
}

// Uploads this frame's uniforms and gathers the sixteen resources into one bind group. Success
// alone does not mean that a group was built: a missing layout, terrain, shadow renderer or shadow
// block also ends the call without an error.
Result<void> ViewerTerrainScene::prepare_pbr_bind_group_internal(const TerrainPbrUniforms& uniforms) {
    QV_TRY(ensure_fallback_texture());
    // Has to precede the group below, which dereferences the environment views and sampler without
    // checking them.
    QV_TRY(ensure_terrain_ibl_resources());
    if (!pbr_.layout || !terrain_) return {};
    // The buffer is made on first use and kept; later frames only replace its contents.
    if (!pbr_.uniform_buffer) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device_, gpu::uniform_buffer("terrain_viewer_pbr.uniform_buffer", sizeof(TerrainPbrUniforms)));
        QV_TRY(buffer);
        pbr_.uniform_buffer.emplace(std::move(*buffer));
    }
    // A queue write takes effect before command buffers submitted after it, so the main pass still
    // being recorded reads these values.
    gpu::write_value(queue_, pbr_.uniform_buffer->buffer(), uniforms);

    // Nearest filtering is required, as binding 2 is declared non-filtering and would refuse a
    // linear sampler. The same sampler may also serve the overlay at binding 6.
    gpu::SamplerSpec sampler_spec = gpu::clamped_sampler("terrain_viewer_pbr.sampler", WGPUFilterMode_Nearest);
    auto sampler = gpu::create_sampler(device_, sampler_spec);
    QV_TRY(sampler);
    pbr_.sampler = std::move(*sampler);

    TerrainShadowObjects& sh = pbr_.shadows;
    if (!sh.renderer) {
        foundation::util::print_line_err("[ERROR] CSM renderer not initialized - cannot create PBR bind group");
        return {};
    }
    const render::shadows::CsmRenderer& renderer = *sh.renderer;
    // One array layer per cascade, starting at layer 0: three cascades give layers 0 to 2. The
    // depth-only aspect fits the depth sample type that the layout declares for binding 7.
    gpu::TextureViewSpec shadow_spec = gpu::view_2d_array("csm_full_shadow_view", 0, renderer.cascade_count());
    shadow_spec.format = WGPUTextureFormat_Depth32Float;
    shadow_spec.aspect = WGPUTextureAspect_DepthOnly;
    shadow_spec.mip_count = 1;
    auto shadow_view = renderer.shadow_maps()->create_view(shadow_spec);
    QV_TRY(shadow_view);
    // Null when the renderer holds no moment maps. The view is then made over its fallback
    // texture, so binding 9 is filled whichever shadow technique is in use.
    const gpu::resources::TrackedTexture* moments = renderer.moment_maps();
    gpu::TextureViewSpec moment_spec =
        moments ? gpu::view_2d_array("csm_moment_texture_view", 0, renderer.cascade_count())
                : gpu::view_2d_array("csm_moment_fallback_view");
    moment_spec.format = WGPUTextureFormat_RGBA16Float;
    moment_spec.mip_count = 1;
    auto moment_view = (moments ? *moments : renderer.moment_fallback()).create_view(moment_spec);
    QV_TRY(moment_view);
    gpu::SamplerSpec moment_sampler_spec = gpu::clamped_sampler("csm.moment.sampler", WGPUFilterMode_Linear);
    moment_sampler_spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    auto moment_sampler = gpu::create_sampler(device_, moment_sampler_spec);
    QV_TRY(moment_sampler);

    // Without the shadow block there is no bind group this frame.
    if (!sh.csm_uniforms) return {};
    // The renderer is read through a const reference and the configuration is applied to a
    // separate block, so its own uniforms stay as they are and a changed setting reaches the
    // shader without a rebuild.
    const render::shadows::CsmUniforms block = pbr_shadow_uniforms(renderer.uniforms, renderer.cascade_count(), pbr_config_);
    gpu::write_value(queue_, sh.csm_uniforms->buffer(), block);
    print_shadow_uniforms_once(block);

    // The raster overlay composite: made empty on first need, rebuilt at the
    // terrain's grid size when stale, and a transparent texel until there
    // is one, so that binding 5 always has a view.
    auto stack = ensure_overlay_stack();
    QV_TRY(stack);
    if ((*stack)->dirty()) QV_TRY((*stack)->build_composite(terrain_->width, terrain_->height));
    if (!(*stack)->composite_view()) QV_TRY((*stack)->ensure_fallback_composite());
    // The pointer is dereferenced unchecked, so the fallback step has to come before this line.
    const gpu::TextureView& overlay_view = *(*stack)->composite_view();

    // The heightfield maps once made, else the fallback (1.0: no occlusion,
    // full sun); the environment views or their black stand-ins.
    const gpu::TextureView* ao_view = heightfield_.height_ao_view();
    const gpu::TextureView* sun_view = heightfield_.sun_visibility_view();
    const gpu::TextureView& height_ao = ao_view ? *ao_view : fallback_view_;
    const gpu::TextureView& sun_visibility = sun_view ? *sun_view : fallback_view_;
    // Preserving colours takes the nearest sampler, so neighbouring overlay texels are not blended
    // into new colours; otherwise the stack's own sampler is used. Binding 6 is declared
    // filtering, which accepts either kind.
    const gpu::Sampler& overlay_sampler = pbr_config_.overlay_preserve_colors ? pbr_.sampler : (*stack)->sampler();
    // Built anew on each call, because the shadow, moment, overlay and map views can differ from
    // the last frame's. The group keeps its own references, so the local views and sampler may go
    // when the function returns.
    auto group = gpu::create_bind_group(
        device_, "terrain_viewer_pbr.bind_group", pbr_.layout,
        {gpu::buffer_entry(0, pbr_.uniform_buffer->buffer()), gpu::view_entry(1, terrain_->heightmap_view),
         gpu::sampler_entry(2, pbr_.sampler), gpu::view_entry(3, height_ao), gpu::view_entry(4, sun_visibility),
         gpu::view_entry(5, overlay_view), gpu::sampler_entry(6, overlay_sampler),
         gpu::view_entry(7, *shadow_view), gpu::sampler_entry(8, renderer.shadow_sampler()),
         gpu::view_entry(9, *moment_view), gpu::sampler_entry(10, *moment_sampler),
         gpu::buffer_entry(11, sh.csm_uniforms->buffer()), gpu::view_entry(12, *ibl_.specular_view()),
         gpu::view_entry(13, *ibl_.irradiance_view()), gpu::sampler_entry(14, *ibl_.sampler()),
         gpu::view_entry(15, *ibl_.brdf_view())});
    QV_TRY(group);
    pbr_.bind_group = std::move(*group);
    return {};
}

// Readies the PBR path for one frame in a fixed order: pipeline, shadow passes, environment,
// uniforms, bind group. Errors are printed and not returned; the outcome is pbr_.draw_pbr. The
// terrain is dereferenced without a check, so callers must have one, as the snapshot ensures by
// returning early. The tag prefixes several messages and also selects behaviour: exactly
// "[render]" means the screen, anything else is treated as a snapshot.
void ViewerTerrainScene::prepare_pbr_frame(const gpu::CommandEncoder& encoder, std::string_view tag,
                                           WGPUTextureFormat color_format, const foundation::math::Mat4& view_proj,
                                           const camera::FrameCamera& camera, std::uint32_t width, std::uint32_t height) {
    // Cleared first, so that each early return below leaves the main pass on the basic path.
    pbr_.draw_pbr = false;
    const bool screen = tag == "[render]";
    // Only prints a notice, once per process. It stands before the enabled test, so it appears
    // even with PBR switched off.
    if (screen && pbr_config_.denoise.enabled) {
        static std::once_flag once;
        std::call_once(once, [] {
            foundation::util::print_line_err(
                "[terrain] Screen-space denoise is currently disabled on the viewer path; skipping interactive denoise");
        });
    }
    if (!pbr_config_.enabled) return;
    const std::string prefix(tag);
    // A failed attempt leaves the pipeline empty, so it is tried, and its error printed, again on
    // each frame until it succeeds.
    if (!pbr_.pipeline) {
        if (auto made = init_pbr_pipeline(color_format); !made)
            foundation::util::print_line_err(prefix + " Failed to initialize PBR pipeline: " + made.error().full_text());
    }
    if (!pbr_.pipeline) return;

    // Shadows, before the main pass that samples them.
    TerrainShadowObjects& sh = pbr_.shadows;
    // Failure here does not end the frame: the shadow passes are skipped and the terrain can still
    // be drawn with PBR.
    if (!sh.depth_pipeline) {
        if (auto made = init_shadow_depth_pipeline(); !made)
            foundation::util::print_line_err(prefix + " Failed to initialize shadow pipeline: " + made.error().full_text());
    }
    // The bind groups belong to one terrain. With groups built for generation 3 and a terrain at
    // generation 4 they are rebuilt and the number stored, so the next frame skips this. Without a
    // depth pipeline the stored number stays behind, and the groups are built once the pipeline
    // exists.
    if (sh.depth_pipeline && shadow_bind_group_generation_ != terrain_generation_) {
        sh.bind_groups = build_shadow_bind_groups_for(*terrain_);
        shadow_bind_group_generation_ = terrain_generation_;
    }
    if (!sh.depth_pipeline)
        foundation::util::print_line_err(prefix + " Skipping shadow passes: pipeline=false");
    else
        render_shadow_passes(encoder, camera, width, height);

    // The environment of this frame (loaded before the uniforms say
    // whether it is there); without one the hemisphere term lights the
    // terrain.
    if (auto prepared = ensure_terrain_ibl_resources(); !prepared)
        foundation::util::print_line_err("[terrain] IBL resource preparation failed: " + prepared.error().display());
    const PbrEnvironment environment{ibl_.environment_present(), ibl_.specular_mip_count()};
    // Takes the size of the target being drawn, which for a snapshot may differ from the screen's.
    // The view block is not part of this call and is filled in just after it.
    TerrainPbrUniforms uniforms = frame_pbr_uniforms(*terrain_, pbr_config_, view_proj, camera.eye,
                                                     camera.anchor.origin, width, height, environment);
    uniforms.view_block = frame_view_block(camera);
    // Snapshots log the overlay values that go into their uniforms; screen frames do not.
    if (!screen) {
        const auto& o = uniforms.overlay_params;
        foundation::util::log::record(foundation::util::log::Level::Debug, kSnapshotLogTarget, [&] {
            return "terrain snapshot overlay_params: enabled=" + foundation::util::plain_number(o[0]) +
                   ", opacity=" + foundation::util::plain_number(o[1]) + ", blend=" + foundation::util::plain_number(o[2]) +
                   ", solid=" + foundation::util::plain_number(o[3]);
        });
    }
    if (auto prepared = prepare_pbr_bind_group_internal(uniforms); !prepared)
        foundation::util::print_line_err("[terrain] PBR bind group preparation failed: " + prepared.error().full_text());
    // The handle decides, not the result above. While it is empty the flag stays false, and the
    // snapshot then prepares the basic overlay instead.
    pbr_.draw_pbr = static_cast<bool>(pbr_.bind_group);
}

}  // namespace qv::viewer::terrain
