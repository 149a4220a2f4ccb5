#include "terrain/material_vt/paging.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "terrain/material_vt/saturating.hpp"
#include "formats/texture_codecs/bc5.hpp"
#include "formats/texture_codecs/bc7.hpp"

namespace qv::terrain::material_vt {
namespace {

constexpr std::uint64_t kBatchBytes = 8'388'608;
constexpr std::uint32_t kMaxBatchPages = 512;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

Error no_conversion(const TileKey& key, PageFormat format, PageFormat needed) {
    return Error::invalid_data("VT store page " + debug_text(key) + " is " + std::string(debug_name(format)) +
                               "; family " + std::to_string(key.family_slot) + " needs " +
                               std::string(debug_name(needed)) + " and no conversion exists");
}

// A unit normal's z from its two stored components, as a byte.
std::uint8_t rebuilt_normal_z(std::uint8_t r, std::uint8_t g) {
    const double x = r / 127.5 - 1.0;
    const double y = g / 127.5 - 1.0;
    const double z = std::sqrt(std::max(1.0 - x * x - y * y, 0.0));
    return static_cast<std::uint8_t>(std::clamp(std::round((z * 0.5 + 0.5) * 255.0), 0.0, 255.0));
}

Result<std::vector<std::uint8_t>> rgba8_atlas_data(const TileKey& key, const PageBytes& page, std::uint32_t side) {
    switch (page.format) {
        case PageFormat::Bc7Srgb:
        case PageFormat::Bc7Unorm: return formats::texture_codecs::bc7::decode_bc7_rgba8(page.bytes, side, side);
        case PageFormat::Bc5Unorm: {
            auto rg_result = formats::texture_codecs::bc5::decode_bc5_rg8(page.bytes, side, side);
            if (!rg_result) return unexpected(rg_result.error());
            auto rg = std::move(*rg_result);
            std::vector<std::uint8_t> rgba(rg.size() * 2);
            for (std::size_t i = 0; i < rg.size() / 2; ++i) {
                rgba[4 * i] = rg[2 * i];
                rgba[4 * i + 1] = rg[2 * i + 1];
                rgba[4 * i + 2] = rebuilt_normal_z(rg[2 * i], rg[2 * i + 1]);
                rgba[4 * i + 3] = 255;
            }
            return rgba;
        }
        case PageFormat::Rgba8Srgb: return page.bytes;
        case PageFormat::R32Float: break;
    }
    return unexpected(no_conversion(key, page.format, PageFormat::Rgba8Srgb));
}

Result<std::vector<std::uint8_t>> bc_atlas_data(const TileKey& key, const PageBytes& page, std::uint32_t side) {
    const std::optional<PageFormat> native = key.family_slot < kMaterialFamilyCount
                                                 ? native_page_format(key.family_slot)
                                                 : std::nullopt;
    if (!native) return unexpected(Error::unsupported("unsupported material VT family " + std::to_string(key.family_slot)));
    if (page.format == *native) return page.bytes;
    if (page.format == PageFormat::Rgba8Srgb) {
        if (key.family_slot != kNormalSlot) return formats::texture_codecs::bc7::encode_bc7_rgba8(page.bytes, side, side);
        std::vector<std::uint8_t> rg(page.bytes.size() / 2);
        for (std::size_t i = 0; i < rg.size() / 2; ++i) {
            rg[2 * i] = page.bytes[4 * i];
            rg[2 * i + 1] = page.bytes[4 * i + 1];
        }
        return formats::texture_codecs::bc5::encode_bc5_rg8(rg, side, side);
    }
    return unexpected(no_conversion(key, page.format, *native));
}

TileKey key_of_evicted(const TerrainMaterialVTRuntime& runtime, const TileId& id) {
    const std::uint32_t tiles_x = std::max<std::uint32_t>(runtime.tiles_x, 1);
    const std::uint32_t materials = std::max<std::uint32_t>(runtime.material_count, 1);
    const std::uint32_t layer = id.x / tiles_x;
    return {layer / materials, layer % materials, id.x % tiles_x, id.y, id.level};
}

void forget_page(TerrainMaterialVTRuntime& runtime, const TileKey& key) {
    runtime.residency.on_evict(key);
    runtime.clear_page_entry(key);
}

std::uint32_t saturating_increment(std::uint32_t value) {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

void mark_resident(TerrainMaterialVTRuntime& runtime, const TileKey& key, const AtlasSlot& slot) {
    const std::uint32_t level = runtime.level_index(key.family_slot, key.material_index, key.mip_level);
    if (level >= runtime.page_tables.size()) return;
    const std::uint64_t entry = std::uint64_t{key.y} * tiles_at_mip(runtime.tiles_x, key.mip_level) + key.x;
    std::vector<PageTableEntry>& table = runtime.page_tables[level];
    if (entry < table.size()) table[entry] = PageTableEntry{slot.u, slot.v, 1, 0.0f};
    runtime.dirty_levels.insert(level);
}

// One request; fails only where the frame must end.
Result<void> page_in(TerrainMaterialVTRuntime& runtime, const TileKey& key,
                     const std::unordered_set<TileKey, TileKeyHash>& retained_entered, AtlasUploader& uploader) {
    const std::size_t family = family_index(key.family_slot);
    const TileId id = runtime.tile_cache_id(key);
    MaterialVtStats& stats = runtime.stats;
    if (runtime.tile_cache.access_tile(id)) {
        runtime.residency.note_access(key);
        stats.cache_hits = saturating_increment(stats.cache_hits);
        runtime.retained_requests[family].erase(key);
        return {};
    }
    const PreparedVTSource* source = runtime.source(key.family_slot, key.material_index);
    if (source == nullptr) return {};
    stats.cache_misses = saturating_increment(stats.cache_misses);
    while (const std::optional<TileKey> victim = runtime.residency.choose_victim(key.family_slot)) {
        runtime.tile_cache.evict_tile(runtime.tile_cache_id(*victim));
        forget_page(runtime, *victim);
    }
    const std::optional<TileInsertion> inserted = runtime.tile_cache.insert_tile(id);
    if (!inserted) return {};
    for (const TileId& evicted : inserted->evicted) forget_page(runtime, key_of_evicted(runtime, evicted));

    // From here on the slot is taken: a failure gives it back, so that no
    // page the atlas never received stays in the cache.
    auto give_back = [&](Error error) -> Result<void> {
        runtime.tile_cache.evict_tile(id);
        return unexpected(std::move(error));
    };
    const PageKey store_key{static_cast<std::uint8_t>(key.family_slot), static_cast<std::uint8_t>(key.mip_level),
                            key.x, key.y};
    Result<PageBytes> page = source->store->page(store_key);
    if (!page) return give_back(page.error());
    if (page->width != runtime.slot_size || page->height != runtime.slot_size)
        return give_back(Error::invalid_data("VT store page " + debug_text(key) + " is " +
                                             size_text(page->width, page->height) + ", expected " +
                                             size_text(runtime.slot_size, runtime.slot_size)));
    Result<std::vector<std::uint8_t>> data = build_tile_data(key, *page, runtime.slot_size, runtime.bc_atlas);
    if (!data) return give_back(data.error());
    runtime.tile_content_hashes[key] = page->content_hash;
    runtime.fetched_store_pages.insert(store_key);
    stats.store_pages_fetched_distinct = static_cast<std::uint32_t>(
        std::min<std::size_t>(runtime.fetched_store_pages.size(), std::numeric_limits<std::uint32_t>::max()));

    const auto start = std::chrono::steady_clock::now();
    uploader.upload(key, inserted->slot, *data);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;

    stats.tiles_streamed = saturating_increment(stats.tiles_streamed);
    stats.uploaded_bytes = saturating_add(stats.uploaded_bytes, data->size());
    stats.last_upload_ms = static_cast<float>(took.count());
    const double n = stats.tiles_streamed;
    stats.avg_upload_ms = static_cast<float>(((n - 1.0) * stats.avg_upload_ms + stats.last_upload_ms) / n);
    stats.evictions = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(runtime.tile_cache.evictions(), std::numeric_limits<std::uint32_t>::max()));

    mark_resident(runtime, key, inserted->slot);
    runtime.residency.on_insert(key);
    runtime.retained_requests[family].erase(key);
    if (key.family_slot < kMaterialFamilyCount && retained_entered.count(key) != 0) {
        std::uint32_t& streamed = stats.feedback_tiles_streamed_family[key.family_slot];
        streamed = saturating_increment(streamed);
    }
    return {};
}

}  // namespace

std::uint64_t page_upload_bytes(std::uint32_t slot_size, bool bc_atlas) noexcept {
    const std::uint64_t side = slot_size;
    if (bc_atlas) {
        const std::uint64_t blocks = (side + 3) / 4;
        return blocks * blocks * 16;
    }
    return side * side * 4;
}

std::uint32_t paging_batch_size(std::uint64_t upload_bytes) noexcept {
    const std::uint64_t fit = kBatchBytes / std::max<std::uint64_t>(upload_bytes, 1);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxBatchPages, std::max<std::uint64_t>(1, fit)));
}

Result<std::vector<std::uint8_t>> build_tile_data(const TileKey& key, const PageBytes& page, std::uint32_t slot_size,
                                                  bool bc_atlas) {
    return bc_atlas ? bc_atlas_data(key, page, slot_size) : rgba8_atlas_data(key, page, slot_size);
}

Result<void> page_in_requests(TerrainMaterialVTRuntime& runtime, std::span<const TileKey> requests,
                              const std::unordered_set<TileKey, TileKeyHash>& retained_entered,
                              AtlasUploader& uploader) {
    const std::uint32_t batch = paging_batch_size(page_upload_bytes(runtime.slot_size, runtime.bc_atlas));
    std::size_t remaining = requests.size();
    while (remaining > 0) {
        const std::size_t take = std::min<std::size_t>(batch, remaining);
        for (std::size_t i = 0; i < take; ++i) {
            const Result<void> handled = page_in(runtime, requests[remaining - 1 - i], retained_entered, uploader);
            if (!handled) {
                // The pages handled before the failure are marked resident:
                // their copies must land.
                (void)uploader.submit_batch();
                return handled;
            }
        }
        remaining -= take;
        QV_TRY(uploader.submit_batch());
    }
    return {};
}

}  // namespace qv::terrain::material_vt
