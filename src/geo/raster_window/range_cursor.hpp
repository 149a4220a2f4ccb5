// A remote (or cached) file as a seekable byte stream for the TIFF decoder:
// it fetches 16 KiB blocks aligned to 16 KiB through the COG range reader
// and keeps only the last one, so the header and directory reads cost a
// request or two and each chunk only the blocks it spans, in one request.
// There is no read-ahead: a window read fetches nothing it does not decode.
// The chunks a window will decode are announced first (prefetch): those
// next to each other in the file, or apart by at most kMaxMergeGapBytes,
// come in one request, and each is kept, here for the decoder's reads and
// in the range reader's byte cache for later windows of the same reader.
//
// A failed fetch reaches the decoder as a plain Source error with the range
// reader's text; the structured range error goes into an error slot that the
// cursor shares with whoever created it, who keeps it after the decoder and
// the cursor are gone and consults it to tell a server that cannot serve
// ranges from a file that cannot be decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "formats/tiff/byte_source.hpp"
#include "geo/cog/range_reader.hpp"

namespace qv::geo::raster_window {

inline constexpr std::uint64_t kRangeBlockBytes = 16384;
// The most bytes between two chunks that a merged request may fetch and
// throw away, and the most one merged request may ask for.
inline constexpr std::uint64_t kMaxMergeGapBytes = 65536;
inline constexpr std::uint64_t kMaxMergedRequestBytes = std::uint64_t{16} << 20;

// The last failed block fetch of a cursor. A later failure replaces it; a
// successful fetch leaves it.
struct RangeErrorSlot {
    std::mutex mutex;
    std::optional<cog::CogError> error;

    std::optional<cog::CogError> get() {
        std::lock_guard lock(mutex);
        return error;
    }
};

class RangeCursor final : public formats::tiff::ByteSource {
public:
    // Position 0, no block; the length is the reader's.
    RangeCursor(std::shared_ptr<cog::RangeReader> reader, std::shared_ptr<RangeErrorSlot> slot);

    // Up to `out.size()` bytes from the position, never past the end of the
    // block that holds it: 0 at or past the end of the file or for an empty
    // buffer (without a request); an Other I/O error with the range reader's
    // text when the block cannot be fetched (position and block unchanged).
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out);
    // Any offset, past the end included; nothing is fetched.
    void seek(std::uint64_t offset) noexcept { position_ = offset; }
    std::uint64_t position() const noexcept { return position_; }

    // The block fetch: exactly `length` bytes from `start` through the range
    // reader (its caches may answer), blocking until they are there.
    cog::CogResult<std::vector<std::uint8_t>> load_block(std::uint64_t start, std::uint64_t length);

    // The decoder's exact reads: a range inside the file, from the kept
    // buffers as far as they reach; a rest within one block through the
    // cursor reads, a rest spanning several blocks in one request for all
    // of them, whose last block is kept as the chunk tail.
    std::uint64_t length() const override { return length_; }
    formats::tiff::TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override;
    // The chunks' ranges: those the byte cache holds are taken from it, the
    // others fetched in merged requests. A failed fetch is left to the
    // decoder's own read of the chunk, which reports it.
    void prefetch(std::span<const formats::tiff::ByteRange> ranges) override;

private:
    // Copies what the block and the chunk tail hold from `offset` on, as
    // far as they reach without a gap; the count copied.
    std::uint64_t copy_kept(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // The announced chunks, by their first byte.
    std::map<std::uint64_t, std::vector<std::uint8_t>> chunks_;
    std::uint64_t block_start_ = 0;
    std::optional<std::vector<std::uint8_t>> block_;
    std::uint64_t tail_start_ = 0;
    std::optional<std::vector<std::uint8_t>> tail_;
    std::shared_ptr<cog::RangeReader> reader_;
    std::shared_ptr<RangeErrorSlot> slot_;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace qv::geo::raster_window
