#include "terrain/material_vt/page_cache.hpp"

namespace qv::terrain::material_vt {

std::optional<PageBytes> PageCache::get(const PageKey& key) {
    const PageBytes* page = pages_.find(key);
    if (page == nullptr) return std::nullopt;
    return *page;
}

void PageCache::insert(const PageKey& key, const PageBytes& page) {
    const std::uint64_t len = page.bytes.size();
    if (!pages_.fits_budget(len)) return;
    // Two readers of one missing page may both get here; the later copy wins.
    pages_.put(key, page, len);
}

}  // namespace qv::terrain::material_vt
