// Which height tiles are resident in the height mosaic, in which slot each
// one lies, and how recently each was used. The least recently used tile is
// the one evicted when a new tile needs a slot and the grid is full; a tile
// that is not resident is served by its nearest resident ancestor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/mosaic_slot.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;
using geo::height_tiles::TileIdHash;

// The slot a tile was given and the tile that had to leave it, if any.
struct SlotAssignment {
    MosaicSlot slot;
    std::optional<TileId> evicted;
};

class HeightPageResidency {
public:
    // An empty residency over a grid of `tiles_x` by `tiles_y` slots. With
    // `fixed_lod` the grid holds only tiles of that level, each in the slot
    // named by its own column and row, and nothing is ever evicted. A grid
    // without slots is an Upload error "height residency dimensions must be
    // non-zero".
    static Result<HeightPageResidency> create(std::uint32_t tiles_x, std::uint32_t tiles_y,
                                              std::optional<std::uint32_t> fixed_lod);

    // Marks `tile` most recently used (resident or not).
    void touch(const TileId& tile);

    // The resident tile that serves `tile`: the tile itself, else its nearest
    // resident ancestor, which is marked most recently used. Nothing when no
    // ancestor is resident.
    std::optional<TileId> touch_resolved(const TileId& tile);

    // Gives `tile` a slot and marks it most recently used: its own slot when
    // already resident, else the first free slot in row-major order, else
    // the slot of the least recently used resident tile, which is evicted.
    // Fails (leaving the slots as they were) with an InvalidArgument "tile
    // id is outside fixed height residency" for a tile outside a fixed-level
    // grid, or an Upload "height residency has no evictable slot".
    Result<SlotAssignment> assign_slot(const TileId& tile);

    // Forgets `tile`: its slot becomes free and it leaves the recency order.
    void remove(const TileId& tile);

    // Takes the least recently used tile (resident or not) out of the
    // recency order, leaving its slot mapping alone; the caller decides
    // whether it goes (remove) or stays (touch).
    std::optional<TileId> pop_least_recent();

    std::optional<MosaicSlot> slot_of(const TileId& tile) const;
    bool is_resident(const TileId& tile) const { return slots_.contains(tile); }
    std::size_t resident_count() const noexcept { return slots_.size(); }

    // Every resident tile with its slot, sorted by (lod, y, x).
    std::vector<ResidentPage> entries() const;

    // Least recently used first.
    std::vector<TileId> recency() const { return {recency_.begin(), recency_.end()}; }

    std::uint32_t tiles_x() const noexcept { return tiles_x_; }
    std::uint32_t tiles_y() const noexcept { return tiles_y_; }
    std::uint64_t slot_count() const noexcept { return std::uint64_t{tiles_x_} * tiles_y_; }
    std::optional<std::uint32_t> fixed_lod() const noexcept { return fixed_lod_; }

private:
    HeightPageResidency(std::uint32_t tiles_x, std::uint32_t tiles_y, std::optional<std::uint32_t> fixed_lod)
        : tiles_x_(tiles_x), tiles_y_(tiles_y), fixed_lod_(fixed_lod) {}

    std::uint64_t linear(const MosaicSlot& slot) const noexcept { return std::uint64_t{slot.y} * tiles_x_ + slot.x; }
    void place(const TileId& tile, const MosaicSlot& slot);
    void unmap(const TileId& tile);
    void drop_from_recency(const TileId& tile);
    std::optional<MosaicSlot> first_free_slot() const;

    std::uint32_t tiles_x_;
    std::uint32_t tiles_y_;
    std::optional<std::uint32_t> fixed_lod_;
    std::unordered_map<TileId, MosaicSlot, TileIdHash> slots_;
    // Linear indices of the slots in use, so that the free-slot scan does
    // not walk every resident tile for every slot it tries.
    std::unordered_set<std::uint64_t> used_slots_;
    // A tile appears at most once; the map finds its place so that a touch
    // does not scan the whole order.
    std::list<TileId> recency_;
    std::unordered_map<TileId, std::list<TileId>::iterator, TileIdHash> recency_place_;
};

}  // namespace qv::terrain::height_streaming
