// A least-recently-used cache of loaded height tiles whose memory is booked
// in the process-wide budget: every cached tile holds exactly one
// host-visible buffer booking of its byte_size, labelled
// "terrain.tile-cache", released when the tile leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/height_tiles/tile_data.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::geo::height_tiles {

inline constexpr const char* kTileCacheLabel = "terrain.tile-cache";

class TileCache {
public:
    explicit TileCache(std::size_t capacity,
                       foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global());
    ~TileCache();
    TileCache(TileCache&& other) noexcept;
    TileCache& operator=(TileCache&& other) noexcept;
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // Books the tile first; a refusal by the budget is returned as the
    // registry's Budget error and leaves the cache as it was (the tile is
    // dropped). Then a cached tile of the same id is replaced, and the least
    // recently used tiles are evicted until fewer than `capacity` remain
    // (with capacity 0 that empties the cache, so it still holds the new
    // tile). Since the booking comes first, an insert near the budget can
    // fail although an eviction would have made room.
    Result<void> insert(TileData tile);

    // The cached tile, now the most recently used; nothing (and no change)
    // for an absent id.
    const TileData* get(const TileId& id);
    bool contains(const TileId& id) const { return tiles_.contains(id); }

    std::size_t size() const noexcept { return tiles_.size(); }
    std::size_t capacity() const noexcept { return capacity_; }
    // Sum of byte_size over the cached tiles.
    std::uint64_t memory_bytes() const noexcept { return memory_bytes_; }
    // Cached ids from the least to the most recently used.
    std::vector<TileId> lru_order() const { return {lru_.begin(), lru_.end()}; }

private:
    struct Entry {
        TileData tile;
        std::list<TileId>::iterator position;
    };

    void remove(std::unordered_map<TileId, Entry>::iterator it);
    void release_all() noexcept;

    std::size_t capacity_;
    foundation::memory::ResourceRegistry* registry_;
    std::list<TileId> lru_;  // front: least recently used
    std::unordered_map<TileId, Entry> tiles_;
    std::uint64_t memory_bytes_ = 0;
};

}  // namespace qv::geo::height_tiles
