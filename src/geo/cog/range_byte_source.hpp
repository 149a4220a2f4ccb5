// A COG range reader as a byte source of the TIFF reader, so that the
// generic decoder (and the GeoTIFF metadata reader on top of it) runs over
// remote and cached files exactly as over a local one. A failed range read
// becomes a Source error carrying the range reader's text.
#pragma once

#include <memory>

#include "formats/tiff/byte_source.hpp"
#include "geo/cog/range_reader.hpp"

namespace qv::cog {

class RangeByteSource final : public tiff::ByteSource {
public:
    explicit RangeByteSource(std::shared_ptr<RangeReader> reader) : reader_(std::move(reader)) {}
    std::uint64_t length() const override { return reader_->file_length(); }
    tiff::TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override {
        QV_TRY(tiff::check_range(offset, length, reader_->file_length()));
        auto bytes = reader_->read_range(offset, length);
        if (!bytes) return tiff::fail(tiff::TiffError::source(bytes.error().text()));
        return std::move(bytes).value();
    }

private:
    std::shared_ptr<RangeReader> reader_;
};

}  // namespace qv::cog
