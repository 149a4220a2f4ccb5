// The raw reader of plain uncompressed striped TIFFs, tried when the TIFF
// decoder refuses a file it could not decode (strips that do not follow
// RowsPerStrip, for instance): the strips are concatenated in tag order
// and must add up to exactly the image's samples. RowsPerStrip,
// BitsPerSample and SampleFormat are not consulted; the dtype comes from the
// metadata already read. Its byte helpers are shared with the other raw
// readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_read {

// One of the seven dtype names, exactly; UnsupportedDType
// "unsupported TIFF dtype "<name>"" otherwise.
gis::GisResult<gis::DType> dtype_name_to_dtype(std::string_view name);

// True for a file starting "II", false for "MM"; InvalidRaster "TIFF byte
// order marker is invalid" for anything else, Io when the file cannot be
// opened or holds fewer than two bytes.
gis::GisResult<bool> read_tiff_little_endian(const std::filesystem::path& path);

// Groups of 2, 4 or 8 bytes in the given byte order as samples; the 2- and
// 4-byte forms serve signed, unsigned and float32 samples by their bits.
// InvalidRaster "TIFF strip byte count is not aligned to sample size" for a
// byte count that is not a multiple.
gis::GisResult<std::vector<std::uint16_t>> bytes_to_i16(std::span<const std::uint8_t> bytes, bool little_endian);
gis::GisResult<std::vector<std::uint32_t>> bytes_to_i32(std::span<const std::uint8_t> bytes, bool little_endian);
gis::GisResult<std::vector<double>> bytes_to_f64(std::span<const std::uint8_t> bytes, bool little_endian);

// The pixel-interleaved samples of `rows` whole rows from `first_row` (which
// the caller keeps inside the image) of a striped, uncompressed, chunky file
// whose bands share one dtype. Before the buffer is allocated every strip
// must lie inside the file (Io otherwise), their byte counts must add up to
// width x height x bands x sample size ("TIFF strip data has N bytes,
// expected M") and the rows read must fit formats::kMaxDecodedImageBytes;
// only the strips those rows lie in are read.
gis::GisResult<gis::RasterData> read_uncompressed_strips(const std::filesystem::path& path,
                                                         const gis::RasterInfo& info, std::int64_t first_row,
                                                         std::uint32_t rows);

}  // namespace qv::geo::raster_read
