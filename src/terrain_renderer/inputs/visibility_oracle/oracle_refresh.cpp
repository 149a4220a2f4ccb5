/*
 * Keeps the CPU visibility oracle in step with the frames: a refresh gathers a source and either
 * rasterises it at once or parks it until the first read. When the tiles come from a GPU selection
 * that has not finished, the frame's inputs wait as a pending entry, which the resolve step later
 * turns into a refresh. The pending entry is guarded by pending_mutex, the built oracle and the
 * parked source by oracle_mutex. The code takes the two locks one after the other and does not
 * nest them.
 */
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
                                           std::optional<std::span<const TileInfo>> submitted_tiles,
                                           OracleRasterising when) {
    // An older frame's pending entry goes first, so a later resolve cannot replace this newer
    // result with old inputs. The helper releases its lock before the oracle lock is taken.
    drop_pending(slot);
    util::EngineLock lock(slot.oracle_mutex);
    QV_TRY_ASSIGN(source, gather_cpu_visibility_oracle_source(settings, provider, heights, submitted_tiles));
    // With no source there is nothing to show, so both the built and the parked oracle are emptied
    // and readers do not see a previous frame's.
    if (!source) {
        slot.oracle.reset();
        slot.unbuilt.reset();
        return {};
    }
    // Parking overwrites any source still unread, so three refreshes before one read cost one
    // rasterisation. The earlier oracle stays in its slot until the parked source is built.
    if (when == OracleRasterising::on_first_read) {
        slot.unbuilt = std::move(*source);
        return {};
    }
    QV_TRY_ASSIGN(oracle, rasterise_cpu_visibility_oracle_source(std::move(*source)));
    slot.oracle = std::move(oracle);
    // An older parked source would otherwise be built at the next read and replace the oracle just
    // stored.
    slot.unbuilt.reset();
    return {};
}

Result<void> build_unbuilt_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot) {
    // Under the oracle lock throughout, so that readers arriving together
    // rasterise once and all see the result.
    util::EngineLock lock(slot.oracle_mutex);
    if (!slot.unbuilt) return {};
    // The source leaves the slot before rasterising, so a build that fails is not tried again by
    // the next reader.
    CpuVisibilityOracleSource source = std::move(*std::exchange(slot.unbuilt, std::nullopt));
    ++slot.deferred_builds;
    Result<CpuVisibilityOracle> built = rasterise_cpu_visibility_oracle_source(std::move(source));
    if (built) {
        slot.oracle = std::move(*built);
        return {};
    }
    // Seeing nothing is a valid answer, stored as an empty oracle. Any other error goes to the
    // caller and the previous oracle stays.
    if (built.error().message() != kOracleNothingVisible) return unexpected(std::move(built).error());
    slot.oracle = CpuVisibilityOracle{};
    return {};
}

bool frame_wants_lod_selection_ticket(const terrain_params::TerrainParams& settings, bool selection_submitted) {
    return settings.shading == "visibility" && settings.culling == "frustum" && selection_submitted;
}

Result<void> refresh_cpu_visibility_oracle_from_gpu_selection(
    CpuVisibilityOracleSlot& slot, const std::optional<TerrainGeometryProvider>& provider,
    const terrain_params::TerrainParams& settings, std::vector<float> heights, std::uint32_t width,
    std::uint32_t height, bool selection_submitted, std::uint64_t ticket, const LodSelectionDrain& drain,
    OracleRasterising when) {
    const bool wants_ticket = frame_wants_lod_selection_ticket(settings, selection_submitted);
    // The drain runs for every frame, with no ticket when this frame wants none; whatever tiles it
    // hands back are used for this frame's refresh.
    const std::optional<std::uint64_t> wanted = wants_ticket ? std::optional(ticket) : std::nullopt;
    QV_TRY_ASSIGN(drained, drain(wanted));
    if (drained) {
        const std::span<const TileInfo> tiles = drained->first.tiles;
        return refresh_cpu_visibility_oracle(slot, provider, settings, {heights, width, height}, tiles, when);
    }
    util::EngineLock lock(slot.pending_mutex);
    // Without tiles yet, the settings, heights and ticket are kept for the resolve step. A frame
    // that wants no ticket clears an older wait instead, so superseded settings are not resolved
    // later.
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
        // Taking the entry out under a short lock lets one caller alone resolve it. The lock must
        // be free again before the refresh below, which locks the same mutex to drop pending work.
        util::EngineLock lock(slot.pending_mutex);
        pending = std::exchange(slot.pending, std::nullopt);
    }
    if (!pending) return {};
    // The wait comes before the drain so that the submitted selection can have finished when its
    // ticket is asked for.
    wait_for_submitted_work();
    QV_TRY_ASSIGN(drained, drain(pending->ticket));
    if (!drained) return {};
    const std::span<const TileInfo> tiles = drained->first.tiles;
    return refresh_cpu_visibility_oracle(slot, provider, pending->settings,
                                         {pending->heights, pending->width, pending->height}, tiles);
}

// Receives the outcome of a refresh that has already run. Success and other errors pass through;
// the nothing-visible error becomes an empty oracle, and the parked source is dropped so that no
// later read builds over it.
Result<void> refresh_cpu_visibility_oracle_for_frame(CpuVisibilityOracleSlot& slot, Result<void> refreshed) {
    if (refreshed.ok() || refreshed.error().message() != kOracleNothingVisible) return refreshed;
    util::EngineLock lock(slot.oracle_mutex);
    slot.oracle = CpuVisibilityOracle{};
    slot.unbuilt.reset();
    return {};
}

LodSelectionDrain scene_lod_selection_drain(TerrainScene& scene) {
    // The callable holds the scene by reference and must not outlive it.
    return [&scene](std::optional<std::uint64_t> wanted) { return drain_completed_lod_selection(scene, wanted); };
}

Result<void> refresh_scene_cpu_visibility_oracle(TerrainScene& scene, const terrain_params::TerrainParams& settings,
                                                 OracleHeights heights) {
    return refresh_cpu_visibility_oracle_for_frame(
        scene.visibility_oracle,
        refresh_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider, settings, heights,
                                      std::nullopt, OracleRasterising::on_first_read));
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
                                                         ticket, scene_lod_selection_drain(scene),
                                                         OracleRasterising::on_first_read));
}

Result<void> resolve_pending_cpu_visibility_oracle(TerrainScene& scene) {
    const auto wait = [&scene] { gpu::poll(scene.device(), gpu::PollMode::UntilIdle); };
    QV_TRY(resolve_pending_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider, wait,
                                                 scene_lod_selection_drain(scene)));
    // Resolving comes first because it may leave a parked source, which this call then builds.
    return build_unbuilt_cpu_visibility_oracle(scene.visibility_oracle);
}

}  // namespace qv::terrain_renderer
