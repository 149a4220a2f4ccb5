// Decoded COG tiles (f32 heights) kept in memory, least recently used out
// first, so that neighbouring height reads that touch the same tiles decode
// each once. Shared by every read of one COG reader; one mutex guards it and
// no other lock is taken while it is held. A hit hands out a copy: a cached
// tile is never lent by reference to a reader on another thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/util/byte_budget_lru.hpp"

namespace qv::geo::cog {

struct TileKey {
    std::uint32_t level = 0;  // IFD position, 0 = full resolution
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& key) const noexcept {
        const std::uint64_t packed = (std::uint64_t{key.x} << 32) ^ key.y ^ (std::uint64_t{key.level} << 59);
        return std::hash<std::uint64_t>{}(packed * 0x9E3779B97F4A7C15ULL);
    }
};

using TileCacheStats = foundation::util::ByteBudgetLruStats;

class CogTileCache {
public:
    explicit CogTileCache(std::uint64_t budget_bytes) : tiles_(budget_bytes) {}

    // A hit counts as a use; a miss moves only the miss counter.
    std::optional<std::vector<float>> get(TileKey key);
    // A tile larger than the whole budget is not kept and moves no counter;
    // a key already present keeps its first heights and only counts as used.
    void insert(TileKey key, std::vector<float> heights, std::uint64_t size_bytes);

    // The five values read together.
    TileCacheStats stats() const;

private:
    mutable std::mutex mutex_;
    foundation::util::ByteBudgetLru<TileKey, std::vector<float>, TileKeyHash> tiles_;
};

}  // namespace qv::geo::cog
