// The height streaming runtime of one terrain renderer: everything that
// streams the tiles of a terrain larger than GPU memory into the height
// mosaic under a strict budget. Each step follows the camera, requests the
// tiles the clipmap needs without waiting, uploads finished loads in one
// staged batch and publishes the page table; failed tiles come back after a
// growing wait and never fail a step.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "terrain/clipmap/config.hpp"
#include "terrain/clipmap/level.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/height_streaming/clipmap_streamer.hpp"
#include "terrain/height_streaming/height_loader.hpp"
#include "terrain/height_streaming/streaming_budget.hpp"
#include "terrain/height_streaming/overview_bounds.hpp"
#include "terrain/height_streaming/gpu/globe_focus.hpp"
#include "terrain/height_streaming/gpu/height_mosaic.hpp"
#include "terrain/height_streaming/gpu/height_streaming_stats.hpp"
#include "terrain/height_streaming/gpu/page_table.hpp"
#include "terrain/height_streaming/gpu/upload_ring.hpp"
#include "geo/height_tiles/retry_table.hpp"
#include "geo/height_tiles/tile_reader.hpp"
#include "foundation/memory/owners.hpp"

namespace qv::terrain::height_streaming {

struct HeightStreamingConfig {
    std::uint32_t ring_count = 4;
    std::uint32_t ring_resolution = 64;
    float terrain_extent_m = 0.0f;
    std::uint32_t lod = 2;
    // Already clamped to 8..=1024 by the caller.
    std::uint32_t tile_resolution = 128;
    std::uint64_t max_in_flight = 16;
    std::uint64_t pool_size = 2;
    bool coarse_prefill = true;
    std::optional<std::uint64_t> max_resident_bytes;
    std::optional<std::uint64_t> max_gpu_visible_bytes;
    // Planetary streaming: global tile coordinates around an ECEF focus.
    bool globe = false;
    // The regional overview's rectangle handed to the page table.
    std::optional<PageTableOverview> overview;
};

// What a regional overview switch replaced, kept so that the switch can be
// undone: the page-table header bytes of the previous rectangle, staged on
// the GPU ahead of time, and the previous texture and view. Dropping it
// releases them.
struct HeightOverviewActivation {
    gpu::resources::TrackedBuffer rollback_staging;
    std::shared_ptr<gpu::resources::TrackedTexture> previous_texture;
    std::shared_ptr<gpu::TextureView> previous_view;
    PageTableOverview previous_overview;
};

// A normalised terrain position of the renderer's latest height feedback.
struct FeedbackSample {
    float u = 0.0f;
    float v = 0.0f;
};

// The tile of level `lod` under a feedback sample: coordinates are clamped
// into the unit square (NaN counts as 0), so u = 1 names the last column.
TileId feedback_tile(const FeedbackSample& sample, std::uint32_t lod, std::uint32_t tiles_per_side);

class HeightVtFamilyRuntime {
public:
    // Sizes everything from the budget plan before allocating anything, then
    // books the mosaic and the page table under the owner's height group and
    // starts the loader. With coarse prefill the root tile is requested at
    // once. Any failure releases what was built.
    static Result<std::unique_ptr<HeightVtFamilyRuntime>> create(
        const gpu::Device& device, const gpu::Queue& queue, const foundation::memory::AllocationOwner& owner,
        const HeightStreamingConfig& config, std::shared_ptr<const geo::height_tiles::HeightReader> reader);

    HeightVtFamilyRuntime(const HeightVtFamilyRuntime&) = delete;
    HeightVtFamilyRuntime& operator=(const HeightVtFamilyRuntime&) = delete;
    // Withdraws the runtime's residency from the process registry.
    ~HeightVtFamilyRuntime();

    // One bounded step around the flat camera position (x, y, z); the
    // clipmap follows (x, z). `max_uploads` 0 requests tiles but uploads
    // nothing.
    Result<HeightStreamingStats> stream_step(std::array<float, 3> camera, std::span<const FeedbackSample> feedback,
                                             std::size_t max_uploads);
    // One bounded planetary step: the clipmap follows `focus` (ECEF) and
    // re-anchors its frame at `camera` (ECEF). On a flat runtime the
    // clipmap stays where it is and the other phases run.
    Result<HeightStreamingStats> stream_step_globe(const foundation::math::DVec3& camera, const foundation::math::DVec3& focus,
                                                   std::span<const FeedbackSample> feedback,
                                                   std::size_t max_uploads);

