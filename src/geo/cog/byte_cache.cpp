/*
 * Copies ranges in and out of the LRU; put turns away an oversized range first, so nothing already
 * held is evicted for it.
 */
#include "geo/cog/byte_cache.hpp"

namespace qv::geo::cog {

std::optional<std::vector<std::uint8_t>> ByteCache::get(RangeKey key) {
    const std::vector<std::uint8_t>* bytes = ranges_.find(key);
    if (bytes == nullptr) return std::nullopt;
    return *bytes;
}

void ByteCache::put(RangeKey key, const std::vector<std::uint8_t>& bytes) {
    if (!ranges_.fits_budget(key.length)) return;
    ranges_.put(key, bytes, key.length);
}

}  // namespace qv::geo::cog
