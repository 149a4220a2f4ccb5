/*
 * Validates the bands and window of a read, reduces the array to the chosen bands and derives the
 * metadata record of the result. Band numbers are checked by validate_bands first, because
 * select_bands copies planes by them without testing the range. Warnings are keyed by their code,
 * so those carried over from the source are not repeated when the record is derived.
 */
#include "geo/raster_read/read_checks.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_read {

namespace {

using gis::GisError;

bool has_code(const std::vector<gis::RasterWarning>& warnings, std::string_view code) {
    return std::any_of(warnings.begin(), warnings.end(), [&](const auto& w) { return w.code == code; });
}

// The code alone decides: a warning whose code is already listed is dropped even if its message
// differs.
void push_unless_present(std::vector<gis::RasterWarning>& warnings, gis::RasterWarning warning) {
    if (!has_code(warnings, warning.code)) warnings.push_back(std::move(warning));
}

}  // namespace

gis::GisResult<BandSelection> validate_bands(const std::optional<BandSelection>& bands, std::uint16_t band_count) {
    if (!bands) {
        if (band_count == 0) return gis::fail(GisError::invalid_argument("bands must not be empty"));
        BandSelection all(band_count);
        for (std::uint16_t b = 0; b < band_count; ++b) all[b] = static_cast<std::uint16_t>(b + 1);
        return all;
    }
    if (bands->empty()) return gis::fail(GisError::invalid_argument("bands must not be empty"));
    // One slot for each band number, with slot 0 unused, so a band indexes it directly. The range
    // test in the loop must come before the lookup, as operator[] does not check its index.
    std::vector<bool> seen(std::size_t{band_count} + 1);
    for (std::uint16_t band : *bands) {
        if (band == 0 || band > band_count) {
            return gis::fail(GisError::invalid_argument("band " + std::to_string(band) +
                                                        " is out of range; bands are 1-based and raster has " +
                                                        std::to_string(band_count) + " bands"));
        }
        if (seen[band]) return gis::fail(GisError::invalid_argument("duplicate band selections are not supported"));
        seen[band] = true;
    }
    return *bands;
}

gis::GisResult<gis::RasterArray> select_bands(gis::RasterArray array, const BandSelection& bands) {
    bool identity = bands.size() == array.bands();
    // Bands {1, 2} of a two-band array are the identity. {2, 1} fails here at its first entry, and
    // {1} already failed on the size.
    for (std::size_t i = 0; identity && i < bands.size(); ++i) identity = bands[i] == i + 1;
    if (identity) return array;
    // Planes are copied in their own dtype: the same samples a trip through
    // doubles and back would give, without converting twice.
    const std::size_t plane = array.plane_size();
    gis::RasterData out = std::visit(
        [&](const auto& samples) -> gis::RasterData {
            using T = typename std::decay_t<decltype(samples)>::value_type;
            std::vector<T> selected(bands.size() * plane);
            for (std::size_t i = 0; i < bands.size(); ++i) {
                // Band 0 reads as band 1, as in select_band_metadata, so planes and metadata stay
                // paired. For bands {3, 1} and planes of 100 samples, samples 200 to 299 go to the
                // front of `selected` and samples 0 to 99 follow them.
                const std::size_t source = bands[i] == 0 ? 0 : bands[i] - 1u;
                std::memcpy(selected.data() + i * plane, samples.data() + source * plane, plane * sizeof(T));
            }
            return selected;
        },
        array.data().samples());
    return gis::RasterArray::create(std::move(out), bands.size(), array.height(), array.width());
}

gis::GisResult<gis::PixelWindow> validate_read_window(const gis::PixelWindow& window, std::uint32_t width,
                                                      std::uint32_t height) {
    // A zero size has to be caught here, since the extent test below would let it pass: width 0 at
    // column 100 of a 100-pixel-wide raster is not beyond 100 - 0.
    if (window.width == 0 || window.height == 0) {
        return gis::fail(GisError::invalid_argument("window width and height must be positive"));
    }
    // Compared as offset > extent - size: an offset near the 64-bit limit
    // plus the size would overflow, and a wrapped sum would pass.
    if (window.col_off < 0 || window.col_off > std::int64_t{width} - window.width || window.row_off < 0 ||
        window.row_off > std::int64_t{height} - window.height) {
        return gis::fail(GisError::invalid_argument(
            "window must be inside raster extent; read_raster does not support boundless windows"));
    }
    return window;
}

// Starts from a copy of the source record, so fields not set here, such as the CRS, carry over.
// The order of steps matters: nodata is stored before the mismatch test reads it, and the
// transform is settled before the warnings and the georeferencing flag that depend on it.
gis::RasterInfo read_result_info(const gis::RasterInfo& source, gis::DType dtype, std::uint16_t band_count,
                                 const BandSelection& bands, const std::optional<gis::PixelWindow>& window,
                                 const std::optional<gis::AffineTransform>& window_transform,
                                 std::vector<std::optional<double>> nodata) {
    gis::RasterInfo info = source;
    if (window) {
        info.width = window->width;
        info.height = window->height;
        if (window_transform) {
            info.transform = window_transform->coefficients();
            info.bounds = window_transform->bounds(window->width, window->height);
            info.resolution = window_transform->resolution();
        } else {
            // The source's values place the full raster, not the window, so none of the three may
            // stay when there is no window transform.
            info.transform.reset();
            info.bounds.reset();
            info.resolution.reset();
        }
    }
    info.band_count = band_count;
    info.dtype_per_band = select_band_metadata(source.dtype_per_band, bands);
    // Bands beyond the source's list are skipped, so a short list shows up as a wrong size. With
    // one source entry and bands {1, 2, 3} the result has one entry, and it is replaced by three
    // copies of the array's dtype name.
    if (info.dtype_per_band.size() != band_count) {
        info.dtype_per_band.assign(band_count, std::string(gis::dtype_name(dtype)));
    }
    info.nodata_per_band = std::move(nodata);
    if (source.block_size) info.block_size = select_band_metadata(*source.block_size, bands);

    // The source's warning was about all its bands, and the selection may leave out the one that
    // differs. It is removed and decided again: with nodata 0, 0 and 255, bands {1, 2} lose the
    // warning and bands {1, 3} get it.
    std::erase_if(info.warnings, [](const auto& w) { return w.code == "per_band_nodata_mismatch"; });
    if (tiff_metadata::nodata_values_differ(info.nodata_per_band)) {
        push_unless_present(info.warnings, {"per_band_nodata_mismatch", "bands advertise different nodata values",
                                            "nodata_per_band"});
    }
    if (!info.crs_wkt && !info.crs_authority) {
        push_unless_present(info.warnings, {"missing_crs", "raster has no CRS metadata", "crs_wkt"});
    }
    if (!info.transform) {
        push_unless_present(info.warnings,
                            {"missing_transform", "raster has no GeoTIFF transform metadata", "transform"});
    }
    // A CRS in either form is enough, but a transform is needed with it. This runs after the
    // window has replaced or dropped the transform.
    info.is_georeferenced = info.crs_wkt ? info.transform.has_value()
                                         : (info.crs_authority.has_value() && info.transform.has_value());
    if (!info.is_georeferenced) {
        push_unless_present(info.warnings, {"not_georeferenced", "raster is not fully georeferenced"});
    }
    return info;
}

void push_warning_if_absent(std::vector<gis::RasterWarning>& warnings) {
    push_unless_present(warnings, {"empty_raster", "nodata and masks leave no valid pixels"});
}

}  // namespace qv::geo::raster_read
