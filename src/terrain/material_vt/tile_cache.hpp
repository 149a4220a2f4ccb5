// Which page holds which square slot of the material atlas: free slots are
// handed out from the end of a row-major list, and a full cache gives up
// its least recently used page. No pixels live here; the caller uploads
// into the slot it is given and clears the page-table entries of evicted
// pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qv::terrain::material_vt {

// The cache's own key: a page folded to (x, y, level), with the family and
// material folded into x by the caller.
struct TileId {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t level = 0;
    bool operator==(const TileId&) const = default;
};

struct TileIdHash {
    std::size_t operator()(const TileId& id) const noexcept;
};

struct AtlasSlot {
    std::uint32_t x = 0;  // top-left texel in the atlas
    std::uint32_t y = 0;
    float u = 0.0f;       // the same corner over the atlas size
    float v = 0.0f;
    bool operator==(const AtlasSlot&) const = default;
};

class AtlasAllocator {
public:
    // tile_size must not be 0. Slots are listed row by row; an atlas
    // narrower than one slot has none.
    static AtlasAllocator new_with_dimensions(std::uint32_t width, std::uint32_t height, std::uint32_t tile_size);

    std::optional<AtlasSlot> take();
    void give_back(const AtlasSlot& slot) { free_.push_back(slot); }
    std::size_t free_count() const noexcept { return free_.size(); }
    std::uint32_t tiles_x() const noexcept { return tiles_x_; }
    std::uint32_t tiles_y() const noexcept { return tiles_y_; }
    std::uint32_t tile_size() const noexcept { return tile_size_; }

private:
    std::vector<AtlasSlot> free_;
    std::uint32_t width_ = 0, height_ = 0, tile_size_ = 0, tiles_x_ = 0, tiles_y_ = 0;
};

struct CacheEntry {
    std::uint64_t last_access = 0;
    AtlasSlot slot;
};

// A slot given to an inserted page, and the pages evicted to free it.
struct TileInsertion {
    AtlasSlot slot;
    std::vector<TileId> evicted;
};

class TileCache {
public:
    // A 2048 x 2048 atlas in 128-texel slots until configured otherwise.
    explicit TileCache(std::uint64_t capacity);

    // Called on an empty cache, right after construction.
    void configure_atlas(std::uint32_t width, std::uint32_t height, std::uint32_t tile_size);

    // A hit refreshes the page and returns its slot; a miss counts.
    std::optional<AtlasSlot> access_tile(const TileId& id);
    void evict_tile(const TileId& id);
    // The page's slot, evicting least recently used pages while the cache is
    // full; nothing when no slot can be had (the caller skips the page).
    std::optional<TileInsertion> insert_tile(const TileId& id);

    bool contains(const TileId& id) const { return entries_.count(id) != 0; }
    const CacheEntry* entry(const TileId& id) const;
    std::size_t entry_count() const noexcept { return entries_.size(); }
    std::uint64_t capacity() const noexcept { return capacity_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t hits() const noexcept { return hits_; }
    std::uint64_t misses() const noexcept { return misses_; }
    std::uint64_t evictions() const noexcept { return evictions_; }
    const AtlasAllocator& allocator() const noexcept { return allocator_; }

private:
    void touch(const TileId& id, CacheEntry& entry);
    void remove_from_lru(const TileId& id);

    std::deque<TileId> lru_;  // front: most recently used
    AtlasAllocator allocator_;
    std::unordered_map<TileId, CacheEntry, TileIdHash> entries_;
    std::uint64_t capacity_ = 0;
    std::uint64_t tick_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t hits_ = 0, misses_ = 0, evictions_ = 0;
};

}  // namespace qv::terrain::material_vt
