/*
 * Builds byte masks through raster_values::valid_mask, from a decoded raster or from an array with
 * nodata values and perhaps a mask of the caller's. raster_mask computes the mask of every band
 * and then cuts out one plane if asked, while nodata_mask also counts the valid samples and warns
 * when there are none.
 */
#include "geo/raster_read/raster_masks.hpp"

#include <algorithm>

#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/read_checks.hpp"

namespace qv::geo::raster_read {

gis::GisResult<RasterMask> raster_mask(const raster_read::RasterPixels& pixels, std::optional<std::uint64_t> band) {
    const gis::RasterArray& array = pixels.array;
    const gis::NodataPerBand& nodata = pixels.info.nodata_per_band;
    std::vector<std::uint8_t> mask = gis::raster_values::valid_mask(array, nodata);
    // Looks at every band even when one is asked for, so "nodata" can accompany the plane of a
    // band that declares no value itself.
    const bool any_nodata = std::any_of(nodata.begin(), nodata.end(), [](const auto& v) { return v.has_value(); });
    std::size_t bands = array.bands();
    if (band) {
        // Unsigned: band 0 wraps to the largest value and fails too.
        const std::uint64_t index = *band - 1;
        if (index >= array.bands()) {
            return gis::fail(gis::GisError::invalid_argument("band is 1-based and must be within raster band count"));
        }
        const std::size_t plane = array.plane_size();
        // Planes lie one after another: with 12 samples a plane, band 2 has index 1 and covers
        // elements 12 to 23.
        const auto first = mask.begin() + static_cast<std::ptrdiff_t>(index * plane);
        mask = std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(plane));
        bands = 1;
    }
    std::vector<gis::RasterWarning> warnings;
    warnings.emplace_back("mask_polarity_explicit", "mask values are true for valid pixels", "mask");
    // The flag tells whether a nodata value is declared; NaN samples of a
    // raster without one are masked all the same.
    return RasterMask{std::move(mask), bands, any_nodata ? "nodata" : "all_valid", nodata,
                      std::move(warnings)};
}

gis::GisResult<NodataMask> nodata_mask(const gis::RasterArray& array, const gis::NodataPerBand& nodata,
                                       const std::optional<std::vector<std::uint8_t>>& mask) {
    const std::size_t samples = array.data().size();
    if (mask && mask->size() != samples) {
        return gis::fail(gis::GisError::invalid_shape("mask has " + std::to_string(mask->size()) +
                                                      " values but raster array has " + std::to_string(samples)));
    }
    NodataMask out;
    out.mask = gis::raster_values::valid_mask(array, nodata, mask ? &*mask : nullptr);
    // Counts elements equal to 1, not merely nonzero, so the count relies on valid_mask marking
    // valid samples with exactly 1.
    out.valid_count = static_cast<std::uint64_t>(std::count(out.mask.begin(), out.mask.end(), std::uint8_t{1}));
    if (out.valid_count == 0) push_warning_if_absent(out.warnings);
    return out;
}

}  // namespace qv::geo::raster_read