    // Fails only on a globe runtime whose render centre cannot be
    // expressed in its frame.
    Result<HeightStreamingStats> stats() const;

    // Switches the regional overview: the new heights (width x height,
    // first row at the north edge) and rectangle go live together through
    // one staging flight while a second flight stays reserved for undoing
    // the switch. Any failure leaves the overview, the texture, the page
    // table and the reservation as they were.
    Result<HeightOverviewActivation> begin_overview_activation(const LonLatBounds& bounds, std::uint32_t width,
                                                               std::uint32_t height, std::span<const float> heights);
    // Keeps a switch: the flight reserved for undoing it is free again and
    // the previous overview goes with the record.
    void commit_overview_activation(HeightOverviewActivation activation);
    // Undoes a switch: the previous rectangle is copied back into the page
    // table on the GPU ("ridev.height.overview-rollback") and the previous
    // overview texture and rectangle are live again.
    Result<void> rollback_overview_activation(HeightOverviewActivation activation);
    // The same, committed at once: nothing is kept for undoing it.
    Result<void> activate_overview(const LonLatBounds& bounds, std::uint32_t width, std::uint32_t height,
                                   std::span<const float> heights);

    // Tiles kept resident by every globe step; each must be coarser than
    // the target level. A refused list leaves the old one.
    Result<void> set_context_tiles(std::vector<TileId> tiles);

    // Test barrier: blocks until submitted uploads are done and, when the
    // loader has work pending, until one answer is ready for the next drain.
    Result<void> wait_for_progress();

    const HeightMosaic& mosaic() const noexcept { return mosaic_; }
    const PageTable& page_table() const noexcept { return page_table_; }
    const HeightBudgetPlan& plan() const noexcept { return plan_; }
    const terrain::clipmap::ClipmapConfig& clipmap_config() const noexcept { return clipmap_config_; }
    float cell_size() const noexcept { return cell_size_; }
    float terrain_extent() const noexcept { return terrain_extent_; }
    std::uint32_t effective_target_lod() const noexcept { return effective_target_lod_; }
    // Samples a side of the lattice the finest streamed tiles make together
    // (neighbouring tiles share their edge samples): the grid of heights a
    // flat frame drawn from them shows once they are resident.
    std::uint32_t streamed_lattice_samples() const noexcept {
        const std::uint32_t lod = std::min<std::uint32_t>(effective_target_lod_, 20);
        return (std::max<std::uint32_t>(tile_resolution_, 2) - 1) * (1u << lod) + 1;
    }
    const std::unordered_set<TileId, TileIdHash>& resident_fine() const noexcept { return resident_fine_; }
    const std::unordered_set<TileId, TileIdHash>& resident_ancestors() const noexcept { return resident_ancestors_; }
    const geo::height_tiles::RetryTable& retries() const noexcept { return retries_; }
    HeightUploadRing& upload_ring() noexcept { return ring_; }
    bool is_globe() const noexcept { return globe_.has_value(); }
    const std::optional<GlobeStreamingState>& globe_state() const noexcept { return globe_; }
    std::uint32_t overview_resolution() const noexcept { return plan_.overview_resolution; }
    const std::vector<TileId>& context_tiles() const noexcept { return context_tiles_; }

