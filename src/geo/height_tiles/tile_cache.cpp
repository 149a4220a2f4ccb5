/*
 * Pairs a map for lookup with a list for recency. Each map entry stores the iterator of its list
 * node, so both containers must change together. insert appends at the back, get moves a node
 * there and eviction takes the front; remove and release_all hand bookings back to the registry.
 */
#include "geo/height_tiles/tile_cache.hpp"

#include <utility>

namespace qv::geo::height_tiles {

TileCache::TileCache(std::size_t capacity, foundation::memory::ResourceRegistry& registry)
    : capacity_(capacity), registry_(&registry) {}

TileCache::~TileCache() { release_all(); }

TileCache::TileCache(TileCache&& other) noexcept
    : capacity_(other.capacity_),
      registry_(other.registry_),
      lru_(std::move(other.lru_)),
      tiles_(std::move(other.tiles_)),
      memory_bytes_(std::exchange(other.memory_bytes_, 0)) {
    // The bookings moved with the tiles: the source must not release them.
    other.lru_.clear();
    other.tiles_.clear();
}

TileCache& TileCache::operator=(TileCache&& other) noexcept {
    if (this == &other) return *this;
    // Must run before registry_ is overwritten, so that the old bookings return to the registry
    // that granted them.
    release_all();
    capacity_ = other.capacity_;
    registry_ = other.registry_;
    lru_ = std::move(other.lru_);
    tiles_ = std::move(other.tiles_);
    memory_bytes_ = std::exchange(other.memory_bytes_, 0);
    other.lru_.clear();
    other.tiles_.clear();
    return *this;
}

Result<void> TileCache::insert(TileData tile) {
    QV_TRY(registry_->track_buffer_allocation_labeled(tile.byte_size, true, kTileCacheLabel));
    // Removing the same id first spares other tiles: a full cache of two that receives one of its
    // own ids again evicts nothing else.
    if (const auto same = tiles_.find(tile.id); same != tiles_.end()) remove(same);
    while (tiles_.size() >= capacity_ && !lru_.empty()) remove(tiles_.find(lru_.front()));

    memory_bytes_ += tile.byte_size;
    const TileId id = tile.id;
    const auto position = lru_.insert(lru_.end(), id);
    tiles_.emplace(id, Entry{std::move(tile), position});
    return {};
}

const TileData* TileCache::get(const TileId& id) {
    const auto it = tiles_.find(id);
    if (it == tiles_.end()) return nullptr;
    // splice relinks the node without invalidating iterators, so the stored position stays valid.
    lru_.splice(lru_.end(), lru_, it->second.position);
    return &it->second.tile;
}

void TileCache::remove(std::unordered_map<TileId, Entry>::iterator it) {
    const std::uint64_t bytes = it->second.tile.byte_size;
    registry_->free_buffer_allocation(bytes, true);
    memory_bytes_ -= bytes;
    // The list node goes first because its iterator lives in the map entry, which the next line
    // destroys.
    lru_.erase(it->second.position);
    tiles_.erase(it);
}

void TileCache::release_all() noexcept {
    for (const auto& [id, entry] : tiles_) registry_->free_buffer_allocation(entry.tile.byte_size, true);
    tiles_.clear();
    lru_.clear();
    memory_bytes_ = 0;
}

}  // namespace qv::geo::height_tiles
