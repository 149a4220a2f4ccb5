// Keeping the scene's CPU visibility oracle in step with the frames: the
// geometry preparation rebuilds it before drawing; after submission a frame
// whose tiles the GPU selects rebuilds it from the selection's readback, or,
// when the readback is not back yet, leaves a pending rebuild that the
// oracle's readers complete. The scene's frames take only the frame's part
// of a rebuild (whether it keeps an oracle, and its inputs) and leave the
// build to the first reader; what that reader sees is what an immediate
// rebuild would have left.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_build.hpp"
#include "terrain/renderer/state/cpu_visibility_oracle.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Collects completed GPU selection readbacks: the one with the wanted ticket
// number, with that number; nothing when it is not back yet (or when no
// ticket is wanted, after consuming every completed readback).
using LodSelectionDrain = std::function<Result<std::optional<std::pair<LodSelectionResult, std::uint64_t>>>(
    std::optional<std::uint64_t> wanted)>;

// When a rebuild builds: at once, or on the oracle's first read (the
// frame's inputs are kept unbuilt, replacing any unbuilt earlier frame).
enum class OracleBuildTime { now, on_first_read };

// Drops any pending rebuild, then rebuilds the oracle (or clears it when the
// frame keeps none). A failed rebuild keeps the previous oracle.
Result<void> refresh_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                           const std::optional<TerrainGeometryProvider>& provider,
                                           const terrain::params::TerrainParams& settings, OracleHeights heights,
                                           std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles,
                                           OracleBuildTime when = OracleBuildTime::now);

// Whether a frame that has been submitted waits for its GPU tile selection:
// visibility shading, frustum culling, and a selection submitted.
bool frame_wants_lod_selection_ticket(const terrain::params::TerrainParams& settings, bool selection_submitted);

// After a frame's submission: a ticket is wanted only for visibility shading
// with frustum culling when the frame submitted a selection. A drained
// result rebuilds the oracle from its tiles; a wanted readback that is not
// back yet leaves a pending rebuild (replacing an earlier one); otherwise
// the pending rebuild is dropped.
Result<void> refresh_cpu_visibility_oracle_from_gpu_selection(
    CpuVisibilityOracleSlot& slot, const std::optional<TerrainGeometryProvider>& provider,
    const terrain::params::TerrainParams& settings, std::vector<float> heights, std::uint32_t width,
    std::uint32_t height, bool selection_submitted, std::uint64_t ticket, const LodSelectionDrain& drain,
    OracleBuildTime when = OracleBuildTime::now);

// Builds the oracle a frame left unbuilt, if any, on the geometry it was
// left with (the scene's `provider`, or the records kept when the scene
// replaced it). A camera that saw no terrain leaves an oracle without
// triangles, as the frame would have.
Result<void> build_unbuilt_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                 const std::optional<TerrainGeometryProvider>& provider);

// Before the scene replaces its geometry: an unbuilt oracle on it takes the
// geometry's host records (moved out of `replaced`, which is left empty).
void keep_geometry_for_unbuilt_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                     std::optional<TerrainGeometryProvider>& replaced);

// Completes a pending rebuild: waits for the submitted GPU work, drains the
// pending ticket and rebuilds from its tiles; nothing pending, or nothing
// drained, leaves the oracle as it is.
Result<void> resolve_pending_cpu_visibility_oracle(CpuVisibilityOracleSlot& slot,
                                                   const std::optional<TerrainGeometryProvider>& provider,
                                                   const std::function<void()>& wait_for_submitted_work,
                                                   const LodSelectionDrain& drain);

// A frame goes on when its camera sees no terrain: the oracle then holds no
// triangles (every pick answers background) instead of failing the frame or
// keeping an earlier frame's (built or unbuilt) triangles.
Result<void> refresh_cpu_visibility_oracle_for_frame(CpuVisibilityOracleSlot& slot, Result<void> refreshed);

// The scene's drain of GPU selection readbacks (drain_completed_lod_selection).
LodSelectionDrain scene_lod_selection_drain(TerrainScene& scene);

// The same on the scene's oracle and geometry, for the frame and the
// oracle's readers. The frame's refreshes go on when the camera sees no
// terrain (refresh_cpu_visibility_oracle_for_frame) and build on first
// read; the readers' completion resolves a pending rebuild, then builds
// what is left unbuilt.
Result<void> refresh_scene_cpu_visibility_oracle(TerrainScene& scene, const terrain::params::TerrainParams& settings,
                                                 OracleHeights heights);
Result<void> refresh_scene_cpu_visibility_oracle_from_gpu_selection(TerrainScene& scene,
                                                                    const terrain::params::TerrainParams& settings,
                                                                    std::vector<float> heights, std::uint32_t width,
                                                                    std::uint32_t height, bool selection_submitted,
                                                                    std::uint64_t ticket);
Result<void> resolve_pending_cpu_visibility_oracle(TerrainScene& scene);
void keep_scene_geometry_for_unbuilt_cpu_visibility_oracle(TerrainScene& scene);

}  // namespace qv::terrain::renderer
