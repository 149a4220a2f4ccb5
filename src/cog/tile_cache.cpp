/*
 * Keeps decoded tile heights under a byte budget, evicting the least recently used first, and
 * counts hits, misses and evictions. Each public call takes the mutex for its whole length, so the
 * map, the order list and the counters agree.
 */
#include "cog/tile_cache.hpp"

#include <algorithm>

namespace qv::cog {

std::optional<std::vector<float>> CogTileCache::get(TileKey key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        ++misses_;
        return std::nullopt;
    }
    ++hits_;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.heights;
}

void CogTileCache::insert(TileKey key, std::vector<float> heights, std::uint64_t size_bytes) {
    std::lock_guard lock(mutex_);
    // Refused before anything is evicted; it also keeps the subtraction in the loop below from
    // wrapping.
    if (size_bytes > budget_bytes_) return;
    // A tile already present keeps its old heights and size and only becomes the most recent; the
    // new heights are dropped.
    if (auto it = entries_.find(key); it != entries_.end()) {
        order_.splice(order_.end(), order_, it->second.position);
        return;
    }
    // size_bytes <= budget here, so the loop ends once the cache is empty.
    while (budget_bytes_ - size_bytes < used_bytes_) {
        if (order_.empty()) return;
        auto victim = entries_.find(order_.front());
        order_.pop_front();
        used_bytes_ -= std::min(used_bytes_, victim->second.size_bytes);
        entries_.erase(victim);
        ++evictions_;
    }
    order_.push_back(key);
    entries_.emplace(key, Entry{std::move(heights), size_bytes, std::prev(order_.end())});
    used_bytes_ += size_bytes;
}

TileCacheStats CogTileCache::stats() const {
    std::lock_guard lock(mutex_);
    return {hits_, misses_, evictions_, used_bytes_, budget_bytes_};
}

}  // namespace qv::cog
