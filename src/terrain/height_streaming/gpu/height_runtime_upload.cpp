// The upload half of a stream step: finished loads are checked, admitted
// under the budget, given a mosaic slot (evicting the least recently used
// tile when the mosaic is full) and written with the new page table in one
// staged batch.
#include <algorithm>
#include <string>
#include <vector>

#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/height_streaming/gpu/saturating_count.hpp"

namespace qv::terrain::height_streaming {

bool HeightVtFamilyRuntime::make_room() {
    HeightPageResidency& residency = mosaic_.residency();
    // Every tile in the recency order is looked at once at most: the root
    // goes back to the end and is never evicted, so without this bound a
    // mosaic holding only the root would be searched forever.
    std::size_t remaining = residency.recency().size();
    while (residency.resident_count() >= page_table_.shape().capacity) {
        if (remaining == 0) return false;
        --remaining;
        const auto candidate = residency.pop_least_recent();
        if (!candidate) return false;
        if (candidate->lod == 0) {
            residency.touch(*candidate);
            continue;
        }
        const bool was_resident = residency.is_resident(*candidate);
        residency.remove(*candidate);
        if (was_resident) forget_evicted(*candidate);
    }
    return true;
}

void HeightVtFamilyRuntime::forget_evicted(const TileId& victim) {
    resident_fine_.erase(victim);
    resident_ancestors_.erase(victim);
    TileSet affected;
    for (const TileId& leaf : streamer_.required()) {
        const std::vector<TileId> tiles = expand(leaf);
        if (std::find(tiles.begin(), tiles.end(), victim) == tiles.end()) continue;
        affected.insert(leaf);
        incomplete_leaves_[leaf].insert(victim);
    }
    if (affected.empty()) return;
    // The leaves that lost a tile leave the loaded list and, still being
    // required, rejoin the pending one.
    TileSet still_loaded;
    for (const TileId& leaf : streamer_.loaded())
        if (!affected.contains(leaf)) still_loaded.insert(leaf);
    streamer_.reconcile_residency(still_loaded);
    streamer_.queue_required(streamer_.required());
}

void HeightVtFamilyRuntime::record_uploaded(const TileId& tile) {
    // With a one-level pyramid the root is also the only fine tile; counting
    // it as fine is what lets such a stream converge.
    if (tile == TileId::root()) {
        coarse_prefilled_ = 1;
        if (effective_target_lod_ == 0) {
            resident_fine_.insert(tile);
            requested_keys_.erase(tile);
        }
    } else if (tile.lod < effective_target_lod_) {
        resident_ancestors_.insert(tile);
    } else {
        resident_fine_.insert(tile);
        requested_keys_.erase(tile);
    }
    retries_.erase(tile);
    tiles_uploaded_ += 1;
}

Result<void> HeightVtFamilyRuntime::upload_finished_loads(std::size_t max_uploads) {
    ring_.poll();
    if (!ring_.free_flight()) return {};

    HeightPageResidency& residency = mosaic_.residency();
    std::vector<PreparedHeightUpload> prepared;
    for (AsyncTileLoader::Terminal& event : loader_.drain_events(max_uploads)) {
        const TileId tile = event.ticket.tile;
        if (event.kind != TerminalKind::Completed || !event.payload) {
            schedule_retry(tile);
            continue;
        }
        const geo::height_tiles::TileData& data = *event.payload;
        const std::size_t samples = std::size_t{tile_resolution_} * tile_resolution_;
        if (data.width != tile_resolution_ || data.height != data.width || data.heights.size() != samples ||
            data.coverage.size() != samples) {
            schedule_retry(data.id);
            continue;
        }
        if (group_bytes() > plan_.gpu_visible_budget) {
            schedule_retry(data.id);
            continue;
        }
        if (!residency.is_resident(data.id) && !make_room()) {
            schedule_retry(data.id);
            continue;
        }
        auto upload = mosaic_.prepare_covered_tile_upload(data.id, data.heights, data.coverage);
        if (!upload) {
            schedule_retry(data.id);
            continue;
        }
        prepared.push_back(std::move(upload).value());
    }

    // A later tile of the batch may have taken an earlier one's slot.
    std::erase_if(prepared, [&](const PreparedHeightUpload& upload) {
        const auto slot = residency.slot_of(upload.tile);
        if (slot && *slot == upload.slot) return false;
        schedule_retry(upload.tile);
        return true;
    });
    if (prepared.empty()) return {};

    const auto roll_back = [&] {
        for (const PreparedHeightUpload& upload : prepared) mosaic_.remove_mapping(upload.tile);
    };
    auto image = page_table_.serialize_with_overview(residency, page_table_.overview());
    if (!image) {
        roll_back();
        return unexpected(std::move(image).error().with_context("height page-table serialization failed"));
    }
    ring_.poll();
    const auto flight = ring_.free_flight();
    if (!flight) {
        roll_back();
        for (const PreparedHeightUpload& upload : prepared) schedule_retry(upload.tile);
        return {};
    }
    const std::vector<std::uint8_t> table_bytes = image->bytes();
    auto submitted = ring_.submit_batch(*flight, prepared, table_bytes, mosaic_, page_table_);
    if (!submitted) {
        roll_back();
        return unexpected(std::move(submitted).error().with_context("height upload submission failed"));
    }

    page_table_updates_ = saturating_increment(page_table_updates_);
    for (const PreparedHeightUpload& upload : prepared) record_uploaded(upload.tile);
    return {};
}

}  // namespace qv::terrain::height_streaming
