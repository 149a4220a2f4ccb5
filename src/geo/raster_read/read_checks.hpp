// The checks and small steps around a raster read: the band selection and
// the window a caller asks for, the reduction of an array and of per-band
// metadata to the selected bands, and the RasterInfo that describes what a
// read returned. The local reader and the windowed remote reader share them,
// so their messages are the same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_read {

using BandSelection = std::vector<std::uint16_t>;  // 1-based, in the caller's order

// No selection means 1..band_count. InvalidArgument "bands must not be
// empty" (also for a raster of no bands), then, entry by entry, "band 4 is
// out of range; bands are 1-based and raster has 3 bands" before
// "duplicate band selections are not supported".
gis::GisResult<BandSelection> validate_bands(const std::optional<BandSelection>& bands, std::uint16_t band_count);

// The selected band planes, in selection order and the array's dtype; the
// selection must have passed validate_bands for the array's band count.
// All bands in order give the array back without a copy.
gis::GisResult<gis::RasterArray> select_bands(gis::RasterArray array, const BandSelection& bands);

// InvalidArgument "window width and height must be positive", then
// "window must be inside raster extent; read_raster does not support
// boundless windows".
gis::GisResult<gis::PixelWindow> validate_read_window(const gis::PixelWindow& window, std::uint32_t width,
                                                      std::uint32_t height);

// The values of the listed bands in list order (band 0 reads as band 1;
// bands the list does not reach are skipped).
template <class T>
std::vector<T> select_band_metadata(const std::vector<T>& values, const BandSelection& bands) {
    std::vector<T> out;
    for (std::uint16_t band : bands) {
        const std::size_t index = band == 0 ? 0 : band - 1u;
        if (index < values.size()) out.push_back(values[index]);
    }
    return out;
}

// The source's record reshaped to a read result: the window's size and
// transform (bounds and resolution follow it, or all three are dropped
// without a window transform), the selected bands' dtypes, block sizes and
// nodata, and the warnings re-derived for the result.
gis::RasterInfo read_result_info(const gis::RasterInfo& source, gis::DType dtype, std::uint16_t band_count,
                                 const BandSelection& bands, const std::optional<gis::PixelWindow>& window,
                                 const std::optional<gis::AffineTransform>& window_transform,
                                 std::vector<std::optional<double>> nodata);

// Appends "empty_raster" ("nodata and masks leave no valid pixels") unless
// the list already holds one.
void push_warning_if_absent(std::vector<gis::RasterWarning>& warnings);

}  // namespace qv::geo::raster_read
