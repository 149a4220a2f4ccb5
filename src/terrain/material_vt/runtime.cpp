#include "terrain/material_vt/runtime.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "foundation/memory/registry.hpp"

namespace qv::terrain::material_vt {

namespace {

constexpr std::uint64_t kRuntimeU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate_u32(std::uint64_t v) noexcept { return static_cast<std::uint32_t>(std::min(v, kRuntimeU32Max)); }

std::uint32_t next_power_of_two_at_least(std::uint32_t count) noexcept {
    return count < 2 ? 1u : saturate_u32(std::bit_ceil(std::uint64_t{count}));
}

}  // namespace

std::uint32_t tiles_at_mip(std::uint32_t tiles, std::uint32_t mip) noexcept {
    const std::uint64_t n = mip >= 32 ? kRuntimeU32Max : (std::uint64_t{1} << mip);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{tiles} + n - 1) / n));
}

std::uint32_t total_pages_for(std::uint32_t width, std::uint32_t height, std::uint32_t tile,
                              std::uint32_t mip_count) noexcept {
    const std::uint32_t divisor = std::max<std::uint32_t>(tile, 1);
    // 32-bit sums as the shaders compute them: a width near 2^32 wraps.
    const std::uint32_t tx = (width + tile - 1) / divisor;
    const std::uint32_t ty = (height + tile - 1) / divisor;
    std::uint64_t total = 0;
    for (std::uint32_t m = 0; m < mip_count; ++m) {
        total += std::min(std::uint64_t{tiles_at_mip(tx, m)} * tiles_at_mip(ty, m), kRuntimeU32Max);
        if (total >= kRuntimeU32Max) return static_cast<std::uint32_t>(kRuntimeU32Max);
    }
    return static_cast<std::uint32_t>(total);
}

Result<std::unique_ptr<TerrainMaterialVTRuntime>> TerrainMaterialVTRuntime::create(const RuntimeConfig& c) {
    const std::uint64_t slot = std::uint64_t{c.tile_size} + 2ull * c.tile_border;
    if (slot == 0 || slot > kRuntimeU32Max)
        return unexpected(Error::invalid_argument("terrain VT slot size " + std::to_string(slot) +
                                                  " must be in 1..=4294967295"));
    if (c.material_count < 1 || c.material_count > 4)
        return unexpected(Error::invalid_argument("terrain VT material_count " + std::to_string(c.material_count) +
                                                  " must be in 1..=4"));
    if (c.mip_count == 0) return unexpected(Error::invalid_argument("terrain VT mip_count must be at least 1"));
    std::uint64_t entries = 0;
    for (std::uint32_t m = 0; m < c.mip_count; ++m)
        entries += std::uint64_t{tiles_at_mip(c.tiles_x, m)} * tiles_at_mip(c.tiles_y, m);
    const std::uint64_t table_bytes = entries * 3 * c.material_count * sizeof(PageTableEntry);
    if (entries > kMaxPageTableBytes || table_bytes > kMaxPageTableBytes)
        return unexpected(Error::budget("terrain VT page table of " + std::to_string(table_bytes) +
                                        " bytes exceeds the " + std::to_string(kMaxPageTableBytes >> 20) +
                                        " MiB limit"));
    const std::uint64_t page_bytes = 4 * slot * slot;
    return std::unique_ptr<TerrainMaterialVTRuntime>(new TerrainMaterialVTRuntime(c, page_bytes));
}

TerrainMaterialVTRuntime::TerrainMaterialVTRuntime(const RuntimeConfig& c, std::uint64_t page_bytes)
    : tile_cache(c.capacity_pages),
      residency(std::uint64_t{c.capacity_pages} * page_bytes, c.family_mask, page_bytes),
      virtual_size_px(c.virtual_size_px),
      sources_generation(c.sources_generation),
      fallback_colors(c.fallback_colors),
      tile_size(c.tile_size),
      tile_border(c.tile_border),
      slot_size(c.tile_size + 2 * c.tile_border),
      atlas_size(c.atlas_size),
      material_count(c.material_count),
      mip_count(c.mip_count),
      tiles_x(c.tiles_x),
      tiles_y(c.tiles_y),
      page_table_base_size(next_power_of_two_at_least(c.tiles_x), next_power_of_two_at_least(c.tiles_y)),
      capacity_pages(c.capacity_pages),
      residency_budget_mb(c.residency_budget_mb),
      family_mask(c.family_mask),
      bc_atlas(c.bc_atlas),
      use_feedback(c.use_feedback) {
    tile_cache.configure_atlas(c.atlas_size, c.atlas_size, slot_size);
    for (std::uint32_t family = 0; family < kMaterialFamilyCount; ++family)
        for (std::uint32_t material = 0; material < material_count; ++material)
            for (std::uint32_t m = 0; m < mip_count; ++m) {
                dirty_levels.insert(static_cast<std::uint32_t>(page_tables.size()));
                page_tables.emplace_back(std::size_t{tiles_at_mip(tiles_x, m)} * tiles_at_mip(tiles_y, m));
            }
    registry_owner = foundation::memory::ResourceRegistry::global().next_resident_owner_id();
    stats.feedback_capacity = feedback_capacity;
}

