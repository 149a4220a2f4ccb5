#include "terrain/material_vt/tile_cache.hpp"

#include <algorithm>
#include <functional>

namespace qv::terrain::material_vt {

std::size_t TileIdHash::operator()(const TileId& id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.x} << 32 | id.y) * 0x9E3779B97F4A7C15ull ^ id.level);
}

AtlasAllocator AtlasAllocator::new_with_dimensions(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t tile_size) {
    AtlasAllocator a;
    a.width_ = width;
    a.height_ = height;
    a.tile_size_ = tile_size;
    a.tiles_x_ = width / tile_size;
    a.tiles_y_ = height / tile_size;
    if (width >= tile_size) {
        a.free_.reserve(std::size_t{a.tiles_x_} * a.tiles_y_);
        for (std::uint32_t row = 0; row < a.tiles_y_; ++row)
            for (std::uint32_t col = 0; col < a.tiles_x_; ++col) {
                const std::uint32_t x = col * tile_size, y = row * tile_size;
                a.free_.push_back({x, y, static_cast<float>(x) / static_cast<float>(width),
                                   static_cast<float>(y) / static_cast<float>(height)});
            }
    }
    return a;
}

std::optional<AtlasSlot> AtlasAllocator::take() {
    if (free_.empty()) return std::nullopt;
    const AtlasSlot slot = free_.back();
    free_.pop_back();
    return slot;
}

TileCache::TileCache(std::uint64_t capacity)
    : allocator_(AtlasAllocator::new_with_dimensions(2048, 2048, 128)), capacity_(capacity) {}

void TileCache::configure_atlas(std::uint32_t width, std::uint32_t height, std::uint32_t tile_size) {
    allocator_ = AtlasAllocator::new_with_dimensions(width, height, tile_size);
}

const CacheEntry* TileCache::entry(const TileId& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

void TileCache::remove_from_lru(const TileId& id) {
    const auto it = std::find(lru_.begin(), lru_.end(), id);
    if (it != lru_.end()) lru_.erase(it);
}

void TileCache::touch(const TileId& id, CacheEntry& entry) {
    entry.last_access = ++tick_;
    remove_from_lru(id);
    lru_.push_front(id);
    ++hits_;
}

std::optional<AtlasSlot> TileCache::access_tile(const TileId& id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
        ++misses_;
        return std::nullopt;
    }
    touch(id, it->second);
    return it->second.slot;
}

void TileCache::evict_tile(const TileId& id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    const AtlasSlot slot = it->second.slot;
    entries_.erase(it);
    remove_from_lru(id);
    allocator_.give_back(slot);
    ++evictions_;
    size_ = entries_.size();
}

std::optional<TileInsertion> TileCache::insert_tile(const TileId& id) {
    if (const auto it = entries_.find(id); it != entries_.end()) {
        touch(id, it->second);
        return TileInsertion{it->second.slot, {}};
    }
    TileInsertion result;
    while (entries_.size() >= capacity_) {
        if (lru_.empty()) return std::nullopt;
        if (entries_.empty()) {
            lru_.clear();
            return std::nullopt;
        }
        const TileId victim = lru_.back();
        lru_.pop_back();
        if (const auto it = entries_.find(victim); it != entries_.end()) {
            allocator_.give_back(it->second.slot);
            entries_.erase(it);
        }
        ++evictions_;
        size_ = entries_.size();
        result.evicted.push_back(victim);
    }
    const std::optional<AtlasSlot> slot = allocator_.take();
    if (!slot) return std::nullopt;
    entries_.emplace(id, CacheEntry{++tick_, *slot});
    lru_.push_front(id);
    size_ = entries_.size();
    result.slot = *slot;
    return result;
}

}  // namespace qv::terrain::material_vt
