#include "terrain_renderer/inputs/visibility_oracle/oracle_refresh.hpp"

#include "gpu/sync.hpp"
#include "terrain_renderer/base/try_assign.hpp"
#include "terrain_renderer/inputs/clipmap/lod_readback.hpp"
#include "terrain_renderer/inputs/visibility_oracle/oracle_geometry.hpp"
#include "terrain_renderer/scene/scene.hpp"
#include "util/engine_lock.hpp"

namespace qv::terrain_renderer {

namespace {

void drop_pending(CpuVisibilityOracleSlot& slot) {
    util::EngineLock lock(slot.pending_mutex);
    slot.pending.reset();
}

}  // namespace

Result<void> refresh_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                           const std::optional<TerrainGeometryProvider>& provider,
                                           const terrain_params::TerrainParams& settings, OracleHeights heights,
                                           std::optional<std::span<const TileInfo>> submitted_tiles) {
    drop_pending(slot);
    util::EngineLock lock(slot.oracle_mutex);
    QV_TRY_ASSIGN(built, build_cpu_visibility_oracle(settings, provider, heights, submitted_tiles));
    slot.oracle = std::move(built);
    return {};
}

bool frame_wants_lod_selection_ticket(const terrain_params::TerrainParams& settings, bool selection_submitted) {
    return settings.shading == "visibility" && settings.culling == "frustum" && selection_submitted;
}

Result<void> refresh_cpu_visibility_oracle_from_gpu_selection(
    CpuVisibilityOracleSlot& slot, const std::optional<TerrainGeometryProvider>& provider,
    const terrain_params::TerrainParams& settings, std::vector<float> heights, std::uint32_t width,
    std::uint32_t height, bool selection_submitted, std::uint64_t ticket, const LodSelectionDrain& drain) {
    const bool wants_ticket = frame_wants_lod_selection_ticket(settings, selection_submitted);
    const std::optional<std::uint64_t> wanted = wants_ticket ? std::optional(ticket) : std::nullopt;
    QV_TRY_ASSIGN(drained, drain(wanted));
    if (drained) {
        const std::span<const TileInfo> tiles = drained->first.tiles;
        return refresh_cpu_visibility_oracle(slot, provider, settings, {heights, width, height}, tiles);
    }
    util::EngineLock lock(slot.pending_mutex);
    if (wants_ticket)
        slot.pending = PendingCpuVisibilityOracle{settings, std::move(heights), width, height, ticket};
    else
        slot.pending.reset();
    return {};
}

Result<void> resolve_pending_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                   const std::optional<TerrainGeometryProvider>& provider,
                                                   const std::function<void()>& wait_for_submitted_work,
                                                   const LodSelectionDrain& drain) {
    std::optional<PendingCpuVisibilityOracle> pending;
    {
        util::EngineLock lock(slot.pending_mutex);
        pending = std::exchange(slot.pending, std::nullopt);
    }
    if (!pending) return {};
    wait_for_submitted_work();
    QV_TRY_ASSIGN(drained, drain(pending->ticket));
    if (!drained) return {};
    const std::span<const TileInfo> tiles = drained->first.tiles;
    return refresh_cpu_visibility_oracle(slot, provider, pending->settings,
                                         {pending->heights, pending->width, pending->height}, tiles);
}

Result<void> refresh_cpu_visibility_oracle_for_frame(CpuVisibilityOracleSlot& slot, Result<void> refreshed) {
    if (refreshed.ok() || refreshed.error().message() != kOracleNothingVisible) return refreshed;
    util::EngineLock lock(slot.oracle_mutex);
    slot.oracle = CpuVisibilityOracle{};
    return {};
}

LodSelectionDrain scene_lod_selection_drain(TerrainScene& scene) {
    return [&scene](std::optional<std::uint64_t> wanted) { return drain_completed_lod_selection(scene, wanted); };
}

Result<void> refresh_scene_cpu_visibility_oracle(TerrainScene& scene, const terrain_params::TerrainParams& settings,
                                                 OracleHeights heights) {
    return refresh_cpu_visibility_oracle_for_frame(
        scene.visibility_oracle, refresh_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider,
                                                               settings, heights, std::nullopt));
}

Result<void> refresh_scene_cpu_visibility_oracle_from_gpu_selection(TerrainScene& scene,
                                                                    const terrain_params::TerrainParams& settings,
                                                                    std::vector<float> heights, std::uint32_t width,
                                                                    std::uint32_t height, bool selection_submitted,
                                                                    std::uint64_t ticket) {
    return refresh_cpu_visibility_oracle_for_frame(
        scene.visibility_oracle,
        refresh_cpu_visibility_oracle_from_gpu_selection(scene.visibility_oracle, scene.geometry_provider, settings,
                                                         std::move(heights), width, height, selection_submitted,
                                                         ticket, scene_lod_selection_drain(scene)));
}

Result<void> resolve_pending_cpu_visibility_oracle(TerrainScene& scene) {
    const auto wait = [&scene] { gpu::poll(scene.device(), gpu::PollMode::UntilIdle); };
    return resolve_pending_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider, wait,
                                                 scene_lod_selection_drain(scene));
}

}  // namespace qv::terrain_renderer
