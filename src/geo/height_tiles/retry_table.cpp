/*
 * Keeps one retry state per failed tile, keyed by id. schedule lengthens the wait, waiting and due
 * compare it with the caller's step, and an entry stays until it is erased.
 */
#include "geo/height_tiles/retry_table.hpp"

#include <limits>

namespace qv::geo::height_tiles {

const RetryState& RetryTable::schedule(const TileId& tile, std::uint64_t step) {
    // A first failure creates a state with zero attempts, so the increment below makes it 1 and
    // the delay 2 steps.
    RetryState& state = states_[tile];
    if (state.attempts < std::numeric_limits<std::uint8_t>::max()) ++state.attempts;
    const std::uint64_t delay = retry_delay_steps(state.attempts);
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping, since a wrapped sum would make the tile due at once.
    state.due_step = step > last - delay ? last : step + delay;
    return state;
}

const RetryState* RetryTable::find(const TileId& tile) const {
    const auto it = states_.find(tile);
    return it == states_.end() ? nullptr : &it->second;
}

bool RetryTable::waiting(const TileId& tile, std::uint64_t step) const {
    const RetryState* state = find(tile);
    return state && step < state->due_step;
}

// Listed tiles keep their entries, so another failure continues the count instead of restarting
// it.
std::vector<TileId> RetryTable::due(std::uint64_t step) const {
    std::vector<TileId> tiles;
    for (const auto& [tile, state] : states_)
        if (state.due_step <= step) tiles.push_back(tile);
    return tiles;
}

void RetryTable::erase_if(const std::function<bool(const TileId&)>& drop) {
    std::erase_if(states_, [&](const auto& entry) { return drop(entry.first); });
}

}  // namespace qv::geo::height_tiles
