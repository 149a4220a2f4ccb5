/*
 * Keeps pages and their recency order in step: each page stores the tick under which order_ lists
 * its key, and tick_ only grows, so order_.begin() is the least recently used.
 */
#include "material_vt/page_cache.hpp"

namespace qv::material_vt {

std::optional<PageBytes> PageCache::get(const PageKey& key) {
    const auto it = pages_.find(key);
    if (it == pages_.end()) return std::nullopt;
    order_.erase(it->second.second);
    it->second.second = ++tick_;
    order_.emplace(tick_, key);
    return it->second.first;
}

void PageCache::remove(const PageKey& key) {
    const auto it = pages_.find(key);
    if (it == pages_.end()) return;
    const std::uint64_t len = it->second.first.bytes.size();
    order_.erase(it->second.second);
    bytes_ = bytes_ >= len ? bytes_ - len : 0;
    // Erased through the iterator, not the key: insert passes a key that lives inside the order_
    // entry erased above.
    pages_.erase(it);
}

void PageCache::insert(const PageKey& key, const PageBytes& page) {
    const std::uint64_t len = page.bytes.size();
    // Tested first, or the loop below would empty the cache in vain.
    if (len > capacity_) return;
    // Two readers of one missing page may both get here; the later copy wins.
    remove(key);
    while (bytes_ + len > capacity_ && !order_.empty()) remove(order_.begin()->second);
    ++tick_;
    order_.emplace(tick_, key);
    pages_.emplace(key, std::make_pair(page, tick_));
    bytes_ += len;
}

}  // namespace qv::material_vt
