// A COG range reader as a byte source of the TIFF reader, so that the
// generic decoder (and the GeoTIFF metadata reader on top of it) runs over
// remote and cached files exactly as over a local one, and the COG reader
// reads its own directories and tile tables through the same TIFF reader. A
// failed range read becomes a Source error carrying the range reader's text;
// the range reader's own error is kept beside it, so that the COG reader can
// pass it on unchanged (an HTTP failure stays one, a range past the end
// keeps its numbers).
#pragma once

#include <memory>
#include <optional>

#include "formats/tiff/byte_source.hpp"
#include "geo/cog/cog_error.hpp"
#include "geo/cog/range_reader.hpp"

namespace qv::geo::cog {

class RangeByteSource final : public formats::tiff::ByteSource {
public:
    explicit RangeByteSource(std::shared_ptr<RangeReader> reader) : owner_(std::move(reader)), reader_(owner_.get()) {}
    // Borrows the reader, which must outlive the source.
    explicit RangeByteSource(RangeReader& reader) : reader_(&reader) {}

    std::uint64_t length() const override { return reader_->file_length(); }
    formats::tiff::TiffResult<std::vector<std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) override;

    // The range reader's error behind the Source error of the last read, if
    // that read failed.
    const std::optional<CogError>& last_failure() const noexcept { return last_failure_; }

private:
    std::shared_ptr<RangeReader> owner_;
    RangeReader* reader_;
    std::optional<CogError> last_failure_;
};

// A TIFF reader's error as the COG reader reports it: a failed read of
// `source` as the range reader's own error, anything else as an invalid IFD
// with the reader's text.
CogError cog_error(const formats::tiff::TiffError& error, const RangeByteSource& source);

}  // namespace qv::geo::cog
