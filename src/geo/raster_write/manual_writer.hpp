// The writer of the rasters without a colour model (two bands, five or
// more, signed integers with several bands): one uncompressed,
// pixel-interleaved strip described as BlackIsZero with every band past the
// first declared an extra sample, so that readers take no band for colour.
#pragma once

#include <cstdint>
#include <span>

#include "formats/tiff/tiff_decoder.hpp"
#include "formats/tiff/tiff_encoder.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// Whether the layout can be written, decided before any byte is, in this
// order: a compression other than none (InvalidArgument "non-standard band
// counts only support uncompressed output in G-002a1"), a strip starting at
// 2^32 or later (WriteFailed "TIFF strip offset exceeds classic TIFF
// range"), a strip of 4 GiB or more (WriteFailed "TIFF strip byte count
// exceeds classic TIFF range"), more than 65535 bands (InvalidShape "band
// count exceeds u16 range"). `entry_offset` is where the strip writer
// stands (8, after the header).
gis::GisResult<void> check_manual_layout(gis::DType dtype, std::size_t bands, std::size_t height, std::size_t width,
                                         Compression compression, std::uint64_t entry_offset);

// The encoder stands after the header; `samples` are the array's own,
// band-planar. Finishes the file.
template <class T>
gis::GisResult<void> write_manual_if_uncompressed(formats::tiff::TiffEncoder& encoder, const gis::RasterArray& array,
                                                  const WriteRasterOptions& options, std::span<const T> samples);

}  // namespace qv::geo::raster_write