std::uint32_t TerrainMaterialVTRuntime::level_index(std::uint32_t family, std::uint32_t material,
                                                    std::uint32_t mip) const noexcept {
    return mip + mip_count * (material + material_count * family);
}

TileId TerrainMaterialVTRuntime::tile_cache_id(const TileKey& key) const noexcept {
    const std::uint32_t layer = key.family_slot * std::max<std::uint32_t>(material_count, 1) + key.material_index;
    return {layer * std::max<std::uint32_t>(tiles_x, 1) + key.x, key.y, key.mip_level};
}

const PreparedVTSource* TerrainMaterialVTRuntime::source(std::uint32_t family, std::uint32_t material) const {
    const auto it = prepared_sources.find({family, material});
    return it == prepared_sources.end() ? nullptr : &it->second;
}

std::uint32_t TerrainMaterialVTRuntime::retained_request_total() const noexcept {
    std::uint64_t total = 0;
    for (const auto& set : retained_requests) total += set.size();
    return saturate_u32(total);
}

std::optional<TileKey> TerrainMaterialVTRuntime::resolve_store_key(TileKey& key) {
    const PreparedVTSource* src = source(key.family_slot, key.material_index);
    if (!src) return key;
    auto page_key = [](const TileKey& k) {
        return PageKey{static_cast<std::uint8_t>(k.family_slot), static_cast<std::uint8_t>(k.mip_level), k.x, k.y};
    };
    while (!src->store->contains(page_key(key))) {
        key.mip_level += 1;
        if (key.mip_level >= mip_count) {
            if (stats.store_page_misses < kRuntimeU32Max) stats.store_page_misses += 1;
            return std::nullopt;
        }
        key.x /= 2;
        key.y /= 2;
    }
    return key;
}

void TerrainMaterialVTRuntime::ingest_shader_feedback(std::span<const gpu::transfers::FeedbackEntry> entries) {
    std::unordered_set<TileKey, TileKeyHash> seen;
    const std::uint32_t materials = std::max<std::uint32_t>(material_count, 1);
    for (const gpu::transfers::FeedbackEntry& e : entries) {
        if (e.key == 0) continue;
        const std::uint32_t layer = e.key - 1;
        const std::uint32_t family = layer / materials, material = layer % materials;
        if (family >= kMaterialFamilyCount || e.mip >= mip_count || prepared_sources.empty() ||
            !source(family, material))
            continue;
        if (e.x >= tiles_at_mip(tiles_x, e.mip) || e.y >= tiles_at_mip(tiles_y, e.mip)) continue;
        const TileKey key{family, material, e.x, e.y, e.mip};
        // Each distinct key is resolved once, however often it was sampled.
        if (!seen.insert(key).second) continue;
        TileKey resolved = key;
        if (!resolve_store_key(resolved)) continue;
        if (tile_cache.contains(tile_cache_id(resolved))) continue;
        retained_requests[family_index(family)].insert(resolved);
    }
    latest_feedback.assign(seen.begin(), seen.end());
    std::sort(latest_feedback.begin(), latest_feedback.end(), tile_key_less);
    stats.feedback_requests = stats.retained_requests = retained_request_total();
}

