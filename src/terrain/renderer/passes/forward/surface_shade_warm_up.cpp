#include "terrain/renderer/passes/forward/surface_shade_warm_up.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/util/engine_lock.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/context/helper_device.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/ibl/gpu_objects.hpp"
#include "render/ibl/quality.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/shadows/uniforms.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/params/terrain_uniforms.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "terrain/renderer/passes/sky/aerial_table_pass.hpp"
#include "terrain/renderer/passes/warm_up_heights.hpp"
#include "terrain/renderer/passes/water_reflection/water_reflection.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

// Everything the side thread binds and draws into, made on the calling
// thread; the groups keep what they refer to alive, the textures are kept
// beside them for the views.
struct SurfaceShadeWarmUp::StandIns {
    PreparedMaterials materials;
    // Deques: the groups' inputs point into them while they grow.
    std::deque<gpu::resources::TrackedTexture> textures;
    std::deque<gpu::TextureView> views;
    std::deque<gpu::resources::TrackedBuffer> buffers;
    std::optional<gpu::BindGroup> main, shadow, atmosphere, water_reflection, material_layer;
    const gpu::BindGroup* noop_shadow = nullptr;
    const gpu::BindGroup* samples = nullptr;
    gpu::TextureView colour_view, depth_view;
    // The frame's lighting group when it is ready before the frame starts,
    // else the maker of one once the maps are made.
    const gpu::BindGroup* ibl = nullptr;
    std::function<std::optional<IblBindGroup>()> ibl_when_ready;
    // Drawn beside: stand-in streamed heights on the helper device.
    std::optional<HeightPagingBinding> pages;
    std::optional<gpu::Sampler> ibl_sampler;
    std::optional<gpu::resources::TrackedBuffer> ibl_uniforms;
    std::optional<gpu::BindGroup> ibl_stand_in;
};

// What the warm-up drawn on the helper device learns on the calling thread
// of the frame's device-bound inputs: the shapes its stand-ins take.
struct SurfaceShadeWarmUp::Beside {
    gpu::context::HelperDevice helper;
    gpu::Adapter adapter;
    struct Pages {
        gpu::TextureSpec atlas, coverage;
        std::uint64_t page_table_bytes = 0;
    };
    std::optional<Pages> pages;
};

namespace {

// A side of 1 where the frame's is a power of two, else 3: the driver keys
// its variant on that, never on the size itself.
std::uint32_t stand_in_side(std::uint32_t n) { return std::has_single_bit(n) ? 1u : 3u; }

// On another device the stand-in must share with the frame's texture its
// format, dimension, power-of-two sides, layer count and whether it has one
// level or more: a side of 2 where the frame's is a power of two, else 3,
// either of which takes a second level.
std::uint32_t mirrored_spec_side(std::uint32_t n) { return std::has_single_bit(n) ? 2u : 3u; }

gpu::TextureSpec mirrored_spec(const gpu::TextureSpec& real, std::string label) {
    const auto side = mirrored_spec_side;
    gpu::TextureSpec spec = real;
    spec.label = std::move(label);
    spec.size.width = side(real.size.width);
    spec.size.height = side(real.size.height);
    if (real.dimension == WGPUTextureDimension_3D) spec.size.depth_or_layers = side(real.size.depth_or_layers);
    spec.mip_levels = real.mip_levels > 1 ? 2u : 1u;
    spec.samples = 1;
    spec.usage = WGPUTextureUsage_TextureBinding;
    return spec;
}

bool shader_cache_disabled() {
    for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
        const char* set = std::getenv(name);
        if (set == nullptr) continue;
        std::string value(set);
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return value == "1" || value == "true" || value == "yes" || value == "y";
    }
    return false;
}

Result<const gpu::TextureView*> stand_in_texture(const gpu::Device& device, SurfaceShadeWarmUp::StandIns& out,
                                                 gpu::TextureSpec spec) {
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(device, spec));
    out.views.push_back(texture.create_view());
    out.textures.push_back(std::move(texture));
    return &out.views.back();
}

Result<const gpu::Buffer*> zero_buffer(const gpu::Device& device, SurfaceShadeWarmUp::StandIns& out, std::size_t bytes,
                                       WGPUBufferUsage usage) {
    const std::vector<std::uint8_t> zeros(bytes, 0);
    QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer_init(device, {"terrain.surface.shade_warm_up.block", zeros, usage}));
    out.buffers.push_back(std::move(buffer));
    return &out.buffers.back().buffer();
}

