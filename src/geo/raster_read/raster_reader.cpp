/*
 * Runs a local read in a fixed order: metadata, band selection, window check, pixels, band
 * reduction, then the record that describes the result. A bad selection or window therefore fails
 * before any sample is decoded. The validated selection drives the array, the nodata list and the
 * info alike, which keeps their bands in one order.
 */
#include "geo/raster_read/raster_reader.hpp"

#include <algorithm>

#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_read {

gis::GisResult<RasterReadResult> read_raster(const std::filesystem::path& path,
                                             const std::optional<BandSelection>& bands,
                                             const std::optional<gis::PixelWindow>& window, bool masked) {
    auto read_info = tiff_metadata::read_raster_info(path);
    if (!read_info) return gis::fail(std::move(read_info).error());
    const gis::RasterInfo& source = *read_info;
    auto selection = validate_bands(bands, source.band_count);
    if (!selection) return gis::fail(std::move(selection).error());
    // The window is checked against the header before any pixel is decoded:
    // only its chunks are read, and its size is what the budget holds.
    if (window) QV_TRY(validate_read_window(*window, source.width, source.height));
    const gis::PixelWindow region = window.value_or(gis::PixelWindow{0, 0, source.width, source.height});
    // Every band of the region is decoded here and the selection is applied after, so asking for
    // fewer bands does not lower the decoding cost.
    auto pixels = raster_read::read_window_pixels(path, source, region);
    if (!pixels) return gis::fail(std::move(pixels).error());
    auto array = select_bands(std::move(pixels).value(), *selection);
    if (!array) return gis::fail(std::move(array).error());

    // Follows the order of the reduced array, so that valid_mask gets matching entries: for bands
    // {3, 1}, entry 0 is band 3's value.
    std::vector<std::optional<double>> nodata = select_band_metadata(source.nodata_per_band, *selection);
    std::optional<gis::AffineTransform> window_transform;
    if (window && source.transform) {
        auto transform = gis::affine::window_transform(source, window->col_off, window->row_off);
        if (!transform) return gis::fail(std::move(transform).error());
        window_transform = *transform;
    }
    // Fits in 16 bits, since validate_bands admits neither duplicates nor a band above the 16-bit
    // count.
    const auto band_count = static_cast<std::uint16_t>(selection->size());
    gis::RasterInfo info =
        read_result_info(source, array->dtype(), band_count, *selection, window, window_transform, nodata);
    // A copy, taken before `info` is moved into the result: "empty_raster" is added to this list
    // and not to info.warnings.
    std::vector<gis::RasterWarning> warnings = info.warnings;
    std::optional<std::vector<std::uint8_t>> mask;
    if (masked) {
        mask = gis::raster_values::valid_mask(*array, nodata);
        if (std::none_of(mask->begin(), mask->end(), [](std::uint8_t valid) { return valid != 0; })) {
            push_warning_if_absent(warnings);
        }
    }
    return RasterReadResult{std::move(info),  window,           window_transform,   std::move(array).value(),
                            *selection,       std::move(nodata), std::move(warnings), std::move(mask)};
}

}  // namespace qv::geo::raster_read
