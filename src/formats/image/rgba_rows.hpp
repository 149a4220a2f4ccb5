// An image decoded one row at a time, top row first, as 8-bit RGBA: how an
// image far larger than what is kept of it (a material layer shrunk to the
// texture array's size) is read without ever being held whole.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "formats/image/rgba_image.hpp"

namespace qv::formats::image {

class RgbaRowReader {
public:
    virtual ~RgbaRowReader() = default;
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    // Decodes the next row into `row`, which holds width x 4 bytes. Reading
    // past the last row is an InvalidArgument error.
    virtual Result<void> read_row(std::span<std::uint8_t> row) = 0;

protected:
    // Set by the decoder once it has read the header.
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// Every row of the reader as one image.
Result<RgbaImage> read_all_rows(RgbaRowReader& rows);

// Decoders that cannot hand out rows before the whole image is decoded (an
// interlaced PNG, a progressive JPEG) hold it whole, and refuse, from the
// header, images whose decoding would take more than this: 1 GiB, the
// largest image accepted at all (16384 x 16384 RGBA).
inline constexpr std::uint64_t kMaxWholeDecodeBytes = std::uint64_t{1} << 30;

}  // namespace qv::formats::image