// `beside`: the scene is the helper device's; what the frame binds from its
// own device is stood in for by textures of the same shape.
Result<std::unique_ptr<SurfaceShadeWarmUp::StandIns>> make_stand_ins(TerrainScene& scene, const TerrainFrameInputs& in,
                                                                     const TerrainProgramFeatures& features,
                                                                     const SurfaceShadeWarmUp::Beside* beside) {
    const gpu::Device& device = scene.device();
    const terrain::params::TerrainParams& params = *in.params;
    const terrain::params::DecodedTerrainSettings& decoded = params.decoded;
    const std::array<std::uint32_t, 2> internal = internal_size(params.size_px, params.render_scale);
    auto out = std::make_unique<SurfaceShadeWarmUp::StandIns>();

    // Group 0: the frame's own material textures (the set's texture array
    // is shared with the frame, the maps are made as the frame makes them)
    // over blocks of zeros,
    // stand-in heights of the frame's shape, which also stand in for the
    // coarse AO made from them, the scene's height curve.
    QV_TRY_ASSIGN(materials, prepare_material_textures(scene, *in.material_set, params, beside != nullptr));
    out->materials = std::move(materials);
    // Layers of images, or the material virtual texture, are read through
    // the forward pass: such a frame keeps no samples, and none are made.
    if (!out->materials.gpu || !out->materials.gpu->every_layer_flat)
        return unexpected(Error::unsupported("the frame's layers are shaded forward"));
    if (!beside) {
        foundation::util::EngineLock vt_lock(scene.vt.mutex);
        if (scene.vt.material.runtime) return unexpected(Error::unsupported("the frame reads the virtual texture"));
    }
    QV_TRY_ASSIGN(shading, zero_buffer(device, *out, sizeof(ShadingBlock), WGPUBufferUsage_Uniform));
    QV_TRY_ASSIGN(overlay, zero_buffer(device, *out, sizeof(OverlayBlock), WGPUBufferUsage_Uniform));
    QV_TRY_ASSIGN(heights, create_warm_up_heights(device, "terrain.surface.shade_warm_up.heights",
                                                  HeightGridShape{in.heightmap.rows, in.heightmap.columns}));
    out->views.push_back(heights.create_view());
    const gpu::TextureView* heights_view = &out->views.back();
    out->textures.push_back(std::move(heights));
    out->views.push_back(scene.height_curve->texture.create_view());
    const gpu::TextureView* curve_view = &out->views.back();
    QV_TRY_ASSIGN(uniforms, zero_buffer(device, *out, sizeof(terrain::params::TerrainUniforms), WGPUBufferUsage_Uniform));
    const HeightPagingBinding* pages = in.height_pages ? &*in.height_pages : nullptr;
    if (beside && beside->pages) {
        QV_TRY_ASSIGN(page_table, zero_buffer(device, *out, beside->pages->page_table_bytes,
                                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst));
        QV_TRY_ASSIGN(atlas, stand_in_texture(device, *out,
                                              mirrored_spec(beside->pages->atlas, "terrain.surface.shade_warm_up.atlas")));
        QV_TRY_ASSIGN(coverage,
                      stand_in_texture(device, *out,
                                       mirrored_spec(beside->pages->coverage, "terrain.surface.shade_warm_up.coverage")));
        out->pages = HeightPagingBinding{.page_table = page_table, .atlas = atlas, .coverage = coverage};
        pages = &*out->pages;
    } else if (beside) {
        pages = nullptr;
    }
    MainGroupInputs main;
    main.uniforms = uniforms;
    main.height_view = pages && pages->overview ? pages->overview : heights_view;
    const MainGroupMaterials material_views{.albedo = &out->materials.gpu->view,
                                            .albedo_sampler = &out->materials.gpu->sampler,
                                            .shading = shading,
                                            .colormap = &out->materials.colormap_view,
                                            .map_sampler = &out->materials.map_sampler,
                                            .overlay = overlay,
                                            .detail_normal = out->materials.detail_normal
                                                                 ? &out->materials.detail_normal->view
                                                                 : nullptr};
    main.material_views = &material_views;
    main.height_curve_view = curve_view;
    main.height_pages = pages;
    // The frame binds the coarse AO it makes from its heights where it
    // wants one and samples no streamed heights, else the white fallback.
    main.coarse_ao_allowed = false;
    if (wants_coarse_ao(params) && pages == nullptr) main.coarse_ao_stand_in = heights_view;
    QV_TRY_ASSIGN(main_group, create_terrain_main_bind_group(scene, "terrain.surface.shade_warm_up.main", main));
    out->main = std::move(main_group);

    // Group 3: the scene's atlas for the frame's shadow settings (made
    // before the frame's inputs) over a block of zeros, or the no-op group.
    if (features.shadows) {
        if (beside) QV_TRY(ensure_terrain_shadow_atlas(scene, scene.shadow.state, decoded.shadows));
        if (!scene.shadow.csm) return unexpected(Error::render("no shadow atlas"));
        QV_TRY_ASSIGN(csm_block, zero_buffer(device, *out, sizeof(render::shadows::CsmUniforms), WGPUBufferUsage_Storage));
        QV_TRY_ASSIGN(shadow, create_terrain_shadow_group(scene, *scene.shadow.csm, *csm_block));
        out->views.push_back(std::move(shadow.shadow_view));
        out->views.push_back(std::move(shadow.moment_view));
        out->shadow = std::move(shadow.bind_group);
    } else {
        out->noop_shadow = &scene.shadow.noop->bind_group;
    }

    // Group 4: the sky at the frame's internal size and the aerial table,
    // where the frame draws them, over the scene's fog block.
    AtmosphereInputs atmosphere;
    if (decoded.sky.enabled) {
        QV_TRY_ASSIGN(sky, stand_in_texture(device, *out,
                                            gpu::texture_2d("terrain.surface.shade_warm_up.sky", stand_in_side(internal[0]),
                                                            stand_in_side(internal[1]), WGPUTextureFormat_RGBA16Float,
                                                            WGPUTextureUsage_TextureBinding)));
        atmosphere.sky_view = sky;
        if (decoded.sky.aerial_perspective) {
            const auto [width, height, depth] = kAerialTableSize;
            QV_TRY_ASSIGN(aerial, stand_in_texture(device, *out,
                                                   gpu::texture_3d("terrain.surface.shade_warm_up.aerial",
                                                                   stand_in_side(width), stand_in_side(height),
                                                                   stand_in_side(depth), WGPUTextureFormat_RGBA16Float,
                                                                   WGPUTextureUsage_TextureBinding)));
            atmosphere.aerial_view = aerial;
        }
    }
    QV_TRY_ASSIGN(atmosphere_group, create_terrain_atmosphere_bind_group(scene, atmosphere));
    out->atmosphere = std::move(atmosphere_group);

    // Group 5: the reflection target at the frame's size, as its forward
    // pass keeps it.
    QV_TRY(ensure_reflection_targets(scene, internal[0], internal[1]));
    {
        foundation::util::EngineLock reflection_lock(scene.reflection.mutex);
        QV_TRY_ASSIGN(water, gpu::create_bind_group(device, "terrain.surface.shade_warm_up.water_reflection",
                                                    scene.water_reflection_layout,
                                                    {gpu::buffer_entry(0, scene.reflection.uniforms->buffer()),
                                                     gpu::view_entry(1, scene.reflection.texture.view),
                                                     gpu::sampler_entry(2, scene.reflection.sampler)}));
        out->water_reflection = std::move(water);
    }

    // Group 6: the scene's layer and probe blocks with the frame's material
    // maps; a frame shaded from the samples binds the virtual texture's
    // fallbacks.
    MaterialLayerBindings layer = scene_material_layer_bindings(scene);
    layer.normal_map = &out->materials.normal_map.view;
    layer.roughness_map = &out->materials.roughness_map.view;
    layer.mask_map = &out->materials.mask_map.view;
    layer.map_sampler = &out->materials.map_sampler;
    layer.albedo_map = &out->materials.albedo_map.view;
    QV_TRY_ASSIGN(layer_group, create_material_layer_bind_group(scene, layer));
    out->material_layer = std::move(layer_group);

    // Group 7: the frame's own samples (kept by the scene for its size);
    // on the helper, samples of the same shape, not of the same size (the
    // helper's scene keeps them only for the warm-up).
    const auto mirrored_side = [&](std::uint32_t n) { return beside ? mirrored_spec_side(n) : n; };
    QV_TRY_ASSIGN(samples, surface_samples_bind_group(scene, mirrored_side(internal[0]), mirrored_side(internal[1])));
    out->samples = samples;

    // The shading pass's target formats, one texel each.
    QV_TRY_ASSIGN(colour, gpu::resources::tracked_create_texture(
                              device, gpu::texture_2d("terrain.surface.shade_warm_up.colour", 1, 1, scene.color_format(),
                                                      WGPUTextureUsage_RenderAttachment)));
    QV_TRY_ASSIGN(depth, gpu::resources::tracked_create_texture(
                             device, gpu::texture_2d("terrain.surface.shade_warm_up.depth", 1, 1,
                                                     WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment)));
    out->colour_view = colour.create_view();
    out->depth_view = depth.create_view();
    out->textures.push_back(std::move(colour));
    out->textures.push_back(std::move(depth));

    if (beside) {
        // The lighting is stood in for once the frame's maps are made.
    } else if (in.await_ibl) {
        if (!in.ibl_when_ready) return unexpected(Error::render("no lighting for the warm-up"));
        out->ibl_when_ready = in.ibl_when_ready;
    } else {
        out->ibl = in.ibl;
    }
    return out;
}

