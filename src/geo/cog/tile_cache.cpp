#include "geo/cog/tile_cache.hpp"

namespace qv::geo::cog {

std::optional<std::vector<float>> CogTileCache::get(TileKey key) {
    std::lock_guard lock(mutex_);
    const std::vector<float>* heights = tiles_.find(key);
    if (heights == nullptr) return std::nullopt;
    return *heights;
}

void CogTileCache::insert(TileKey key, std::vector<float> heights, std::uint64_t size_bytes) {
    std::lock_guard lock(mutex_);
    if (!tiles_.fits_budget(size_bytes)) return;
    // Two readers that missed the same tile decode the same heights: the
    // first copy stays and the second only counts as a use.
    if (tiles_.touch(key)) return;
    tiles_.put(key, std::move(heights), size_bytes);
}

TileCacheStats CogTileCache::stats() const {
    std::lock_guard lock(mutex_);
    return tiles_.stats();
}

}  // namespace qv::geo::cog
