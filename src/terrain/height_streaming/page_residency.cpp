#include "terrain/height_streaming/page_residency.hpp"

#include <algorithm>

namespace qv::terrain::height_streaming {

Result<HeightPageResidency> HeightPageResidency::create(std::uint32_t tiles_x, std::uint32_t tiles_y,
                                                        std::optional<std::uint32_t> fixed_lod) {
    if (tiles_x == 0 || tiles_y == 0) return unexpected(Error::upload("height residency dimensions must be non-zero"));
    return HeightPageResidency(tiles_x, tiles_y, fixed_lod);
}

void HeightPageResidency::drop_from_recency(const TileId& tile) {
    const auto found = recency_place_.find(tile);
    if (found == recency_place_.end()) return;
    recency_.erase(found->second);
    recency_place_.erase(found);
}

void HeightPageResidency::touch(const TileId& tile) {
    drop_from_recency(tile);
    recency_place_.emplace(tile, recency_.insert(recency_.end(), tile));
}

std::optional<TileId> HeightPageResidency::touch_resolved(const TileId& tile) {
    if (slots_.empty()) return std::nullopt;
    for (std::optional<TileId> candidate = tile; candidate; candidate = candidate->parent()) {
        if (slots_.contains(*candidate)) {
            touch(*candidate);
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<MosaicSlot> HeightPageResidency::first_free_slot() const {
    // Among the first resident_count() + 1 slots at least one is free, so
    // the scan ends early whatever the grid's size.
    const std::uint64_t total = slot_count();
    for (std::uint64_t index = 0; index < total; ++index) {
        if (!used_slots_.contains(index))
            return MosaicSlot{static_cast<std::uint32_t>(index % tiles_x_), static_cast<std::uint32_t>(index / tiles_x_)};
    }
    return std::nullopt;
}

void HeightPageResidency::place(const TileId& tile, const MosaicSlot& slot) {
    slots_[tile] = slot;
    used_slots_.insert(linear(slot));
    touch(tile);
}

void HeightPageResidency::unmap(const TileId& tile) {
    const auto found = slots_.find(tile);
    if (found == slots_.end()) return;
    used_slots_.erase(linear(found->second));
    slots_.erase(found);
}

Result<SlotAssignment> HeightPageResidency::assign_slot(const TileId& tile) {
    if (const auto slot = slot_of(tile)) {
        touch(tile);
        return SlotAssignment{*slot, std::nullopt};
    }
    if (fixed_lod_) {
        if (tile.lod != *fixed_lod_ || tile.x >= tiles_x_ || tile.y >= tiles_y_)
            return unexpected(Error::invalid_argument("tile id is outside fixed height residency"));
        const MosaicSlot slot{tile.x, tile.y};
        place(tile, slot);
        return SlotAssignment{slot, std::nullopt};
    }
    if (slots_.size() < slot_count()) {
        if (const auto slot = first_free_slot()) {
            place(tile, *slot);
            return SlotAssignment{*slot, std::nullopt};
        }
    }
    // Every slot is taken: the least recently used tile that holds one gives
    // it up. Tiles touched without ever being resident sit in the order too;
    // they are dropped on the way.
    for (std::size_t tries = recency_.size(); tries > 0; --tries) {
        const std::optional<TileId> victim = pop_least_recent();
        if (!victim) break;
        const auto slot = slot_of(*victim);
        if (!slot) continue;
        unmap(*victim);
        place(tile, *slot);
        return SlotAssignment{*slot, victim};
    }
    return unexpected(Error::upload("height residency has no evictable slot"));
}

void HeightPageResidency::remove(const TileId& tile) {
    drop_from_recency(tile);
    unmap(tile);
}

std::optional<TileId> HeightPageResidency::pop_least_recent() {
    if (recency_.empty()) return std::nullopt;
    const TileId front = recency_.front();
    drop_from_recency(front);
    return front;
}

std::optional<MosaicSlot> HeightPageResidency::slot_of(const TileId& tile) const {
    const auto found = slots_.find(tile);
    if (found == slots_.end()) return std::nullopt;
    return found->second;
}

std::vector<ResidentPage> HeightPageResidency::entries() const {
    std::vector<ResidentPage> pages;
    pages.reserve(slots_.size());
    for (const auto& [tile, slot] : slots_) pages.push_back({tile, slot});
    std::sort(pages.begin(), pages.end(), published_before);
    return pages;
}

}  // namespace qv::terrain::height_streaming