// Group 2 on the helper device: maps of the shapes every quality tier
// makes (half floats, sides of powers of two; one level of irradiance and
// of the BRDF table, several of the specular map), made as the maps are, so
// that the warm-up need not wait for the frame's own maps.
Result<const gpu::BindGroup*> lighting_stand_in(TerrainScene& scene, SurfaceShadeWarmUp::StandIns& out) {
    const gpu::Device& device = scene.device();
    const render::ibl::TierSizes sizes = render::ibl::tier_sizes(render::ibl::kDefaultQuality);
    const auto side = mirrored_spec_side;
    const auto map = [&](std::uint32_t size, std::uint32_t layers, std::uint32_t levels)
        -> Result<const gpu::resources::TrackedTexture*> {
        QV_TRY_ASSIGN(texture, render::ibl::detail::create_rgba16f_texture(
                                   device, "terrain.surface.shade_warm_up.lighting", side(size), side(size), layers,
                                   std::min<std::uint32_t>(levels, 2), WGPUTextureUsage_TextureBinding));
        out.textures.push_back(std::move(texture));
        return &out.textures.back();
    };
    QV_TRY_ASSIGN(irradiance_map, map(sizes.irradiance_size, render::ibl::kCubeFaceCount, 1));
    QV_TRY_ASSIGN(specular_map, map(sizes.specular_size, render::ibl::kCubeFaceCount, sizes.specular_mip_levels));
    QV_TRY_ASSIGN(brdf_map, map(sizes.brdf_size, 1, 1));
    QV_TRY_ASSIGN(irradiance, render::ibl::detail::cube_view(*irradiance_map, "terrain.surface.shade_warm_up.irradiance",
                                                             irradiance_map->mip_level_count()));
    QV_TRY_ASSIGN(specular, render::ibl::detail::cube_view(*specular_map, "terrain.surface.shade_warm_up.specular",
                                                           specular_map->mip_level_count()));
    QV_TRY_ASSIGN(brdf, render::ibl::detail::image_view(*brdf_map, "terrain.surface.shade_warm_up.brdf"));
    out.views.push_back(std::move(irradiance));
    const gpu::TextureView& irradiance_view = out.views.back();
    out.views.push_back(std::move(specular));
    const gpu::TextureView& specular_view = out.views.back();
    out.views.push_back(std::move(brdf));
    const gpu::TextureView& brdf_view = out.views.back();
    QV_TRY_ASSIGN(sampler, gpu::create_sampler(device, render::lighting::ibl_environment_sampler_spec()));
    out.ibl_sampler = std::move(sampler);
    const IblUniforms values = ibl_uniforms(1.0f, 0.0f, sizes.specular_mip_levels);
    QV_TRY_ASSIGN(uniforms, gpu::resources::tracked_create_buffer_init(
                                device, {"terrain.surface.shade_warm_up.ibl", gpu::bytes_of(values), WGPUBufferUsage_Uniform}));
    out.ibl_uniforms = std::move(uniforms);
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.surface.shade_warm_up.ibl_group", scene.ibl_layout,
                                                {gpu::view_entry(0, specular_view), gpu::view_entry(1, irradiance_view),
                                                 gpu::sampler_entry(2, *out.ibl_sampler), gpu::view_entry(3, brdf_view),
                                                 gpu::buffer_entry(4, out.ibl_uniforms->buffer())}));
    out.ibl_stand_in = std::move(group);
    return &*out.ibl_stand_in;
}

