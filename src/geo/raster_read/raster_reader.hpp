// read_raster of a local GeoTIFF: a selection of bands, an optional window
// inside the raster, the metadata of what was read, the selected bands'
// nodata and, when asked for, the validity mask, gathered in one result.
// Only the chunks the window meets are decoded, so the decode budget
// applies to the window, not to the size the header claims; the windowed
// remote reader produces the same result record.
//
// Errors: tiff_metadata::read_raster_info's, the band selection's and the window's checks,
// then the pixel reader's (raster_read::read_window_pixels).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/raster_read/read_checks.hpp"

namespace qv::geo::raster_read {

struct RasterReadResult {
    gis::RasterInfo info;                                   // describes `array`
    std::optional<gis::PixelWindow> window;                 // absent for a full read
    std::optional<gis::AffineTransform> window_transform;   // a window of a file with a transform
    gis::RasterArray array;                                 // band-planar, the file's dtype
    BandSelection bands;
    std::vector<std::optional<double>> nodata_per_band;     // of the selected bands, in their order
    std::vector<gis::RasterWarning> warnings;               // info's, possibly then "empty_raster"
    std::optional<std::vector<std::uint8_t>> mask;          // 1 valid, 0 invalid, one per sample of `array`
};

gis::GisResult<RasterReadResult> read_raster(const std::filesystem::path& path,
                                             const std::optional<BandSelection>& bands,
                                             const std::optional<gis::PixelWindow>& window, bool masked);

}  // namespace qv::geo::raster_read
