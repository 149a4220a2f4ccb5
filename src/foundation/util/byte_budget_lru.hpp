// A map of values bounded by a byte budget and emptied least recently used
// first: a hit makes its entry the most recently used, and an insertion
// evicts from the oldest end until the new entry fits. Each entry's size is
// whatever its owner says it costs, so the caches built on it decide what
// they count (payload bytes, a requested length). Not locked: owners that
// share one across threads hold their own mutex around every call.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace qv::foundation::util {

struct ByteBudgetLruStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    // Entries pushed out to make room; a replaced entry is not counted.
    std::uint64_t evictions = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t budget_bytes = 0;
};

template <class Key, class Value, class Hash = std::hash<Key>>
class ByteBudgetLru {
public:
    explicit ByteBudgetLru(std::uint64_t budget_bytes) : budget_bytes_(budget_bytes) {}

    // The entry's value, now the most recently used; null on a miss. Moves
    // the hit or the miss counter. The pointer lasts until the next change.
    const Value* find(const Key& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            ++misses_;
            return nullptr;
        }
        ++hits_;
        order_.splice(order_.end(), order_, it->second.position);
        return &it->second.value;
    }

    // Whether the key is held; neither a use nor a counted lookup.
    bool contains(const Key& key) const { return entries_.count(key) != 0; }

    // Makes a held entry the most recently used; false when it is absent.
    // Not a counted lookup.
    bool touch(const Key& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        order_.splice(order_.end(), order_, it->second.position);
        return true;
    }

    // Whether an entry of this size can ever be kept.
    bool fits_budget(std::uint64_t size_bytes) const noexcept { return size_bytes <= budget_bytes_; }

    // Keeps the value as the most recently used entry, replacing an entry of
    // the same key and evicting the least recently used ones until it fits.
    // An entry larger than the whole budget is not kept and changes nothing
    // (an entry of the same key stays). Returns whether it was kept.
    bool put(const Key& key, Value value, std::uint64_t size_bytes) {
        if (!fits_budget(size_bytes)) return false;
        if (const auto it = entries_.find(key); it != entries_.end()) remove(it);
        while (budget_bytes_ - used_bytes_ < size_bytes && !order_.empty()) {
            remove(entries_.find(order_.front()));
            ++evictions_;
        }
        order_.push_back(key);
        entries_.emplace(key, Entry{std::move(value), size_bytes, std::prev(order_.end())});
        used_bytes_ += size_bytes;
        return true;
    }

    std::uint64_t used_bytes() const noexcept { return used_bytes_; }
    std::uint64_t budget_bytes() const noexcept { return budget_bytes_; }
    std::size_t entry_count() const noexcept { return entries_.size(); }
    ByteBudgetLruStats stats() const noexcept { return {hits_, misses_, evictions_, used_bytes_, budget_bytes_}; }

private:
    struct Entry {
        Value value;
        std::uint64_t size_bytes = 0;
        typename std::list<Key>::iterator position;
    };
    using Entries = std::unordered_map<Key, Entry, Hash>;

    void remove(typename Entries::iterator it) {
        used_bytes_ -= it->second.size_bytes;
        order_.erase(it->second.position);
        entries_.erase(it);
    }

    std::uint64_t budget_bytes_;
    std::uint64_t used_bytes_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t evictions_ = 0;
    std::list<Key> order_;  // least recently used at the front
    Entries entries_;
};

}  // namespace qv::foundation::util
