// Whole byte ranges of one source kept in memory, least recently used first
// out. A key is the exact (offset, length) pair asked for: a sub-range or an
// overlapping range of a cached one is a miss, since the reader asks again
// for exactly the header, IFD and tile ranges it read before.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/util/byte_budget_lru.hpp"

namespace qv::geo::cog {

struct RangeKey {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const RangeKey&) const = default;
};

struct RangeKeyHash {
    std::size_t operator()(const RangeKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.offset * 0x9E3779B97F4A7C15ULL ^ key.length);
    }
};

// Not locked itself: the range reader holds its mutex around each call.
class ByteCache {
public:
    explicit ByteCache(std::uint64_t budget_bytes) : ranges_(budget_bytes) {}

    // A copy of the cached bytes, the key then being the most recently used.
    std::optional<std::vector<std::uint8_t>> get(RangeKey key);
    // Keeps the bytes unless they alone exceed the budget, evicting the least
    // recently used ranges until they fit; an entry of the same key is
    // replaced.
    void put(RangeKey key, const std::vector<std::uint8_t>& bytes);

    std::uint64_t used_bytes() const noexcept { return ranges_.used_bytes(); }
    std::uint64_t budget_bytes() const noexcept { return ranges_.budget_bytes(); }
    std::size_t entry_count() const noexcept { return ranges_.entry_count(); }

private:
    // A range costs the length asked for.
    foundation::util::ByteBudgetLru<RangeKey, std::vector<std::uint8_t>, RangeKeyHash> ranges_;
};

}  // namespace qv::geo::cog
