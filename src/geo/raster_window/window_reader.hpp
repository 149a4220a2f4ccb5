// One pixel window of a GeoTIFF read through an open decoder, decoding only
// the tiles or strips the window meets: the path of remote files, whose
// decoder reads through a RangeCursor. The result is the same record, with
// the same values, as the local reader's read of that window with every
// band.
//
// The kinds of its failures are what the caller's fall-back rule
// (classify_window_error) decides on: a wrong window is InvalidArgument, a
// layout this reader cannot assemble (one plane per band, photometric types
// whose band counts it cannot take apart) is BackendUnavailable, and a chunk
// that cannot be read, a failed fetch included, is InvalidRaster.
#pragma once

#include <string>

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/raster_window/decoded_chunk_cache.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/raster_read/raster_reader.hpp"

namespace qv::geo::raster_window {

// `decoder` is positioned on the image to read; `path` names the source (a
// URL or a local path) in the result's metadata.
// `cache`, when given, holds the decoded tiles of this version of the file
// (see window_assembly.hpp).
gis::GisResult<raster_read::RasterReadResult> read_window_from_decoder(formats::tiff::TiffDecoder& decoder, std::string path,
                                                                      const gis::PixelWindow& window,
                                                                      DecodedChunkCache* cache = nullptr);

}  // namespace qv::geo::raster_window
