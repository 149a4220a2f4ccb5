// Undoes the compression of one stored TIFF strip or tile: none (1), LZW
// (5), JPEG (7, with the JPEGTables of the image), zlib deflate (8, and
// 32946, the older code for the same) and PackBits (32773). The output is
// capped at the chunk's decoded size, so that a small hostile chunk cannot
// expand into gigabytes, and a stream that ends before the chunk is complete
// is an error, never a chunk padded with zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/tiff/tiff_error.hpp"

namespace qv::formats::tiff {

// What a JPEG chunk must decode to: its pixel grid and samples per pixel.
struct JpegChunkShape {
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::uint32_t components = 1;
};

// Exactly `expected_bytes` bytes or an error (Unsupported for a compression
// this reader does not decode). `jpeg_tables` (may be empty) and
// `jpeg_shape` are used by JPEG only.
TiffResult<std::vector<std::uint8_t>> decompress_chunk(std::span<const std::uint8_t> stored,
                                                       std::uint16_t compression, std::uint64_t expected_bytes,
                                                       std::span<const std::uint8_t> jpeg_tables = {},
                                                       const JpegChunkShape& jpeg_shape = {});

// The zlib stream inflated up to `max_output` bytes; a shorter result is an
// error.
TiffResult<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> input, std::uint64_t max_output);

// PackBits runs decoded until `max_output` bytes; a stream that ends first
// is an error.
TiffResult<std::vector<std::uint8_t>> decode_packbits(std::span<const std::uint8_t> input, std::uint64_t max_output);

// A baseline or progressive JPEG stream of 8-bit samples (gray or, for
// three components, RGB whatever its stored colour space), after the tables
// of `tables`; the first `shape.rows` rows are kept.
TiffResult<std::vector<std::uint8_t>> decode_jpeg_chunk(std::span<const std::uint8_t> stream,
                                                        std::span<const std::uint8_t> tables,
                                                        const JpegChunkShape& shape);

}  // namespace qv::formats::tiff