// One full-screen triangle with the program into the stand-ins' targets.
std::optional<gpu::SubmissionIndex> draw_warm_up(TerrainScene& scene, SurfaceShadeWarmUp::StandIns& in,
                                                 const gpu::RenderPipeline& program, const gpu::BindGroup& ibl) {
    const TerrainPassGroups groups{.main = &*in.main,
                                   .ibl = &ibl,
                                   .shadow = in.shadow ? &*in.shadow : in.noop_shadow,
                                   .atmosphere = &*in.atmosphere,
                                   .water_reflection = &*in.water_reflection,
                                   .material_layer = &*in.material_layer};
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "terrain.surface.shade_warm_up");
    {
        // The lights are group 1, as the shading pass binds them.
        foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "terrain.surface.shade_warm_up.pass",
                      .colors = {gpu::ColorAttachment{.view = in.colour_view}},
                      .depth = gpu::DepthAttachment{.view = in.depth_view, .depth_clear = 1.0f}});
        pass.set_pipeline(program);
        set_terrain_pass_groups(pass, scene, groups);
        pass.set_bind_group(7, *in.samples);
        pass.draw(3, 1);
        pass.end();
    }
    auto commands = gpu::finish_commands(scene.device(), encoder);
    if (!commands) return std::nullopt;
    return gpu::submit(scene.queue(), {&*commands});
}