    // The clipmap the streamed rings belong to, as the terrain frame draws
    // it. Flat: centred on the snapped camera of the last step. Globe: the
    // render centre on the sphere (the focus, ECEF) and the camera-relative
    // frame the mesh is expressed in.
    std::array<float, 2> clipmap_center() const noexcept { return center_; }
    std::optional<terrain::globe::GlobeFrame> globe_frame() const;
    std::optional<foundation::math::DVec3> globe_focus() const;
    // Nothing on a flat runtime.
    std::optional<GlobeReanchorState> globe_reanchor_state() const;
    // The level the streamed rings are laid out by: made on first use after
    // the centre (or the globe frame) moved, and kept until it moves again,
    // with the mesh it generated. Globe levels are wrapped onto the sphere
    // through the focus and expressed relative to the frame's anchor.
    terrain::clipmap::ClipmapLevel& clipmap_level();
    // Per ring of a clipmap of `ring_count` rings: whether the tiles of its
    // level, and of the next coarser one, are all loaded. Globe rings read
    // the footprint out to their outer edge (ring i the (i + 1)-th level's);
    // flat rings the tiles at their own level.
    std::vector<std::pair<bool, bool>> clipmap_ring_readiness(std::uint32_t ring_count) const;
    const std::shared_ptr<gpu::resources::TrackedTexture>& overview_texture() const noexcept { return overview_texture_; }
    const gpu::TextureView* overview_view() const noexcept { return overview_view_.get(); }
    // Rises with every batch of tiles (or overview) sent to the GPU: the
    // page table, mosaic and coverage hold what they held while it stays.
    std::uint64_t page_table_updates() const noexcept { return page_table_updates_; }
    // This runtime among every runtime of the process.
    std::uint64_t family_id() const noexcept { return registry_family_id_; }

private:
    HeightVtFamilyRuntime(const gpu::Device& device, const gpu::Queue& queue, const foundation::memory::AllocationOwner& owner,
                          const HeightStreamingConfig& config, const HeightBudgetPlan& plan, HeightMosaic mosaic,
                          PageTable page_table, AsyncTileLoader loader);

    // The tiles of the target level that cover `leaf`, by (lod, y, x).
    std::vector<TileId> expand(const TileId& leaf) const;
    bool request(const TileId& tile);
    void touch_serving_page(const TileId& tile);
    void update_flat_center(std::array<float, 3> camera);
    Result<void> update_globe_center(const foundation::math::DVec3& camera, const foundation::math::DVec3& focus);
    // Phases shared by flat and globe steps, from the feedback samples on.
    Result<HeightStreamingStats> finish_step(std::span<const FeedbackSample> feedback, std::size_t max_uploads);
    // The missing ancestors of the first required leaf, requested so that
    // page misses near the focus find a coarse page quickly; returns the
    // whole chain for the retry filter.
    std::vector<TileId> request_local_ancestors();
    void reconcile_ring();
    Result<void> upload_finished_loads(std::size_t max_uploads);
    // Frees a slot for a new tile by evicting the least recently used tile
    // other than the root; false when no tile can go.
    bool make_room();
    void forget_evicted(const TileId& victim);
    void record_uploaded(const TileId& tile);
    void schedule_retry(const TileId& tile) { retries_.schedule(tile, step_counter_); }
    std::uint64_t group_bytes() const;
    void publish_residency() const;

    HeightBudgetPlan plan_;
    HeightUploadRing ring_;
    foundation::memory::AllocationOwner owner_;
    AsyncTileLoader loader_;
    HeightMosaic mosaic_;
    PageTable page_table_;
    ClipmapStreamer streamer_;
    terrain::clipmap::ClipmapConfig clipmap_config_;
    float terrain_extent_;
    float cell_size_;
    std::array<float, 2> center_{0.0f, 0.0f};
    std::optional<terrain::clipmap::ClipmapLevel> level_;
    std::optional<GlobeStreamingState> globe_;
    // Each globe level's footprint of the last step (centre block first).
    std::vector<std::vector<TileId>> globe_footprints_;
    std::vector<TileId> context_tiles_;
    std::shared_ptr<gpu::resources::TrackedTexture> overview_texture_;
    std::shared_ptr<gpu::TextureView> overview_view_;

    std::unordered_set<TileId, TileIdHash> resident_fine_;
    std::unordered_set<TileId, TileIdHash> resident_ancestors_;
    std::unordered_set<TileId, TileIdHash> requested_keys_;
    std::map<TileId, std::set<TileId>> incomplete_leaves_;
    geo::height_tiles::RetryTable retries_;
    std::uint64_t registry_family_id_;

    std::uint64_t tiles_requested_ = 0;
    std::uint64_t tiles_uploaded_ = 0;
    std::uint64_t ancestor_fallbacks_ = 0;
    std::uint64_t coarse_prefilled_ = 0;
    std::uint64_t bounded_steps_ = 0;
    std::uint64_t page_table_updates_ = 0;
    std::uint64_t step_counter_ = 0;
    std::uint32_t effective_target_lod_;
    std::uint32_t tile_resolution_;
    bool coarse_prefill_;
};

}  // namespace qv::terrain::height_streaming
