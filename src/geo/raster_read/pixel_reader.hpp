// The pixels of a local GeoTIFF: its first image decoded whole into a
// band-planar array, beside the file's RasterInfo. When the TIFF decoder
// cannot decode the image, the raw strip reader is tried before giving up.
#pragma once

#include <filesystem>

#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_read {

struct RasterPixels {
    gis::RasterInfo info;
    gis::RasterArray array;  // (band_count, height, width), in the file's dtype
};

// tiff_metadata::read_raster_info's errors first; then Io when the file cannot be reopened,
// InvalidRaster with the decoder's text when neither the decoder nor the
// raw strip reader reads it (the raw reader's own error is dropped: the
// decoder's says what is wrong with the file), UnsupportedDType for samples
// outside the seven dtypes, InvalidShape when the samples do not fill the
// shape.
gis::GisResult<RasterPixels> read_raster_data(const std::filesystem::path& path);

// The pixels of `window` (inside the image) of the file whose metadata
// `info` was read from it, (band_count, window height, window width), with
// read_raster_data's errors after the metadata's. Only what the window needs
// is decoded and allocated, and it is held to the decode budget before
// anything is reserved: the chunks the window meets, or with the raw strip
// reader the rows it spans.
gis::GisResult<gis::RasterArray> read_window_pixels(const std::filesystem::path& path, const gis::RasterInfo& info,
                                                    const gis::PixelWindow& window);

}  // namespace qv::geo::raster_read
