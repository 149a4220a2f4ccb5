/*
 * Serves byte ranges from a hash map whose entries each hold their place in the order list, so a
 * hit or a removal needs no list walk. Both containers change together, and space is charged by
 * the key's length.
 */
#include "cog/byte_cache.hpp"

namespace qv::cog {

std::optional<std::vector<std::uint8_t>> ByteCache::get(RangeKey key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.bytes;
}

void ByteCache::remove(std::unordered_map<RangeKey, Entry, RangeKeyHash>::iterator it) {
    const std::uint64_t length = it->first.length;
    used_bytes_ = used_bytes_ > length ? used_bytes_ - length : 0;
    order_.erase(it->second.position);
    entries_.erase(it);
}

void ByteCache::put(RangeKey key, const std::vector<std::uint8_t>& bytes) {
    if (key.length > budget_bytes_) return;
    if (const auto it = entries_.find(key); it != entries_.end()) remove(it);
    // Cannot wrap, as used never exceeds the budget: with 100 allowed, 80 used and 30 wanted, 20 <
    // 30 evicts the front.
    while (budget_bytes_ - used_bytes_ < key.length && !order_.empty()) {
        remove(entries_.find(order_.front()));
    }
    order_.push_back(key);
    entries_.emplace(key, Entry{bytes, std::prev(order_.end())});
    used_bytes_ += key.length;
}

}  // namespace qv::cog
