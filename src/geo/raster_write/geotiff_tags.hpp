// The tags of a GeoTIFF that do not describe the pixel layout: the model
// transform (pixel scale and tiepoint for north-up grids, the full matrix
// otherwise), the CRS GeoKeys, the nodata text (one value for all bands, or
// the engine's per-band list in ImageDescription when bands differ) and the
// private height-system tag. Every file the writer makes gets them once,
// before its strips.
#pragma once

#include "formats/tiff/tiff_encoder.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

inline constexpr std::uint16_t kHeightSystemTag = 65001;
inline constexpr std::uint16_t kGdalNodataTag = 42113;

// The groups in order transform, CRS, nodata, height system; the first
// error ends the call and leaves the directory partly filled.
gis::GisResult<void> write_geotiff_tags(formats::tiff::DirectoryBuilder& directory, const WriteRasterOptions& options);

}  // namespace qv::geo::raster_write
