// The validity masks read_raster_mask and apply_nodata return: of a decoded
// raster, all bands or one, with the flag that says whether a nodata value
// is declared; and of an array held in memory under given nodata and an optional
// mask of the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/raster_read/pixel_reader.hpp"

namespace qv::geo::raster_read {

struct RasterMask {
    std::vector<std::uint8_t> mask;  // 1 valid; (bands, height, width), one band when one was asked for
    std::size_t bands = 0;
    std::string flag;               // "nodata" or "all_valid"
    gis::NodataPerBand nodata;      // of every band of the raster
    std::vector<gis::RasterWarning> warnings;  // "mask_polarity_explicit"
};

// The mask over every band; with `band` (1-based) that band's plane alone,
// InvalidArgument "band is 1-based and must be within raster band count"
// for 0 or one past the count. The flag is "nodata" when some band has a
// nodata value, else "all_valid": NaN samples of a raster without nodata
// are False in the mask all the same, as in every mask.
gis::GisResult<RasterMask> raster_mask(const raster_read::RasterPixels& pixels, std::optional<std::uint64_t> band);

struct NodataMask {
    std::vector<std::uint8_t> mask;  // 1 valid, the array's shape
    std::uint64_t valid_count = 0;
    std::vector<gis::RasterWarning> warnings;  // "empty_raster" when nothing is valid
};

// The caller's mask (row-major, any shape) must have one value per sample:
// InvalidShape "mask has 3 values but raster array has 4".
gis::GisResult<NodataMask> nodata_mask(const gis::RasterArray& array, const gis::NodataPerBand& nodata,
                                       const std::optional<std::vector<std::uint8_t>>& mask);

}  // namespace qv::geo::raster_read
