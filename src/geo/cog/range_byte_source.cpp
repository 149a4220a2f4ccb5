/*
 * Runs the TIFF reader's reads over a range reader and carries the latter's errors past the TIFF
 * error type: read() keeps the error in last_failure_ and cog_error() takes it out again, so it
 * must be called before the next read.
 */
#include "geo/cog/range_byte_source.hpp"

namespace qv::geo::cog {

formats::tiff::TiffResult<std::vector<std::uint8_t>> RangeByteSource::read(std::uint64_t offset, std::uint64_t length) {
    // Cleared first, so that a success leaves no older error behind.
    last_failure_.reset();
    if (auto inside = formats::tiff::check_range(offset, length, reader_->file_length()); !inside) {
        last_failure_ = CogError::invalid_range(offset, length, reader_->file_length());
        return formats::tiff::fail(std::move(inside).error());
    }
    auto bytes = reader_->read_range(offset, length);
    if (!bytes) {
        last_failure_ = bytes.error();
        return formats::tiff::fail(formats::tiff::TiffError::source(bytes.error().text()));
    }
    return std::move(bytes).value();
}

CogError cog_error(const formats::tiff::TiffError& error, const RangeByteSource& source) {
    if (error.kind() == formats::tiff::TiffError::Kind::Source && source.last_failure()) return *source.last_failure();
    return CogError::invalid_ifd(error.text());
}

}  // namespace qv::geo::cog
