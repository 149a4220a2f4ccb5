#include "terrain/renderer/passes/probes/probe_frame.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <memory>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/probes/bake_progress.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

namespace tp = terrain::probes;

constexpr std::uint64_t kProbeRecordBytes = sizeof(tp::GpuProbeData);
constexpr std::uint64_t kProbeUniformBytes = sizeof(tp::ProbeGridUniforms);
constexpr std::uint64_t kReflectionUniformBytes = sizeof(tp::ReflectionProbeGridUniforms);

Result<void> upload_inactive_probes(TerrainScene& scene) {
    const std::array<tp::GpuProbeData, 1> zero{};
    return upload_probe_data(scene, tp::inactive_probe_uniforms(), zero, 0);
}

void write_reflection_uniform(TerrainScene& scene, const tp::ReflectionProbeGridUniforms& uniforms,
                              std::uint64_t report_bytes) {
    gpu::write_value(scene.queue(), scene.probes.reflection_grid_uniforms->buffer(), uniforms);
    scene.probes.state.reflection_report.grid_uniform_bytes = report_bytes;
}

}  // namespace

Result<void> upload_probe_data(TerrainScene& scene, const tp::ProbeGridUniforms& uniforms,
                               std::span<const tp::GpuProbeData> records, std::uint32_t report_count) {
    const std::span<const std::uint8_t> bytes = gpu::bytes_of(records);
    if (!scene.probes.records || scene.probes.records->size() != bytes.size()) {
        QV_TRY_ASSIGN(buffer, gpu::resources::tracked_create_buffer_init(
                                  scene.device(), {.label = "terrain.probes.ssbo",
                                                   .contents = bytes,
                                                   .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst}));
        scene.probes.records = std::make_shared<const gpu::resources::TrackedBuffer>(std::move(buffer));
    } else {
        gpu::write_buffer(scene.queue(), scene.probes.records->buffer(), 0, bytes);
    }
    gpu::write_value(scene.queue(), scene.probes.grid_uniforms->buffer(), uniforms);
    scene.probes.state.irradiance_report = {report_count > 0 ? kProbeUniformBytes : 0,
                                           std::uint64_t{report_count} * kProbeRecordBytes};
    return {};
}

Result<void> prepare_probes(TerrainScene& scene, const terrain::params::ProbeSettingsNative& settings,
                            const tp::HeightGrid& heights, float span, float height_scale,
                            std::uint64_t heightmap_identity) {
    if (!settings.enabled) return upload_inactive_probes(scene);
    IrradianceProbeCache& cache = scene.probes.state.irradiance;
    const std::uint64_t key =
        tp::irradiance_bake_key(settings, heights.width, heights.height, span, height_scale, heightmap_identity);
    if (!(cache.key == key && cache.ready && !cache.records.empty())) {
        const tp::ProbePlacement placement = tp::resolve_placement_from_grid(
            settings.grid_dims, settings.origin, settings.spacing, heights, settings.height_offset, span, height_scale);
        const std::vector<tp::ShCoefficients> baked = tp::bake_irradiance(placement, settings, heights, span, height_scale);
        cache.key = key;
        cache.ready = true;
        cache.grid = placement.grid;
        cache.records.clear();
        for (const tp::ShCoefficients& sh : baked) cache.records.push_back(tp::to_gpu_probe(sh));
        if (cache.records.empty()) {
            foundation::util::log::record(foundation::util::log::Level::Warn, tp::kProbeLogTarget,
                        [] { return "Probe cache missing grid data after bake; disabling probes for this frame"; });
            cache.key.reset();
            cache.ready = false;
            return upload_inactive_probes(scene);
        }
    }
    const auto count = static_cast<std::uint32_t>(cache.records.size());
    return upload_probe_data(scene, tp::active_probe_uniforms(cache.grid, settings.fallback_blend_distance, count),
                             cache.records, count);
}

