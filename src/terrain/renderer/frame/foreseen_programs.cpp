#include "terrain/renderer/frame/foreseen_programs.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "gpu/webgpu/sync.hpp"
#include "render/shadows/uniforms.hpp"
#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/inputs/material_context.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/forward/surface_write_warm_up.hpp"
#include "terrain/renderer/passes/shadow/caster_warm_up.hpp"
#include "terrain/renderer/passes/shadow/shadow_math.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::uint64_t kSurfaceSampleBytesPerPixel = 16 * kSurfaceSampleTargets;

// The paths the forward pass will find the frame's bound values reach
// (frame_program_features), read from the settings that make those values.
TerrainProgramFeatures foreseen_features(const TerrainScene& scene, const TerrainFrameInputs& in, bool clipmap) {
    const terrain::params::TerrainParams& params = *in.params;
    const terrain::params::DecodedTerrainSettings& d = params.decoded;
    TerrainProgramFeatures features = kDefaultFrameTerrainPaths;
    // Shadows bind their cascade block when they are on; every cascade then
    // holds the same light matrix over equal layers, so none blends.
    features.shadows = d.shadows.enabled;
    if (features.shadows) {
        render::shadows::CsmUniforms block{};
        block.technique = static_cast<std::uint32_t>(select_terrain_shadow_technique(d.shadows.technique));
        const ShadowBlockPaths paths = shadow_block_paths(block, true);
        features.shadow_pcf = paths.pcf;
        features.shadow_moments = paths.moments;
    }
    // As the fog block says: a fog density, or the sky with its aerial
    // perspective.
    features.atmosphere = !(d.fog.density <= 0.0f) || (d.sky.enabled && d.sky.aerial_perspective);
    // The frame's probe grids are made from its settings, before its draw.
    features.probes = d.probes.enabled || d.reflection_probes.enabled;
    // A mask that does not fit the heights gives way to the fallback.
    features.water = in.water_mask && in.water_mask->rows == in.heightmap.rows &&
                     in.water_mask->columns == in.heightmap.columns;
    features.parallax = d.pom.enabled && !(d.pom.scale <= 0.0f);
    features.debug_views = std::lround(resolve_debug_mode(color_debug_modes(params.debug_mode).effective)) != 0;
    features.height_pages = in.height_pages && in.height_pages->page_table != nullptr;
    // Frames shaded from the samples bind neither layer images nor the
    // material virtual texture (frame_shades_surface_deferred).
    features.virtual_texture = false;
    features.layer_textures = false;
    // One-sample clipmap frames count their shading.
    features.shading_counters = clipmap;
    // The frame's lights: the scene's override list, else the sun alone.
    {
        std::lock_guard lock(scene.light_state.overrides_mutex);
        const auto& overrides = scene.light_state.overrides;
        features.local_lights = overrides && lights_reach_local_paths(*overrides);
    }
    features.material_maps = layer_block_reaches_material_maps(material_layer_record(d.materials));
    features.height_curve = height_curve_mode_index(params.height_curve_mode) != 0.0f;
    features.detail = d.detail.enabled;
    features.height_fog = !(d.fog.density <= 0.0f);
    features.no_data = params.nodata_height_below.has_value();
    return features;
}

}  // namespace

std::optional<ForeseenSurfacePrograms> foresee_surface_programs(const TerrainScene& scene,
                                                                const TerrainFrameInputs& in) {
    if (in.params == nullptr || in.aov || in.cache) return std::nullopt;
    const terrain::params::TerrainParams& params = *in.params;
    if (params.msaa_samples > 1 || !scene.surface_samples.enabled || !device_holds_surface_samples(scene.device()))
        return std::nullopt;
    const std::array<std::uint32_t, 2> internal = internal_size(params.size_px, params.render_scale);
    // The draw's own budget check, on the internal size the frame's targets take.
    if (std::uint64_t{internal[0]} * internal[1] * kSurfaceSampleBytesPerPixel > scene.surface_samples.budget_bytes.load())
        return std::nullopt;
    const bool clipmap = terrain::frame_compiler::is_clipmap_camera_mode(params.camera_mode);
    return ForeseenSurfacePrograms{foreseen_features(scene, in, clipmap),
                                   clipmap ? SurfaceGeometry::clipmap : SurfaceGeometry::mesh_grid};
}

bool start_foreseen_frame_programs(TerrainScene& scene, const TerrainFrameInputs& in) {
    const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(scene, in);
    return foreseen && start_foreseen_surface_programs(scene, foreseen->features, foreseen->geometry);
}

namespace {

bool warms_up(const TerrainFrameInputs& in) {
    return in.params != nullptr && !in.aov && !in.cache &&
           terrain::frame_compiler::is_clipmap_camera_mode(in.params->camera_mode);
}

}  // namespace

void warm_up_foreseen_caster(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (!warms_up(in) || !in.params->decoded.shadows.enabled || !clipmap_caster_warm_up_helps(scene)) return;
    const HeightPagingBinding* pages = in.height_pages ? &*in.height_pages : nullptr;
    (void)warm_up_clipmap_caster(scene, HeightGridShape{in.heightmap.rows, in.heightmap.columns}, pages);
}

std::unique_ptr<SurfaceShadeWarmUp> warm_up_foreseen_surface_shade(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (!warms_up(in)) return nullptr;
    const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(scene, in);
    if (!foreseen || foreseen->geometry != SurfaceGeometry::clipmap ||
        !surface_shade_warm_up_stands_in_for(in, foreseen->features) ||
        !surface_shade_warm_up_helps(scene, foreseen->features))
        return nullptr;
    return SurfaceShadeWarmUp::start(scene, in, foreseen->features);
}

void warm_up_foreseen_surface_write(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (!warms_up(in)) return;
    const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(scene, in);
    if (!foreseen || foreseen->geometry != SurfaceGeometry::clipmap ||
        !clipmap_surface_write_warm_up_helps(scene, foreseen->features))
        return;
    const HeightPagingBinding* pages = in.height_pages ? &*in.height_pages : nullptr;
    (void)warm_up_clipmap_surface_write(scene, foreseen->features,
                                        HeightGridShape{in.heightmap.rows, in.heightmap.columns}, pages);
}

void settle_foreseen_frame_programs(TerrainScene& scene) { settle_foreseen_surface_programs(scene); }

ForeseenKernels::ForeseenKernels(TerrainScene& scene, const TerrainFrameInputs& in) {
    if (in.params == nullptr) return;
    const terrain::params::SkySettingsNative& sky = in.params->decoded.sky;
    if (!sky.enabled) return;
    const terrain::params::SkyModelNative model = sky.model;
    const bool voduza = model == terrain::params::SkyModelNative::Voduza;
    const bool aerial = sky.aerial_perspective;
    try {
        made_ = std::async(std::launch::async, [&scene, model, voduza, aerial] {
            const gpu::SideThreadWork beside;
            (void)(voduza ? voduza_sky_kernel(scene) : sky_kernel(scene, model));
            if (aerial) (void)aerial_table_kernel(scene);
        });
    } catch (const std::system_error&) {
        // No thread: the forward pass makes them.
    }
}

ForeseenKernels::~ForeseenKernels() {
    if (made_.valid()) made_.wait();
}

FrameForesight::FrameForesight(TerrainScene& scene, const TerrainFrameInputs& in)
    : started_(start_foreseen_frame_programs(scene, in) ? &scene : nullptr) {}

FrameForesight::~FrameForesight() {
    if (started_) settle_foreseen_frame_programs(*started_);
}

}  // namespace qv::terrain::renderer