// Where the helper device pays (a software adapter) and the driver keeps
// what it compiles where every device of the process finds it (Mesa's
// shader cache, unless turned off), the warm-up is drawn on the helper: its
// queue compiles the variant beside the frame's own queue work, and the
// frame's draw finds it compiled. What only the frame's device holds must
// be one the stand-ins can take the shape of.
std::optional<SurfaceShadeWarmUp::Beside> beside_for(const TerrainScene& scene, const TerrainFrameInputs& in) {
    if (shader_cache_disabled() || !in.params->overlays.empty()) return std::nullopt;
    auto context = gpu::context::try_ctx();
    if (!context) return std::nullopt;
    const gpu::context::GpuContext& ctx = **context;
    if (!gpu::context::helper_device_pays(ctx) || ctx.device().get() != scene.device().get()) return std::nullopt;
    SurfaceShadeWarmUp::Beside beside;
    if (in.height_pages && in.height_pages->page_table) {
        const terrain::height_streaming::HeightVtFamilyRuntime* runtime = in.height_pages->runtime;
        if (runtime == nullptr) return std::nullopt;
        beside.pages = SurfaceShadeWarmUp::Beside::Pages{.atlas = runtime->mosaic().height_texture().spec(),
                                                         .coverage = runtime->mosaic().coverage_texture().spec(),
                                                         .page_table_bytes = runtime->page_table().byte_size()};
    }
    auto helper = gpu::context::helper_device(ctx, gpu::context::HelperRole::Shading);
    if (!helper) return std::nullopt;
    beside.helper = std::move(*helper);
    beside.adapter = scene.adapter();
    return beside;
}

}  // namespace

bool surface_shade_warm_up_stands_in_for(const TerrainFrameInputs& in, const TerrainProgramFeatures& features) {
    if (in.params == nullptr || in.material_set == nullptr) return false;
    if (!in.await_ibl && in.ibl == nullptr) return false;
    const terrain::params::TerrainParams& params = *in.params;
    const terrain::params::DecodedTerrainSettings& d = params.decoded;
    // A frame shaded through the visibility buffer keeps no samples: the
    // warm-up would make them for nothing.
    if (params.shading == "visibility") return false;
    // Nor does a planetary clipmap, which shades with each vertex's up.
    if (in.height_pages && in.height_pages->runtime && in.height_pages->runtime->is_globe()) return false;
    if (features.water || features.probes || d.height_ao.enabled || d.sun_visibility.enabled) return false;
    if (d.sky.enabled && d.sky.model == terrain::params::SkyModelNative::Voduza) return false;
    return !(params.height_curve_mode == "lut" && params.height_curve_lut);
}

bool surface_shade_warm_up_helps(TerrainScene& scene, const TerrainProgramFeatures& features) {
    if (surface_shade_program_made(scene, features)) return false;
    const Result<gpu::AdapterInfo> info = gpu::adapter_info(scene.adapter());
    return info && info->device_type == gpu::DeviceType::Cpu;
}

