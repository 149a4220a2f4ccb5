/*
 * Guards a byte-budgeted LRU of decoded chunks with one mutex, building the same key of image,
 * offset and length for lookup, test and insertion.
 */
#include "geo/raster_window/decoded_chunk_cache.hpp"

namespace qv::geo::raster_window {

std::optional<formats::tiff::DecodedChunk> DecodedChunkCache::find(std::uint32_t image, const formats::tiff::ByteRange& stored) {
    std::lock_guard lock(mutex_);
    const formats::tiff::DecodedChunk* chunk = chunks_.find(Key{image, stored.offset, stored.length});
    if (chunk == nullptr) return std::nullopt;
    // Copied while the lock is held, since the pointer leads into the cache, where another
    // thread's insertion could evict the chunk.
    return *chunk;
}

bool DecodedChunkCache::holds(std::uint32_t image, const formats::tiff::ByteRange& stored) {
    std::lock_guard lock(mutex_);
    return chunks_.contains(Key{image, stored.offset, stored.length});
}

void DecodedChunkCache::keep(std::uint32_t image, const formats::tiff::ByteRange& stored, const formats::tiff::DecodedChunk& chunk) {
    std::lock_guard lock(mutex_);
    chunks_.put(Key{image, stored.offset, stored.length}, chunk, chunk.bytes.size());
}

}  // namespace qv::geo::raster_window
