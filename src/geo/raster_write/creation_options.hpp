// The creation options a caller may pass to the GeoTIFF writer, already as
// texts under ASCII-lower-cased keys: only the strip compression changes
// anything; the flags for layouts the writer cannot make are accepted only
// when false, and everything else is refused by name.
#pragma once

#include <map>
#include <string>

#include "geo/gis/gis_error.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// "compress": empty, NONE, UNCOMPRESSED, LZW, DEFLATE, ZLIB or PACKBITS
// (ASCII case ignored, not trimmed); "tiled" and "bigtiff": false flags;
// "predictor", "blockxsize", "blockysize" and any other key are refused.
// The first refused entry's error is returned.
gis::GisResult<Compression> compression_from_creation_options(const std::map<std::string, std::string>& options);

}  // namespace qv::geo::raster_write