Result<void> clear_reflection_probe_texture(TerrainScene& scene) {
    QV_TRY_ASSIGN(view, scene.probes.reflection_fallback->create_view(gpu::TextureViewSpec{
                            .label = "terrain.reflection_probes.active_view",
                            .format = WGPUTextureFormat_RGBA16Float,
                            .dimension = WGPUTextureViewDimension_2DArray,
                            .base_mip = 0,
                            .mip_count = 1,
                            .base_layer = 0,
                            .layer_count = 6}));
    scene.probes.reflection_active_view = std::move(view);
    ReflectionProbeCache& cache = scene.probes.state.reflection;
    cache.texture.reset();
    cache.probe_count = 0;
    cache.mip_count = 0;
    ReflectionProbeReport& report = scene.probes.state.reflection_report;
    report.probe_count = 0;
    report.mip_count = 0;
    report.cube_texture_bytes = 0;
    return {};
}

Result<void> prepare_reflection_probes(TerrainScene& scene,
                                       const terrain::params::ReflectionProbeSettingsNative& settings,
                                       const tp::SurfaceShading& shading, const tp::ReflectionEnvironment& environment,
                                       const tp::HeightGrid& heights, float span, float height_scale,
                                       std::uint64_t heightmap_identity) {
    if (!settings.enabled) {
        QV_TRY(clear_reflection_probe_texture(scene));
        write_reflection_uniform(scene, tp::inactive_reflection_uniforms(), 0);
        return {};
    }
    ReflectionProbeCache& cache = scene.probes.state.reflection;
    const std::uint64_t key = tp::reflection_bake_key(settings, heights.width, heights.height, span, height_scale,
                                                      heightmap_identity, environment, shading);
    if (!(cache.key == key && cache.ready && cache.texture)) {
        const tp::ProbePlacement placement = tp::resolve_placement_from_grid(
            settings.grid_dims, settings.origin, settings.spacing, heights, settings.height_offset, span, height_scale);
        const tp::ReflectionBakeConfig config =
            tp::reflection_bake_config(settings, heights, span, height_scale, environment, shading);
        const std::vector<tp::CubeMipChain> chains = tp::bake_reflection_probes(config, placement);
        const auto probes = static_cast<std::uint32_t>(chains.size());
        const std::uint32_t size = config.face_size;
        const std::uint32_t levels = tp::mip_level_count(size);

        if (!(cache.texture && cache.probe_count == probes && cache.face_resolution == size &&
              cache.mip_count == levels)) {
            gpu::TextureSpec spec = gpu::texture_2d_array("terrain.reflection_probes.texture", size, size,
                                                          probes * tp::kCubeFaces, WGPUTextureFormat_RGBA16Float,
                                                          WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
            spec.mip_levels = levels;
            QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(scene.device(), spec));
            QV_TRY_ASSIGN(view, texture.create_view(gpu::view_2d_array("terrain.reflection_probes.view")));
            cache.texture = std::move(texture);
            scene.probes.reflection_active_view = std::move(view);
        }
        for (std::uint32_t p = 0; p < probes; ++p) {
            for (std::uint32_t m = 0; m < levels; ++m) {
                const tp::CubeLevel& level = chains[p][m];
                for (std::uint32_t face = 0; face < tp::kCubeFaces; ++face) {
                    const std::vector<std::uint8_t> bytes = tp::face_half_bytes(level, face);
                    gpu::write_texture(scene.queue(),
                                       {.texture = cache.texture->texture(), .mip_level = m, .z = p * tp::kCubeFaces + face},
                                       bytes, {.bytes_per_row = 8 * level.size, .rows_per_image = level.size},
                                       {level.size, level.size, 1});
                }
            }
        }
        cache.key = key;
        cache.ready = true;
        cache.grid = placement.grid;
        cache.probe_count = probes;
        cache.face_resolution = size;
        cache.mip_count = levels;
        ReflectionProbeReport& report = scene.probes.state.reflection_report;
        report.probe_count = probes;
        report.face_resolution = size;
        report.mip_count = levels;
        report.cube_texture_bytes = tp::cube_texture_bytes(probes, size);
    }
    if (cache.probe_count == 0) {
        write_reflection_uniform(scene, tp::inactive_reflection_uniforms(), 0);
        return {};
    }
    write_reflection_uniform(scene,
                             tp::active_reflection_uniforms(cache.grid, settings, heights, span, height_scale,
                                                            cache.probe_count, cache.face_resolution, cache.mip_count),
                             kReflectionUniformBytes);
    return {};
}

}  // namespace qv::terrain::renderer
