#include "geo/raster_read/raster_reader.hpp"

#include <algorithm>

#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/pixel_reader.hpp"

namespace qv::geotiff::raster_info {

gis::GisResult<RasterReadResult> read_raster(const std::filesystem::path& path,
                                             const std::optional<BandSelection>& bands,
                                             const std::optional<gis::PixelWindow>& window, bool masked) {
    auto pixels = raster_read::read_raster_data(path);
    if (!pixels) return gis::fail(std::move(pixels).error());
    const gis::RasterInfo& source = pixels->info;
    auto selection = validate_bands(bands, source.band_count);
    if (!selection) return gis::fail(std::move(selection).error());

    std::optional<gis::RasterArray> cut;
    if (window) {
        QV_TRY(validate_read_window(*window, source.width, source.height));
        auto copied = gis::raster_values::copy_window(pixels->array, source.nodata_per_band, *window);
        if (!copied) return gis::fail(std::move(copied).error());
        cut = std::move(copied).value();
    } else {
        cut = std::move(pixels->array);
    }
    auto array = select_bands(std::move(*cut), *selection);
    if (!array) return gis::fail(std::move(array).error());
    cut.reset();

    std::vector<std::optional<double>> nodata = select_band_metadata(source.nodata_per_band, *selection);
    std::optional<gis::AffineTransform> window_transform;
    if (window && source.transform) {
        auto transform = gis::affine::window_transform(source, window->col_off, window->row_off);
        if (!transform) return gis::fail(std::move(transform).error());
        window_transform = *transform;
    }
    const auto band_count = static_cast<std::uint16_t>(selection->size());
    gis::RasterInfo info =
        read_result_info(source, array->dtype(), band_count, *selection, window, window_transform, nodata);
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

}  // namespace qv::geotiff::raster_info
