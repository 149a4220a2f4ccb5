#include "terrain/renderer/inputs/visibility_oracle/oracle_refresh.hpp"

#include "gpu/webgpu/sync.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/inputs/clipmap/lod_readback.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_geometry.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

namespace {

void drop_pending(CpuVisibilityOracleSlot& slot) {
    foundation::util::EngineLock lock(slot.pending_mutex);
    slot.pending.reset();
}

// The frame's part of a rebuild on first read, under the oracle lock: what
// the immediate rebuild would refuse it refuses, what it would clear it
// clears, and otherwise it keeps the frame's inputs for the reader.
Result<void> leave_unbuilt(CpuVisibilityOracleSlot& slot, const std::optional<TerrainGeometryProvider>& provider,
                           const terrain::params::TerrainParams& settings, std::vector<float> heights,
                           std::uint32_t width, std::uint32_t height,
                           std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles) {
    QV_TRY_ASSIGN(kept, check_cpu_visibility_oracle_frame(settings, provider, submitted_tiles));
    if (!kept) {
        slot.oracle.reset();
        slot.unbuilt.reset();
        return {};
    }
    std::optional<std::vector<terrain::clipmap::TileInfo>> tiles;
    if (submitted_tiles) tiles.emplace(submitted_tiles->begin(), submitted_tiles->end());
    slot.unbuilt = UnbuiltCpuVisibilityOracle{settings, std::move(heights), width, height, std::move(tiles),
                                              std::nullopt};
    return {};
}

// A frame's inputs replace whatever the slot held, rebuilt on first read:
// a rebuild still waiting on an older frame's selection is dropped first.
Result<void> replace_with_unbuilt(CpuVisibilityOracleSlot& slot,
                                  const std::optional<TerrainGeometryProvider>& provider,
                                  const terrain::params::TerrainParams& settings, std::vector<float> heights,
                                  std::uint32_t width, std::uint32_t height,
                                  std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles) {
    drop_pending(slot);
    foundation::util::EngineLock lock(slot.oracle_mutex);
    return leave_unbuilt(slot, provider, settings, std::move(heights), width, height, submitted_tiles);
}

}  // namespace

Result<void> refresh_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                           const std::optional<TerrainGeometryProvider>& provider,
                                           const terrain::params::TerrainParams& settings, OracleHeights heights,
                                           std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles,
                                           OracleBuildTime when) {
    if (when == OracleBuildTime::on_first_read)
        return replace_with_unbuilt(slot, provider, settings,
                                    std::vector<float>(heights.samples.begin(), heights.samples.end()), heights.width,
                                    heights.height, submitted_tiles);
    drop_pending(slot);
    foundation::util::EngineLock lock(slot.oracle_mutex);
    QV_TRY_ASSIGN(built, build_cpu_visibility_oracle(settings, provider, heights, submitted_tiles));
    slot.oracle = std::move(built);
    slot.unbuilt.reset();
    return {};
}

Result<void> build_unbuilt_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                 const std::optional<TerrainGeometryProvider>& provider) {
    // Under the oracle lock throughout, so that readers arriving together
    // build once and all see the result.
    foundation::util::EngineLock lock(slot.oracle_mutex);
    if (!slot.unbuilt) return {};
    const UnbuiltCpuVisibilityOracle unbuilt = std::move(*std::exchange(slot.unbuilt, std::nullopt));
    ++slot.deferred_builds;
    std::optional<std::span<const terrain::clipmap::TileInfo>> tiles;
    if (unbuilt.submitted_tiles) tiles = *unbuilt.submitted_tiles;
    Result<std::optional<CpuVisibilityOracle>> built = build_cpu_visibility_oracle(
        unbuilt.settings, unbuilt.replaced_geometry ? unbuilt.replaced_geometry : provider,
        {unbuilt.heights, unbuilt.width, unbuilt.height}, tiles);
    if (built) {
        slot.oracle = std::move(*built);
        return {};
    }
    // As a frame that sees no terrain leaves it.
    if (built.error().message() != kOracleNothingVisible) return unexpected(std::move(built).error());
    slot.oracle = CpuVisibilityOracle{};
    return {};
}

void keep_geometry_for_unbuilt_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                     std::optional<TerrainGeometryProvider>& replaced) {
    foundation::util::EngineLock lock(slot.oracle_mutex);
    if (!slot.unbuilt || slot.unbuilt->replaced_geometry || !replaced) return;
    ClipmapGeometry* geometry = std::get_if<ClipmapGeometry>(&*replaced);
    if (!geometry) return;
    // Only the host records are read; the device's buffers and selection
    // go with the geometry the scene drops.
    geometry->vertex_buffer.reset();
    geometry->index_buffer.reset();
    geometry->fallback_instance.reset();
    geometry->selector.reset();
    geometry->lod_resources.reset();
    geometry->culler.reset();
    slot.unbuilt->replaced_geometry = std::move(replaced);
    replaced.reset();
}

