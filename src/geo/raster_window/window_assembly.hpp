// A pixel window cut out of only the chunks of an image that it meets, in
// the file's dtype, band-planar. The tiled path gathers the intersecting
// tiles, row by row, into a region of doubles one tile at a time (exact for
// the seven dtypes); the striped path keeps the intersecting strips'
// samples in their own type. Either way the region is sized from the
// directory and held to the engine's decode budget before it is allocated,
// and so are the tiles it decodes whole, padding and all.
#pragma once

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/raster_window/decoded_chunk_cache.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_window {

// The window must have passed validate_read_window for `info`'s size, and
// the image must be interleaved (one chunk holds every band of its pixels).
// A chunk that cannot be read is InvalidRaster "invalid_raster: tile 7: "
// (or "strip 7: ") and the decoder's text, which for a failed fetch is the
// range reader's; samples outside the seven dtypes are UnsupportedDType.
// With a cache, tiles decoded by earlier windows of the file come from it
// and the tiles decoded here are kept in it.
gis::GisResult<gis::RasterArray> read_tiled_window_array(formats::tiff::TiffDecoder& decoder, const gis::RasterInfo& info,
                                                         const gis::PixelWindow& window,
                                                         DecodedChunkCache* cache = nullptr);
gis::GisResult<gis::RasterArray> read_striped_window_array(formats::tiff::TiffDecoder& decoder, const gis::RasterInfo& info,
                                                           const gis::PixelWindow& window);

}  // namespace qv::geo::raster_window
