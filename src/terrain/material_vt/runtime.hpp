// The CPU half of the material virtual texture's per-configuration state:
// the page-table mirror, slot cache, residency, prepared sources, feedback
// requests and statistics. The GPU half (atlases, page-table texture,
// staging ring, feedback buffer) is held beside it by the renderer, which
// builds both when a frame first needs them and uses them under its lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/material_vt/family_residency.hpp"
#include "terrain/material_vt/page_store.hpp"
#include "terrain/material_vt/stats.hpp"
#include "terrain/material_vt/tile_cache.hpp"
#include "repro/provenance/contributing_tile.hpp"
#include "gpu/transfers/feedback_stream.hpp"

namespace qv::terrain::material_vt {

// One page-table texel on the host: atlas corner, a resident word
// (non-zero = resident) and a fourth value the paging writes.
struct PageTableEntry {
    float u = 0.0f;
    float v = 0.0f;
    std::uint32_t resident = 0;
    float w = 0.0f;
};
static_assert(sizeof(PageTableEntry) == 16);

struct PreparedVTSource {
    SharedPageStore store;  // already bound to the layer's tile geometry
    foundation::crypto::Sha256Digest content_hash{};
    std::uint32_t source_id = 0;  // 1 + 4 * family + material
};

// What the frame preparation derives from the settings and the device.
struct RuntimeConfig {
    std::pair<std::uint32_t, std::uint32_t> virtual_size_px{0, 0};
    std::uint32_t tile_size = 0;
    std::uint32_t tile_border = 0;
    std::uint32_t atlas_size = 0;
    std::uint32_t material_count = 1;  // 1 to 4
    std::uint32_t mip_count = 1;       // at least 1
    std::uint32_t tiles_x = 1;
    std::uint32_t tiles_y = 1;
    std::uint32_t capacity_pages = 0;
    float residency_budget_mb = 0.0f;
    std::uint32_t family_mask = 0;
    bool bc_atlas = false;
    bool use_feedback = false;
    std::uint64_t sources_generation = 0;
    std::array<std::array<float, 4>, 3> fallback_colors{};
};

inline constexpr std::uint32_t kFeedbackCapacity = 65536;
// The host page table is refused beyond this many bytes: a hostile
// virtual size must not exhaust memory before any GPU work.
inline constexpr std::uint64_t kMaxPageTableBytes = 512ull << 20;

// Tiles per row or column at a mip: ceil(tiles / 2^mip), at least 1.
std::uint32_t tiles_at_mip(std::uint32_t tiles, std::uint32_t mip) noexcept;

// Pages of a full mip chain of a width x height texel image in tiles of
// `tile` texels, saturating at 2^32 - 1.
std::uint32_t total_pages_for(std::uint32_t width, std::uint32_t height, std::uint32_t tile,
                              std::uint32_t mip_count) noexcept;

class TerrainMaterialVTRuntime {
public:
    // Refuses a zero slot size, a material count outside 1..=4, a zero mip
    // count, or a page table too large to hold.
    static Result<std::unique_ptr<TerrainMaterialVTRuntime>> create(const RuntimeConfig& config);

    std::uint32_t level_count() const noexcept { return static_cast<std::uint32_t>(page_tables.size()); }
    // mip + mip_count * (material + material_count * family).
    std::uint32_t level_index(std::uint32_t family, std::uint32_t material, std::uint32_t mip) const noexcept;
    // The slot cache's id of a tile: the layer folded into x.
    TileId tile_cache_id(const TileKey& key) const noexcept;
    const PreparedVTSource* source(std::uint32_t family, std::uint32_t material) const;

    // Feedback of one frame: keeps the distinct in-range keys, sorted, as
    // `latest_feedback`, and retains the store-resolved ones not resident.
    void ingest_shader_feedback(std::span<const gpu::transfers::FeedbackEntry> entries);
    // The key moved up to the finest level at or above its mip the store
    // holds; nothing (and one more store miss) when no level does.
    std::optional<TileKey> resolve_store_key(TileKey& key);
    // The resident tiles that served the keys: each key or its nearest
    // resident ancestor, once, in feedback order.
    std::vector<repro::provenance::ContributingTile> resolve_feedback_keys_to_tiles(std::span<const TileKey> keys) const;
    std::vector<TileKey> resident_page_keys() const;
    void clear_page_entry(const TileKey& key);
    // Residency figures of the statistics block, also told to the memory
    // registry.
    void refresh_stats();
    std::uint32_t retained_request_total() const noexcept;

    // Page tables: one level per (family, material, mip), row-major.
    std::vector<std::vector<PageTableEntry>> page_tables;
    TileCache tile_cache;
    FamilyResidencyTracker residency;
    std::vector<TileKey> latest_feedback;
    MaterialVtStats stats;
    std::atomic<std::uint32_t> not_ready_frames{0};
    std::set<std::uint32_t> dirty_levels;
    std::map<std::pair<std::uint32_t, std::uint32_t>, PreparedVTSource> prepared_sources;
    std::unordered_map<TileKey, foundation::crypto::Sha256Digest, TileKeyHash> tile_content_hashes;
    std::unordered_set<PageKey, PageKeyHash> fetched_store_pages;
    std::array<std::unordered_set<TileKey, TileKeyHash>, kFamilyCount> retained_requests;
    std::uint64_t registry_owner = 0;
    std::pair<std::uint32_t, std::uint32_t> virtual_size_px{0, 0};
    std::uint64_t sources_generation = 0;
    std::array<std::array<float, 4>, 3> fallback_colors{};
    std::uint64_t round_robin_start = 0;
    bool has_previous_camera = false;
    std::pair<float, float> previous_cam_target{0.0f, 0.0f};
    std::uint32_t tile_size = 0, tile_border = 0, slot_size = 0, atlas_size = 0;
    std::uint32_t material_count = 1, mip_count = 1;
    std::uint32_t tiles_x = 1, tiles_y = 1;
    std::pair<std::uint32_t, std::uint32_t> page_table_base_size{1, 1};
    std::uint32_t capacity_pages = 0;
    float residency_budget_mb = 0.0f;
    std::uint32_t feedback_capacity = kFeedbackCapacity;
    std::uint32_t family_mask = 0;
    bool bc_atlas = false;
    bool feedback_readback_staged = false;
    bool provenance_capture = false;
    bool staged_feedback_bitset = false;
    bool use_feedback = false;
    // Whether the renderer holds a feedback buffer for this runtime, and
    // the overflow count of the last readback it parsed.
    bool has_feedback_buffer = false;
    std::uint32_t feedback_overflow = 0;

private:
    TerrainMaterialVTRuntime(const RuntimeConfig& config, std::uint64_t page_bytes);
};

}  // namespace qv::terrain::material_vt
