/*
 * Serves the decoder's reads of a remote file from kept bytes first and from block-aligned range
 * requests for the rest. Prefetch fills a map of announced chunks; an exact read consults that
 * map, then the current block and the chunk tail, and fetches what is still lacking. Small rests
 * go through the positional read, which replaces the current block, while larger ones replace the
 * tail. The position, block and tail change without a lock, so one cursor must not be used by
 * several threads at once.
 */
#include "geo/raster_window/range_cursor.hpp"

#include <algorithm>
#include <cstring>

namespace qv::geo::raster_window {

// The length is asked of the member, not the parameter, which has already been moved from; the
// members' declaration order makes this valid. It is taken once and bounds later reads.
RangeCursor::RangeCursor(std::shared_ptr<cog::RangeReader> reader, std::shared_ptr<RangeErrorSlot> slot)
    : reader_(std::move(reader)), slot_(std::move(slot)), length_(reader_->file_length()) {}

cog::CogResult<std::vector<std::uint8_t>> RangeCursor::load_block(std::uint64_t start, std::uint64_t length) {
    return reader_->read_range(start, length);
}

Result<std::size_t, IoError> RangeCursor::read(std::span<std::uint8_t> out) {
    if (position_ >= length_ || out.empty()) return std::size_t{0};
    // The start is compared before the subtraction, which would otherwise wrap for a position
    // ahead of the block.
    const bool cached = block_ && position_ >= block_start_ && position_ - block_start_ < block_->size();
    if (!cached) {
        // The mask rounds down because the block size is a power of two: position 20000 gives
        // start 16384. In a file of 30000 bytes that last block is cut to 13616.
        const std::uint64_t start = position_ & ~(kRangeBlockBytes - 1);
        auto bytes = load_block(start, std::min(kRangeBlockBytes, length_ - start));
        if (!bytes) {
            // The text is taken before the error is moved into the slot.
            std::string text = bytes.error().text();
            {
                std::lock_guard lock(slot_->mutex);
                slot_->error = std::move(bytes).error();
            }
            return unexpected(IoError::other(std::move(text)));
        }
        block_ = std::move(bytes).value();
        block_start_ = start;
    }
    const std::uint64_t within = position_ - block_start_;
    // A read stops at the block's end, so a caller wanting more must loop. At position 20000 in
    // the block from 16384, at most 12768 bytes are returned.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), block_->size() - within));
    std::memcpy(out.data(), block_->data() + within, count);
    position_ += count;
    return count;
}

void RangeCursor::prefetch(std::span<const formats::tiff::ByteRange> ranges) {
    std::vector<formats::tiff::ByteRange> missing;
    for (const formats::tiff::ByteRange& range : ranges) {
        // Empty ranges and those reaching outside the file are passed over without an error. The
        // length is compared with what remains after the offset, so no sum can wrap.
        if (range.length == 0 || range.offset > length_ || range.length > length_ - range.offset) continue;
        if (chunks_.count(range.offset) != 0 && chunks_[range.offset].size() >= range.length) continue;
        if (auto kept = reader_->cached_range(range.offset, range.length)) {
            chunks_[range.offset] = std::move(*kept);
        } else {
            missing.push_back(range);
        }
    }
    // Merging looks only at the next range, so neighbours in the file must be neighbours in the
    // list.
    std::sort(missing.begin(), missing.end(),
              [](const formats::tiff::ByteRange& a, const formats::tiff::ByteRange& b) { return a.offset < b.offset; });
    for (std::size_t first = 0; first < missing.size();) {
        // The run of chunks one request may carry: each starting within the
        // gap bound of the run's end so far, the whole within the size bound.
        std::uint64_t start = missing[first].offset;
        std::uint64_t end = start + missing[first].length;
        std::size_t last = first + 1;
        for (; last < missing.size(); ++last) {
            const formats::tiff::ByteRange& next = missing[last];
            // Ranges may overlap or nest, so the end is the larger of the two and cannot move
            // back.
            const std::uint64_t next_end = std::max(end, next.offset + next.length);
            // Chunks at 0 to 1000 and 50000 to 60000 share a request, their gap being 49000 bytes;
            // one starting at 200000 opens the next. The first chunk of a run is taken whatever
            // its size, so the loop moves on.
            if (next.offset > end + kMaxMergeGapBytes || next_end - start > kMaxMergedRequestBytes) break;
            end = next_end;
        }
        auto fetched = load_block(start, end - start);
        // A failed or short fetch keeps nothing and leaves the error slot untouched.
        if (fetched && fetched->size() == end - start) {
            for (std::size_t k = first; k < last; ++k) {
                const formats::tiff::ByteRange& range = missing[k];
                const auto* from = fetched->data() + (range.offset - start);
                std::vector<std::uint8_t> chunk(from, from + range.length);
                // Each chunk is cut out without the gap bytes and handed to the reader's cache
                // before it is moved into the map.
                reader_->keep_range(range.offset, chunk);
                chunks_[range.offset] = std::move(chunk);
            }
        }
        first = last;
    }
}

std::uint64_t RangeCursor::copy_kept(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // An announced chunk that holds the whole read answers it.
    if (auto it = chunks_.upper_bound(offset); it != chunks_.begin()) {
        // The chunk before the upper bound is the last one starting at or before the offset.
        --it;
        const std::uint64_t within = offset - it->first;
        if (within < it->second.size() && it->second.size() - within >= out.size()) {
            std::memcpy(out.data(), it->second.data() + within, out.size());
            return out.size();
        }
    }
    std::uint64_t copied = 0;
    // A read may begin in the chunk tail and run on into the block, or the
    // other way round: each kept buffer is looked at once, in either order.
    for (int pass = 0; pass < 2 && copied < out.size(); ++pass) {
        // A buffer is used only if it holds the next byte wanted, so the copied part has no gap.
        // With the tail at 16384 to 32768 and the block right after it, a read from 30000 takes
        // 2768 bytes from the tail in the first pass and goes on in the block in the second.
        for (const auto* kept : {&block_, &tail_}) {
            const std::uint64_t from = offset + copied;
            const std::uint64_t kept_start = kept == &block_ ? block_start_ : tail_start_;
            if (!*kept || from < kept_start || from - kept_start >= (*kept)->size()) continue;
            const std::uint64_t within = from - kept_start;
            const std::uint64_t count = std::min<std::uint64_t>(out.size() - copied, (*kept)->size() - within);
            std::memcpy(out.data() + copied, (*kept)->data() + within, static_cast<std::size_t>(count));
            copied += count;
        }
    }
    return copied;
}

formats::tiff::TiffResult<std::vector<std::uint8_t>> RangeCursor::read(std::uint64_t offset, std::uint64_t length) {
    QV_TRY(formats::tiff::check_range(offset, length, length_));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t filled = static_cast<std::size_t>(copy_kept(offset, bytes));
    const std::uint64_t from = offset + filled;
    // Counted from the first byte not yet copied, so blocks already used up are not requested
    // again. With nothing kept, 30000 bytes from offset 10000 ask for 0 to 49152, three blocks,
    // and the tail then starts at 32768.
    const std::uint64_t start = from & ~(kRangeBlockBytes - 1);
    const std::uint64_t end = std::min(length_, (offset + length + kRangeBlockBytes - 1) & ~(kRangeBlockBytes - 1));
    if (filled < bytes.size() && end - start > kRangeBlockBytes) {
        // A chunk spanning several blocks: all of them in one request, so a
        // chunk costs one round trip, not one per block. Its last block is
        // kept apart from the block of the small reads, since the next
        // chunk of a row usually begins in it.
        auto fetched = load_block(start, end - start);
        if (!fetched) {
            std::string text = fetched.error().text();
            {
                std::lock_guard lock(slot_->mutex);
                slot_->error = std::move(fetched).error();
            }
            return formats::tiff::fail(formats::tiff::TiffError::source(std::move(text)));
        }
        const std::vector<std::uint8_t>& span = fetched.value();
        // The size is checked before copying, since the copy and the tail both rely on the whole
        // span being there.
        if (span.size() != end - start) {
            return formats::tiff::fail(formats::tiff::TiffError::source("remote file ended before its reported length"));
        }
        std::memcpy(bytes.data() + filled, span.data() + (from - start), bytes.size() - filled);
        tail_start_ = (end - 1) & ~(kRangeBlockBytes - 1);
        tail_.emplace(span.begin() + static_cast<std::ptrdiff_t>(tail_start_ - start), span.end());
        position_ = offset + length;
        return bytes;
    }
    // If the kept buffers answered everything, the loop does not run and no request is made.
    // Otherwise the positional read loads the one block and keeps it for later reads.
    seek(from);
    while (filled < bytes.size()) {
        auto count = read(std::span(bytes).subspan(filled));
        if (!count) return formats::tiff::fail(formats::tiff::TiffError::source(count.error().display()));
        // Inside the file every read returns something; 0 would mean the
        // reader's length changed under the cursor.
        if (*count == 0) return formats::tiff::fail(formats::tiff::TiffError::source("remote file ended before its reported length"));
        filled += *count;
    }
    position_ = offset + length;
    return bytes;
}

}  // namespace qv::geo::raster_window
