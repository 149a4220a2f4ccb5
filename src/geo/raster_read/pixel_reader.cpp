/*
 * Reads a window of a GeoTIFF by two routes: the chunk decoder first, then the raw strip reader
 * when that fails for a reason other than an interruption. Both routes end in interleaved samples,
 * which are split into band planes and wrapped in an array. read_raster_data takes the same path
 * with a window that covers the whole image.
 */
#include "geo/raster_read/pixel_reader.hpp"

#include <optional>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/byte_source.hpp"
#include "foundation/core/interruption.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/image_decode.hpp"
#include "geo/raster_read/strip_fallback.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_read {

namespace {

using gis::GisError;

// The interleaved samples of the window of the file's first image, or the
// decoder's error.
gis::GisResult<gis::RasterData> decode_file(formats::files::RegularFile file, const gis::PixelWindow& window) {
    // Declared before the decoder that is opened on it, so it is destroyed after the decoder.
    formats::tiff::FileByteSource source(std::move(file));
    auto decoder = formats::tiff::TiffDecoder::open(source);
    if (!decoder) return gis::fail(GisError::from_tiff(decoder.error().text()));
    return decode_image_window(*decoder, window);
}

}  // namespace

gis::GisResult<gis::RasterArray> read_window_pixels(const std::filesystem::path& path, const gis::RasterInfo& info,
                                                    const gis::PixelWindow& window) {
    auto file = formats::files::RegularFile::open(path.native());
    if (!file) {
        const Error& error = file.error();
        return gis::fail(error.io_error() ? GisError::from_io(*error.io_error()) : GisError::io(error.message()));
    }
    auto samples = decode_file(std::move(file).value(), window);
    std::optional<gis::PixelWindow> columns;
    // A read stopped for the caller is not a file to try another way.
    if (!samples && interrupt_requested()) return gis::fail(std::move(samples).error());
    if (!samples) {
        // The raw reader gives whole rows: the window's columns are cut after.
        auto raw = read_uncompressed_strips(path, info, window.row_off, window.height);
        if (!raw) return gis::fail(std::move(samples).error());
        samples = std::move(raw).value();
        // For a 100-pixel-wide image and a window 20 wide at column 10, the raw rows hold 100
        // pixels and `columns` becomes {10, 0, 20, height}. The row offset is 0 because the raw
        // rows already start at window.row_off.
        if (window.col_off != 0 || window.width != info.width) {
            columns = gis::PixelWindow{window.col_off, 0, window.width, window.height};
        }
    }
    gis::RasterData planes = gis::raster_values::deinterleave(std::move(samples).value(), info.band_count);
    // The width has to match the samples in hand: the full image width while a column cut is still
    // to come, the window's width otherwise.
    auto array = gis::RasterArray::create(std::move(planes), info.band_count, window.height,
                                          columns ? info.width : window.width);
    if (!array || !columns) return array;
    return gis::raster_values::copy_window(*array, info.nodata_per_band, *columns);
}

gis::GisResult<RasterPixels> read_raster_data(const std::filesystem::path& path) {
    auto info = tiff_metadata::read_raster_info(path);
    if (!info) return gis::fail(std::move(info).error());
    auto array = read_window_pixels(path, *info, {0, 0, info->width, info->height});
    if (!array) return gis::fail(std::move(array).error());
    return RasterPixels{std::move(info).value(), std::move(array).value()};
}

}  // namespace qv::geo::raster_read