bool frame_wants_lod_selection_ticket(const terrain::params::TerrainParams& settings, bool selection_submitted) {
    return settings.shading == "visibility" && settings.culling == "frustum" && selection_submitted;
}

Result<void> refresh_cpu_visibility_oracle_from_gpu_selection(
    CpuVisibilityOracleSlot& slot, const std::optional<TerrainGeometryProvider>& provider,
    const terrain::params::TerrainParams& settings, std::vector<float> heights, std::uint32_t width,
    std::uint32_t height, bool selection_submitted, std::uint64_t ticket, const LodSelectionDrain& drain,
    OracleBuildTime when) {
    const bool wants_ticket = frame_wants_lod_selection_ticket(settings, selection_submitted);
    const std::optional<std::uint64_t> wanted = wants_ticket ? std::optional(ticket) : std::nullopt;
    QV_TRY_ASSIGN(drained, drain(wanted));
    if (drained) {
        const std::span<const terrain::clipmap::TileInfo> tiles = drained->first.tiles;
        if (when == OracleBuildTime::now)
            return refresh_cpu_visibility_oracle(slot, provider, settings, {heights, width, height}, tiles);
        // The same as the refresh, keeping the frame's copy of the heights.
        return replace_with_unbuilt(slot, provider, settings, std::move(heights), width, height, tiles);
    }
    foundation::util::EngineLock lock(slot.pending_mutex);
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
        foundation::util::EngineLock lock(slot.pending_mutex);
        pending = std::exchange(slot.pending, std::nullopt);
    }
    if (!pending) return {};
    wait_for_submitted_work();
    QV_TRY_ASSIGN(drained, drain(pending->ticket));
    if (!drained) return {};
    const std::span<const terrain::clipmap::TileInfo> tiles = drained->first.tiles;
    return refresh_cpu_visibility_oracle(slot, provider, pending->settings,
                                         {pending->heights, pending->width, pending->height}, tiles);
}

Result<void> refresh_cpu_visibility_oracle_for_frame(CpuVisibilityOracleSlot& slot, Result<void> refreshed) {
    if (refreshed.ok() || refreshed.error().message() != kOracleNothingVisible) return refreshed;
    foundation::util::EngineLock lock(slot.oracle_mutex);
    slot.oracle = CpuVisibilityOracle{};
    slot.unbuilt.reset();
    return {};
}

void keep_scene_geometry_for_unbuilt_cpu_visibility_oracle(TerrainScene& scene) {
    keep_geometry_for_unbuilt_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider);
}

LodSelectionDrain scene_lod_selection_drain(TerrainScene& scene) {
    return [&scene](std::optional<std::uint64_t> wanted) { return drain_completed_lod_selection(scene, wanted); };
}

Result<void> refresh_scene_cpu_visibility_oracle(TerrainScene& scene, const terrain::params::TerrainParams& settings,
                                                 OracleHeights heights) {
    return refresh_cpu_visibility_oracle_for_frame(
        scene.visibility_oracle,
        refresh_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider, settings, heights,
                                      std::nullopt, OracleBuildTime::on_first_read));
}

Result<void> refresh_scene_cpu_visibility_oracle_from_gpu_selection(TerrainScene& scene,
                                                                    const terrain::params::TerrainParams& settings,
                                                                    std::vector<float> heights, std::uint32_t width,
                                                                    std::uint32_t height, bool selection_submitted,
                                                                    std::uint64_t ticket) {
    return refresh_cpu_visibility_oracle_for_frame(
        scene.visibility_oracle,
        refresh_cpu_visibility_oracle_from_gpu_selection(scene.visibility_oracle, scene.geometry_provider, settings,
                                                         std::move(heights), width, height, selection_submitted,
                                                         ticket, scene_lod_selection_drain(scene),
                                                         OracleBuildTime::on_first_read));
}

Result<void> resolve_pending_cpu_visibility_oracle(TerrainScene& scene) {
    const auto wait = [&scene] { gpu::poll(scene.device(), gpu::PollMode::UntilIdle); };
    QV_TRY(resolve_pending_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider, wait,
                                                 scene_lod_selection_drain(scene)));
    return build_unbuilt_cpu_visibility_oracle(scene.visibility_oracle, scene.geometry_provider);
}

}  // namespace qv::terrain::renderer
