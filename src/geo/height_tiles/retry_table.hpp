// Failed tiles wait before they are asked for again, longer after each
// failure: 2, 4, 8, 16, 32 and then 64 stream steps. There is no attempt
// limit: a tile is retried for as long as someone still wants it.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

struct RetryState {
    std::uint64_t due_step = 0;  // the first step at which the tile may be asked for again
    std::uint8_t attempts = 0;   // failures so far, saturating at 255

    bool operator==(const RetryState&) const = default;
};

// Steps to wait after the attempts-th consecutive failure: 2^min(attempts, 6).
constexpr std::uint64_t retry_delay_steps(std::uint8_t attempts) noexcept {
    return std::uint64_t{1} << (attempts < 6 ? attempts : 6);
}

class RetryTable {
public:
    // Counts one more failure of `tile` at `step` and sets when it is due
    // again; returns the tile's new state.
    const RetryState& schedule(const TileId& tile, std::uint64_t step);

    // The tile's state, or nothing when it has not failed since it was last
    // cleared.
    const RetryState* find(const TileId& tile) const;
    // True while a failed tile must still wait at `step`.
    bool waiting(const TileId& tile, std::uint64_t step) const;

    // Forgets the tile (it loaded, or nobody wants it any more).
    void erase(const TileId& tile) { states_.erase(tile); }
    // Forgets every tile for which `drop` returns true.
    void erase_if(const std::function<bool(const TileId&)>& drop);

    // The tiles whose wait is over at `step`, in no particular order.
    std::vector<TileId> due(std::uint64_t step) const;

    std::size_t size() const noexcept { return states_.size(); }
    bool empty() const noexcept { return states_.empty(); }

private:
    std::unordered_map<TileId, RetryState> states_;
};

}  // namespace qv::geo::height_tiles