std::vector<repro::provenance::ContributingTile> TerrainMaterialVTRuntime::resolve_feedback_keys_to_tiles(
    std::span<const TileKey> keys) const {
    std::unordered_set<TileKey, TileKeyHash> resident;
    for (const TileKey& key : keys) {
        if (key.mip_level >= mip_count || key.material_index >= material_count ||
            key.family_slot >= kMaterialFamilyCount)
            continue;
        for (std::uint32_t m = key.mip_level; m < mip_count; ++m) {
            const std::uint32_t d = m - key.mip_level;
            const std::uint32_t level = level_index(key.family_slot, key.material_index, m);
            if (level >= page_tables.size()) continue;
            const std::uint32_t nx = tiles_at_mip(tiles_x, m), ny = tiles_at_mip(tiles_y, m);
            const std::uint32_t cx = std::min(nx - 1, d >= 32 ? 0u : key.x >> d);
            const std::uint32_t cy = std::min(ny - 1, d >= 32 ? 0u : key.y >> d);
            const std::uint64_t index = std::uint64_t{cx} + std::uint64_t{nx} * cy;
            const auto& entries = page_tables[level];
            if (index < entries.size() && entries[index].resident != 0) {
                resident.insert({key.family_slot, key.material_index, cx, cy, m});
                break;
            }
        }
    }
    std::vector<repro::provenance::ContributingTile> tiles;
    for (const TileKey& t : resident) {
        const PreparedVTSource* src = source(t.family_slot, t.material_index);
        if (!src) continue;
        const auto hash = tile_content_hashes.find(t);
        tiles.push_back({hash != tile_content_hashes.end() ? hash->second : src->content_hash, t.family_slot,
                         src->source_id, t.x, t.y, t.mip_level});
    }
    std::stable_sort(tiles.begin(), tiles.end(), repro::provenance::feedback_order_less);
    return tiles;
}

std::vector<TileKey> TerrainMaterialVTRuntime::resident_page_keys() const {
    std::vector<TileKey> keys;
    for (std::uint32_t family = 0; family < kMaterialFamilyCount; ++family)
        for (std::uint32_t material = 0; material < material_count; ++material)
            for (std::uint32_t m = 0; m < mip_count; ++m) {
                const std::uint32_t level = level_index(family, material, m);
                if (level >= page_tables.size()) continue;
                const std::uint32_t nx = tiles_at_mip(tiles_x, m), ny = tiles_at_mip(tiles_y, m);
                const auto& entries = page_tables[level];
                const std::size_t n = std::min<std::uint64_t>(entries.size(), std::uint64_t{nx} * ny);
                for (std::size_t i = 0; i < n; ++i)
                    if (entries[i].resident != 0)
                        keys.push_back({family, material, static_cast<std::uint32_t>(i % nx),
                                        static_cast<std::uint32_t>(i / nx), m});
            }
    return keys;
}

void TerrainMaterialVTRuntime::clear_page_entry(const TileKey& key) {
    tile_content_hashes.erase(key);
    if (key.family_slot >= kMaterialFamilyCount || key.material_index >= material_count || key.mip_level >= mip_count)
        return;
    const std::uint32_t nx = tiles_at_mip(tiles_x, key.mip_level), ny = tiles_at_mip(tiles_y, key.mip_level);
    if (key.x >= nx || key.y >= ny) return;
    const std::uint32_t level = level_index(key.family_slot, key.material_index, key.mip_level);
    if (level >= page_tables.size()) return;
    const std::uint64_t index = std::uint64_t{key.x} + std::uint64_t{nx} * key.y;
    if (index >= page_tables[level].size()) return;
    page_tables[level][index] = PageTableEntry{};
    dirty_levels.insert(level);
}

void TerrainMaterialVTRuntime::refresh_stats() {
    stats.feedback_capacity = feedback_capacity;
    stats.feedback_overflow = has_feedback_buffer ? feedback_overflow : 0;
    stats.resident_pages = saturate_u32(tile_cache.entry_count());
    stats.resident_megabytes = static_cast<float>(static_cast<double>(stats.resident_pages) * slot_size * slot_size *
                                                  4.0 / 1048576.0);
    for (std::size_t f = 0; f < kFamilyCount; ++f) stats.families[f] = residency.stats(f);
    foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global();
    for (std::size_t f = 0; f < kMaterialFamilyCount; ++f)
        registry.set_resident_family_for_owner(registry_owner, foundation::memory::kResidentFamilies[f],
                                               stats.families[f].resident_tiles, stats.families[f].resident_bytes);
}

}  // namespace qv::terrain::material_vt
