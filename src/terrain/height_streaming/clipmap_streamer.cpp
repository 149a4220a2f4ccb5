#include "terrain/height_streaming/clipmap_streamer.hpp"

#include <algorithm>
#include <tuple>

namespace qv::terrain::height_streaming {
namespace {

bool listed(const std::vector<TileId>& list, const TileId& tile) {
    return std::find(list.begin(), list.end(), tile) != list.end();
}

template <class Keep>
void keep_only(std::vector<TileId>& list, Keep&& keep) {
    std::erase_if(list, [&](const TileId& tile) { return !keep(tile); });
}

}  // namespace

std::vector<TileId> ClipmapStreamer::queue_required(std::vector<TileId> required) {
    const TileSet wanted(required.begin(), required.end());
    keep_only(pending_, [&](const TileId& tile) { return wanted.contains(tile); });
    keep_only(loaded_, [&](const TileId& tile) { return wanted.contains(tile); });

    std::vector<TileId> to_request;
    for (const TileId& tile : required)
        if (!listed(loaded_, tile) && !listed(pending_, tile)) to_request.push_back(tile);
    pending_.insert(pending_.end(), to_request.begin(), to_request.end());
    required_ = std::move(required);
    return to_request;
}

void ClipmapStreamer::mark_loaded(const std::vector<TileId>& tiles) {
    for (const TileId& tile : tiles) {
        std::erase(pending_, tile);
        if (!listed(loaded_, tile)) loaded_.push_back(tile);
    }
}

bool ClipmapStreamer::ring_readiness(std::uint32_t level) const {
    bool any = false;
    for (const TileId& tile : required_) {
        if (tile.lod != level) continue;
        any = true;
        if (!listed(loaded_, tile) || listed(pending_, tile)) return false;
    }
    return any;
}

void ClipmapStreamer::reconcile_residency(const TileSet& resident) {
    const TileSet wanted(required_.begin(), required_.end());
    keep_only(loaded_, [&](const TileId& tile) { return wanted.contains(tile) && resident.contains(tile); });
    keep_only(pending_, [&](const TileId& tile) { return wanted.contains(tile) && !resident.contains(tile); });
}

void sort_globe_footprint(std::vector<TileId>& tiles, std::uint32_t level, std::uint32_t cx, std::uint32_t cy) {
    const std::uint64_t columns = TileId::tiles_per_side(level);
    const auto key = [&](const TileId& tile) {
        const std::uint64_t straight = tile.x > cx ? tile.x - cx : cx - tile.x;
        // Across the antimeridian when that way round is shorter.
        const std::uint64_t dx = straight <= columns ? std::min(straight, columns - straight) : straight;
        const std::uint64_t dy = tile.y > cy ? tile.y - cy : cy - tile.y;
        return std::make_tuple(dx * dx + dy * dy, dy, dx, tile.y, tile.x);
    };
    std::stable_sort(tiles.begin(), tiles.end(), [&](const TileId& a, const TileId& b) { return key(a) < key(b); });
}

}  // namespace qv::terrain::height_streaming
