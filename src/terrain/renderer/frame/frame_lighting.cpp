#include "terrain/renderer/frame/frame_lighting.hpp"

#include <cmath>

#include "repro/certificate/capture.hpp"
#include "gpu/webgpu/device.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr const char* kCoreLogTarget = "quarvex::terrain::renderer::core";

}  // namespace

render::lighting::Light sun_light(const terrain::params::LightSettingsNative& light) {
    render::lighting::Light l;
    l.type_ = static_cast<std::uint32_t>(render::lighting::LightType::Directional);
    l.cone_cos = {1.0f, 1.0f};
    if (light.intensity > 0.0f) {
        l.intensity = light.intensity;
        l.color = light.color;
        l.dir_ws = light.direction;
    } else {
        l.intensity = 0.0f;
        l.color = {1.0f, 1.0f, 1.0f};
        l.dir_ws = {0.0f, 1.0f, 0.0f};
    }
    return l;
}

repro::timing::GpuTimingConfig terrain_timing_config() {
    return repro::timing::GpuTimingConfig{.label_prefix = "quarvex",
                                   .max_queries_per_frame = 32,
                                   .enable_timestamps = true,
                                   .enable_pipeline_stats = false,
                                   .enable_debug_markers = false};
}

void TerrainScene::set_light_overrides(std::optional<std::vector<render::lighting::Light>> lights) {
    std::lock_guard lock(light_state.overrides_mutex);
    light_state.overrides = std::move(lights);
}

Result<void> TerrainScene::prepare_frame_lighting(const terrain::params::DecodedTerrainSettings& decoded) {
    std::optional<std::vector<render::lighting::Light>> overrides;
    {
        std::lock_guard lock(light_state.overrides_mutex);
        overrides = light_state.overrides;
    }
    foundation::util::EngineLock lock(light_buffer_mutex);
    // The slot advances even when the upload then fails.
    light_buffer.next_frame();
    std::vector<render::lighting::Light> lights;
    if (overrides) {
        lights = std::move(*overrides);
    } else {
        lights.push_back(sun_light(decoded.light));
    }
    auto updated = light_buffer.update(device_, queue_, lights);
    if (!updated) {
        return unexpected(Error::render("Failed to update light buffer: " + updated.error().message()));
    }
    return {};
}

std::optional<repro::timing::GpuTimingManager> TerrainScene::take_render_timing() {
    if (scripted_descent_) return std::nullopt;
    foundation::util::EngineLock lock(timing_mutex_);
    if (timing_) {
        std::optional<repro::timing::GpuTimingManager> taken = std::move(timing_);
        timing_.reset();
        return taken;
    }
    if (!gpu::device_has_feature(device_, WGPUFeatureName_TimestampQuery)) return std::nullopt;
    auto manager = repro::timing::GpuTimingManager::create(device_, queue_, terrain_timing_config());
    if (!manager) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kCoreLogTarget,
                    [&] { return "failed to create GPU timing manager: " + manager.error().display(); });
        return std::nullopt;
    }
    return std::move(*manager);
}

void TerrainScene::store_render_timing(std::optional<repro::timing::GpuTimingManager> manager) {
    if (!manager) return;
    foundation::util::EngineLock lock(timing_mutex_);
    timing_ = std::move(manager);
}

void record_render_timings(std::optional<repro::timing::GpuTimingManager>& manager) {
    if (!manager) return;
    // Submits the scopes still recorded, then waits for every submitted batch.
    auto results = manager->get_results_blocking();
    if (!results) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kCoreLogTarget,
                    [&] { return "GPU timing readback failed: " + results.error().display(); });
        return;
    }
    for (const repro::timing::TimingResult& r : *results)
        repro::certificate::record_pass(r.name, r.timestamp_valid ? r.gpu_time_ms : 0.0, r.draw_calls);
}

}  // namespace qv::terrain::renderer