std::unique_ptr<SurfaceShadeWarmUp> SurfaceShadeWarmUp::start(TerrainScene& scene, const TerrainFrameInputs& in,
                                                              const TerrainProgramFeatures& features) {
    bool frame_reads_virtual_texture = false;
    {
        foundation::util::EngineLock vt_lock(scene.vt.mutex);
        frame_reads_virtual_texture = scene.vt.material.runtime != nullptr;
    }
    if (std::optional<Beside> beside = frame_reads_virtual_texture ? std::nullopt : beside_for(scene, in)) {
        std::unique_ptr<SurfaceShadeWarmUp> warm_up(new SurfaceShadeWarmUp(nullptr));
        warm_up->beside_ = true;
        try {
            warm_up->thread_ = std::thread([&scene, &in, features, beside = std::move(*beside), self = warm_up.get()] {
                self->run_beside(scene, in, features, beside);
            });
            return warm_up;
        } catch (const std::system_error&) {
            // No thread: the warm-up is drawn on the frame's device.
        }
    }
    Result<std::unique_ptr<StandIns>> stand_ins = make_stand_ins(scene, in, features, nullptr);
    if (!stand_ins) return nullptr;
    std::unique_ptr<SurfaceShadeWarmUp> warm_up(new SurfaceShadeWarmUp(std::move(*stand_ins)));
    try {
        warm_up->thread_ = std::thread([&scene, features, self = warm_up.get()] { self->run(scene, features); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return warm_up;
}

SurfaceShadeWarmUp::SurfaceShadeWarmUp(std::unique_ptr<StandIns> stand_ins) : stand_ins_(std::move(stand_ins)) {}

void SurfaceShadeWarmUp::finish() {
    if (thread_.joinable()) thread_.join();
}

SurfaceShadeWarmUp::~SurfaceShadeWarmUp() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void SurfaceShadeWarmUp::run(TerrainScene& scene, TerrainProgramFeatures features) {
    const gpu::SideThreadWork beside;
    // The program once its compile is over; looked at now and then, so
    // that the scene's pipeline lock is never held while it compiles.
    const gpu::RenderPipeline* program = nullptr;
    while (program == nullptr) {
        if (stop_.load()) return;
        const SurfaceShadeProgram found = surface_shade_program_if_compiled(scene, features);
        if (found.state == SurfaceShadeProgram::State::none) return;
        if (found.state == SurfaceShadeProgram::State::taken) {
            program = found.program;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    StandIns& in = *stand_ins_;
    std::optional<IblBindGroup> lighting;
    const gpu::BindGroup* ibl = in.ibl;
    if (in.ibl_when_ready) {
        lighting = in.ibl_when_ready();
        if (!lighting || stop_.load()) return;
        ibl = &lighting->bind_group;
    }
    if (!draw_warm_up(scene, in, *program, *ibl)) return;
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    ++scene.pipeline_cache.surface_shade_warm_ups;
}

void SurfaceShadeWarmUp::run_beside(TerrainScene& scene, const TerrainFrameInputs& frame_in,
                                    TerrainProgramFeatures features, const Beside& beside) {
    const gpu::SideThreadWork side;
    // A scene of the helper device's own gives the program's group layouts,
    // the scene's samplers, fallbacks, shadow atlas, reflection target and
    // samples of the frame's shape; it goes with the warm-up.
    auto helper_scene = TerrainScene::create(beside.helper.device, beside.helper.queue, beside.adapter);
    if (!helper_scene || stop_.load()) return;
    TerrainScene& helper = **helper_scene;
    // Goes before the scene it refers to.
    Result<std::unique_ptr<StandIns>> stand_ins = make_stand_ins(helper, frame_in, features, &beside);
    if (!stand_ins || stop_.load()) return;
    StandIns& in = **stand_ins;
    Result<const gpu::RenderPipeline*> program = surface_shade_program(helper, features);
    if (!program || stop_.load()) return;
    Result<const gpu::BindGroup*> ibl = lighting_stand_in(helper, in);
    if (!ibl) return;
    const std::optional<gpu::SubmissionIndex> drawn = draw_warm_up(helper, in, **program, **ibl);
    if (!drawn) return;
    // The frame's shading pass must find the variant compiled: the draw has
    // executed before the frame joins.
    (void)gpu::poll_until(helper.device(), *drawn);
    foundation::util::EngineLock pipeline_lock(scene.pipeline_mutex);
    ++scene.pipeline_cache.surface_shade_warm_ups;
    ++scene.pipeline_cache.surface_shade_warm_ups_beside;
}

}  // namespace qv::terrain::renderer
