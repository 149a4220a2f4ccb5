/*
 * Turns an open decoder and a window into a complete read result: metadata first, then the window
 * and layout checks, then the pixels from the tiled or striped assembler, and last the transform
 * and the result record. The order matters, since the assemblers require a validated window and
 * interleaved chunks, and both checks need the size or band count from the metadata. A failing
 * step ends the read with its own error, whose kind the caller's fall-back decision rests on.
 */
#include "geo/raster_window/window_reader.hpp"

#include "geo/gis/affine.hpp"
#include "geo/raster_window/window_assembly.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_window {

namespace {

using gis::GisError;

// Keeps three outcomes apart: an error when the tag cannot be read as a 16-bit number, an empty
// optional when it is absent, and the number. Callers therefore unwrap twice.
gis::GisResult<std::optional<std::uint16_t>> u16_tag(formats::tiff::TiffDecoder& decoder, std::uint16_t tag) {
    auto value = decoder.tag_value(tag);
    if (!value) return gis::fail(GisError::from_tiff(value.error().text()));
    if (!*value) return std::optional<std::uint16_t>{};
    auto number = (*value)->u16();
    if (!number) return gis::fail(GisError::from_tiff(number.error().text()));
    return std::optional<std::uint16_t>(*number);
}

// The band counts whose chunks this reader can take apart sample by sample:
// gray, RGB with or without alpha, CMYK, and YCbCr (which the decoder
// delivers as RGB). Palette indices and transparency masks are not values.
bool photometric_accepts(std::optional<std::uint16_t> photometric, std::uint16_t bands) {
    // A missing tag is treated as gray. Gray with an extra band, such as photometric 1 with 2
    // bands, is refused.
    if (!photometric || *photometric == 0 || *photometric == 1) return bands == 1;
    switch (*photometric) {
        case 2: return bands == 3 || bands == 4;
        case 5: return bands == 4;
        case 6: return bands == 3;
        default: return false;
    }
}

gis::GisResult<void> check_layout(formats::tiff::TiffDecoder& decoder, std::uint16_t bands) {
    auto planar = u16_tag(decoder, formats::tiff::tag::kPlanarConfiguration);
    if (!planar) return gis::fail(std::move(planar).error());
    // An absent tag passes, because 1 is the TIFF default.
    if (*planar && **planar != 1) {
        return gis::fail(
            GisError::backend_unavailable("unsupported_layout: windowed range read supports chunky-planar TIFFs only"));
    }
    auto photometric = u16_tag(decoder, formats::tiff::tag::kPhotometric);
    if (!photometric) return gis::fail(std::move(photometric).error());
    if (!photometric_accepts(*photometric, bands)) {
        return gis::fail(GisError::backend_unavailable("unsupported_layout: windowed range read cannot assemble a " +
                                                       std::to_string(bands) + "-band chunk of this photometric type"));
    }
    return {};
}

}  // namespace

gis::GisResult<raster_read::RasterReadResult> read_window_from_decoder(formats::tiff::TiffDecoder& decoder, std::string path,
                                                                      const gis::PixelWindow& window,
                                                                      DecodedChunkCache* cache) {
    auto source = tiff_metadata::raster_info_from_decoder(decoder, path);
    if (!source) return gis::fail(std::move(source).error());
    const gis::RasterInfo& info = *source;
    // Checked before the layout, so that a wrong window on an unsupported layout is reported and
    // does not set off a whole-file download.
    QV_TRY(raster_read::validate_read_window(window, info.width, info.height));
    QV_TRY(check_layout(decoder, info.band_count));

    // Only tiles go through the cache; strips are decoded anew for each window.
    auto array = decoder.chunk_layout().tiled ? read_tiled_window_array(decoder, info, window, cache)
                                              : read_striped_window_array(decoder, info, window);
    if (!array) return gis::fail(std::move(array).error());

    raster_read::BandSelection bands(info.band_count);
    // Band numbers count from 1: three bands give 1, 2, 3.
    for (std::uint16_t b = 0; b < info.band_count; ++b) bands[b] = static_cast<std::uint16_t>(b + 1);
    std::optional<gis::AffineTransform> window_transform;
    if (info.transform) {
        auto transform = gis::affine::window_transform(info, window.col_off, window.row_off);
        if (!transform) return gis::fail(std::move(transform).error());
        window_transform = *transform;
    }
    gis::RasterInfo result_info = raster_read::read_result_info(info, array->dtype(), info.band_count, bands, window,
                                                                window_transform, info.nodata_per_band);
    // Copied out here because result_info is moved into the returned record.
    std::vector<gis::RasterWarning> warnings = result_info.warnings;
    std::vector<std::optional<double>> nodata = info.nodata_per_band;
    return raster_read::RasterReadResult{std::move(result_info), window,           window_transform,
                                         std::move(array).value(), std::move(bands), std::move(nodata),
                                         std::move(warnings),      std::nullopt};
}

}  // namespace qv::geo::raster_window
