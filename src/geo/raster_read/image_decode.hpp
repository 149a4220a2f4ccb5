// The whole current image of a TIFF decoder as one buffer of samples, in
// the order every reader of pixels starts from: pixel-interleaved (each
// pixel's bands in order), rows top to bottom, whatever the file's chunk
// layout (strips or tiles, interleaved or one plane per band).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tiff/tiff_decoder.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::raster_read {

// The dtype of a decoder's sample layout: UnsupportedDType "unsupported TIFF
// dtype for raster operation" for one outside the seven (signed 8-bit, 64-bit
// integers).
gis::GisResult<gis::DType> decoded_dtype(const formats::tiff::SampleLayout& layout);

// Hostile headers are refused from the directory before the output is
// allocated: an image whose samples would pass formats::kMaxDecodedImageBytes
// (InvalidRaster naming its dimensions and the budget), chunk tables
// holding fewer entries than the image has chunks, and chunks past the
// decoder's chunk limit. Each chunk decodes to exactly its size, a short
// one is an error. Chunks are decoded on up to `threads` threads; the
// samples (and the error, the first in chunk order) are the same for every
// count.
gis::GisResult<gis::RasterData> decode_image(formats::tiff::TiffDecoder& decoder,
                                             unsigned threads = foundation::util::usable_thread_count());

// The samples of `window` alone (inside the image), in the same order:
// only the chunks the window meets are read, each decoded whole. The
// budget and the chunk limit apply to what is decoded: the window's samples
// (InvalidRaster "TIFF window of WxH pixels ..."), each chunk it meets, and
// those chunks together (InvalidRaster "TIFF window meets C chunks of B
// bytes each, which exceeds the decode budget of N bytes"), all checked
// from the header before anything is allocated. The whole image as the
// window is decode_image, with its messages; `threads` as decode_image's.
gis::GisResult<gis::RasterData> decode_image_window(formats::tiff::TiffDecoder& decoder, const gis::PixelWindow& window,
                                                    unsigned threads = foundation::util::usable_thread_count());

// One band (0 is the first) of the current image as floats, row by row: each
// sample converted by its value alone (no scale, no offset), for every
// integer of 8 to 64 bits, signed or not, and 32- and 64-bit floats; the
// band is picked out of interleaved and planar files alike. The image's
// decoded samples (every band) and the floats made of them must each fit
// `budget_bytes`, checked from the header before anything is allocated
// (InvalidRaster naming the dimensions and the budget); the chunk tables
// are checked as decode_image checks them.
gis::GisResult<std::vector<float>> decode_band_as_f32(formats::tiff::TiffDecoder& decoder, std::uint32_t band,
                                                      std::uint64_t budget_bytes);

}  // namespace qv::geo::raster_read
