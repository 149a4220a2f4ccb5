// A store's cache of decoded pages, bounded by payload bytes and emptied in
// strict least-recently-used order. Not locked: its store holds it behind a
// mutex.
#pragma once

#include <cstdint>
#include <optional>

#include "terrain/material_vt/page_key.hpp"
#include "foundation/util/byte_budget_lru.hpp"

namespace qv::terrain::material_vt {

// What the renderer gives every store file it opens.
inline constexpr std::uint64_t kDefaultPageCacheBytes = 64ull << 20;

class PageCache {
public:
    explicit PageCache(std::uint64_t capacity) : pages_(capacity) {}

    // A copy of the cached page, which becomes the most recently used.
    std::optional<PageBytes> get(const PageKey& key);
    // Caches a copy, evicting the least recently used pages to make room;
    // a page larger than the whole budget is not cached.
    void insert(const PageKey& key, const PageBytes& page);

    std::uint64_t bytes() const noexcept { return pages_.used_bytes(); }
    std::uint64_t capacity() const noexcept { return pages_.budget_bytes(); }
    std::size_t size() const noexcept { return pages_.entry_count(); }
    bool holds(const PageKey& key) const { return pages_.contains(key); }

private:
    // A page costs its payload bytes.
    foundation::util::ByteBudgetLru<PageKey, PageBytes, PageKeyHash> pages_;
};

}  // namespace qv::terrain::material_vt
