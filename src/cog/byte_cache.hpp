// Whole byte ranges of one source kept in memory, least recently used first
// out. A key is the exact (offset, length) pair asked for: a sub-range or an
// overlapping range of a cached one is a miss, since the reader asks again
// for exactly the header, IFD and tile ranges it read before.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qv::cog {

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
    explicit ByteCache(std::uint64_t budget_bytes) : budget_bytes_(budget_bytes) {}

    // A copy of the cached bytes, the key then being the most recently used.
    std::optional<std::vector<std::uint8_t>> get(RangeKey key);
    // Keeps the bytes unless they alone exceed the budget, evicting the least
    // recently used ranges until they fit; an entry of the same key is
    // replaced.
    void put(RangeKey key, const std::vector<std::uint8_t>& bytes);

    std::uint64_t used_bytes() const noexcept { return used_bytes_; }
    std::uint64_t budget_bytes() const noexcept { return budget_bytes_; }
    std::size_t entry_count() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::vector<std::uint8_t> bytes;
        std::list<RangeKey>::iterator position;
    };
    void remove(std::unordered_map<RangeKey, Entry, RangeKeyHash>::iterator it);

    std::uint64_t budget_bytes_;
    std::uint64_t used_bytes_ = 0;
    std::list<RangeKey> order_;  // least recently used at the front
    std::unordered_map<RangeKey, Entry, RangeKeyHash> entries_;
};

}  // namespace qv::cog
