// The whole current image of a TIFF decoder as one buffer of samples, in
// the order every reader of pixels starts from: pixel-interleaved (each
// pixel's bands in order), rows top to bottom, whatever the file's chunk
// layout (strips or tiles, interleaved or one plane per band).
#pragma once

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geotiff::raster_read {

// The dtype of a decoder's sample layout: UnsupportedDType "unsupported TIFF
// dtype for raster operation" for one outside the seven (signed 8-bit, 64-bit
// integers).
gis::GisResult<gis::DType> decoded_dtype(const tiff::SampleLayout& layout);

// Hostile headers are refused from the directory before the output is
// allocated: an image whose samples would pass formats::kMaxDecodedImageBytes
// (InvalidRaster naming its dimensions and the budget), and chunk tables
// holding fewer entries than the image has chunks. Each chunk decodes to
// exactly its size (the decoder's limit), a short one is an error.
gis::GisResult<gis::RasterData> decode_image(tiff::TiffDecoder& decoder);

}  // namespace qv::geotiff::raster_read
