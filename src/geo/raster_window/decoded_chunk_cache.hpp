// Decoded chunks of one file version, kept for the next window of that file:
// a window that meets a tile an earlier window decoded takes its samples
// from here instead of decoding the stored bytes again. A chunk is known by
// its image and the range of stored bytes it was decoded from, which name
// one chunk of one file; whoever holds the cache holds it for one version
// of one file only. Bounded by a byte budget, least recently used first out;
// safe to share between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "foundation/util/byte_budget_lru.hpp"

namespace qv::geo::raster_window {

class DecodedChunkCache {
public:
    static constexpr std::uint64_t kDefaultBudgetBytes = std::uint64_t{64} << 20;

    explicit DecodedChunkCache(std::uint64_t budget_bytes = kDefaultBudgetBytes) : chunks_(budget_bytes) {}

    // A copy of the chunk decoded from `stored` in image `image`, if kept.
    std::optional<formats::tiff::DecodedChunk> find(std::uint32_t image, const formats::tiff::ByteRange& stored);
    // Whether it is kept, without making it the most recently used.
    bool holds(std::uint32_t image, const formats::tiff::ByteRange& stored);
    // Keeps it unless it alone exceeds the budget.
    void keep(std::uint32_t image, const formats::tiff::ByteRange& stored, const formats::tiff::DecodedChunk& chunk);

private:
    struct Key {
        std::uint32_t image = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>{}((key.offset * 0x9E3779B97F4A7C15ULL) ^ key.length ^
                                              (std::uint64_t{key.image} << 48));
        }
    };
    std::mutex mutex_;
    foundation::util::ByteBudgetLru<Key, formats::tiff::DecodedChunk, KeyHash> chunks_;
};

}  // namespace qv::geo::raster_window
