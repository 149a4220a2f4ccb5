// A boolean mask applied to a raster: pixels the mask does not keep take
// the fill value or their band's nodata, and the result may be cropped to
// the smallest window that holds every kept pixel, with a description that
// matches the new pixels (size, bands, dtypes, nodata, and after a crop the
// shifted transform, its bounds and resolution).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/rasterize/mask_polarity.hpp"
#include "geo/rasterize/window_copy.hpp"

namespace qv::geo::rasterize {

// A mask as the caller gave it: its flags in row-major order and its shape,
// (rows, columns), (1, rows, columns) or (bands, rows, columns).
struct RasterMask {
    std::vector<bool> flags;
    std::vector<std::size_t> shape;
};

struct MaskRasterOptions {
    std::optional<std::string> polarity;  // recorded, never interpreted: True always keeps a pixel
    bool crop = false;
    std::optional<double> fill;
    std::optional<gis::NodataPerBand> nodata;  // replaces the description's; one entry per band
};

struct MaskRasterResult {
    gis::RasterInfo info;
    std::optional<double> fill;
    std::optional<CropWindow> crop_window;  // exactly when a crop was asked
    // The pixels in the source dtype, shape (bands, height, width); absent
    // when a crop retains nothing.
    std::optional<gis::RasterArray> array;
    gis::DType dtype = gis::DType::UInt8;
    std::size_t bands = 0;
    std::size_t height = 0;
    std::size_t width = 0;
    std::vector<bool> mask;  // bands·height·width flags of the output
    gis::NodataPerBand nodata;    // one entry per band
    std::vector<gis::RasterWarning> warnings;
    std::uint64_t valid_count = 0;  // True entries of the mask spread over every band, before any crop
    MaskPolarity polarity = MaskPolarity::TrueValid;
};

// Checked in this order: the given nodata's length ("invalid_nodata: nodata
// length 2 does not match band count 3") and values against the dtype, the
// polarity (mask_raster_polarity), the description's nodata brought to the
// band count and checked, the fill against the dtype, the mask's shape
// ("shape_mismatch: mask shape [2, 4, 6] is not compatible with raster
// shape (3, 4, 6)"), then the window transform and the conversion back to
// the dtype. A crop that retains nothing is no error: an empty result with
// the warning "empty_raster".
gis::GisResult<MaskRasterResult> mask_raster(const gis::RasterInfo& info, const gis::RasterArray& array, const RasterMask& mask,
                                             const MaskRasterOptions& options);

}  // namespace qv::geo::rasterize
