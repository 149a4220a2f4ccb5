// A store's cache of decoded pages, bounded by payload bytes and emptied in
// strict least-recently-used order. Not locked: its store holds it behind a
// mutex.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "material_vt/page_key.hpp"

namespace qv::material_vt {

// What the renderer gives every store file it opens.
inline constexpr std::uint64_t kDefaultPageCacheBytes = 64ull << 20;

class PageCache {
public:
    explicit PageCache(std::uint64_t capacity) : capacity_(capacity) {}

    // A copy of the cached page, which becomes the most recently used.
    std::optional<PageBytes> get(const PageKey& key);
    // Caches a copy, evicting the least recently used pages to make room;
    // a page larger than the whole budget is not cached.
    void insert(const PageKey& key, const PageBytes& page);

    std::uint64_t bytes() const noexcept { return bytes_; }
    std::uint64_t capacity() const noexcept { return capacity_; }
    std::size_t size() const noexcept { return pages_.size(); }
    bool holds(const PageKey& key) const { return pages_.count(key) != 0; }

private:
    void remove(const PageKey& key);

    std::unordered_map<PageKey, std::pair<PageBytes, std::uint64_t>, PageKeyHash> pages_;
    std::map<std::uint64_t, PageKey> order_;  // tick -> key, oldest first
    std::uint64_t tick_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t capacity_ = 0;
};

}  // namespace qv::material_vt
