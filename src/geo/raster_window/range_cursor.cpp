#include "geo/raster_window/range_cursor.hpp"

#include <algorithm>
#include <cstring>

namespace qv::geotiff::cog_range {

RangeCursor::RangeCursor(std::shared_ptr<cog::RangeReader> reader, std::shared_ptr<RangeErrorSlot> slot)
    : reader_(std::move(reader)), slot_(std::move(slot)), length_(reader_->file_length()) {}

cog::CogResult<std::vector<std::uint8_t>> RangeCursor::load_block(std::uint64_t start, std::uint64_t length) {
    return reader_->read_range(start, length);
}

Result<std::size_t, IoError> RangeCursor::read(std::span<std::uint8_t> out) {
    if (position_ >= length_ || out.empty()) return std::size_t{0};
    const bool cached = block_ && position_ >= block_start_ && position_ - block_start_ < block_->size();
    if (!cached) {
        const std::uint64_t start = position_ & ~(kRangeBlockBytes - 1);
        auto bytes = load_block(start, std::min(kRangeBlockBytes, length_ - start));
        if (!bytes) {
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
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), block_->size() - within));
    std::memcpy(out.data(), block_->data() + within, count);
    position_ += count;
    return count;
}

tiff::TiffResult<std::vector<std::uint8_t>> RangeCursor::read(std::uint64_t offset, std::uint64_t length) {
    QV_TRY(tiff::check_range(offset, length, length_));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    seek(offset);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto count = read(std::span(bytes).subspan(filled));
        if (!count) return tiff::fail(tiff::TiffError::source(count.error().display()));
        // Inside the file every read returns something; 0 would mean the
        // reader's length changed under the cursor.
        if (*count == 0) return tiff::fail(tiff::TiffError::source("remote file ended before its reported length"));
        filled += *count;
    }
    return bytes;
}

}  // namespace qv::geotiff::cog_range
