/*
 * The mask is first spread to one flag per sample, so replacing, counting and cropping all index
 * flags and pixel values alike, band after band. Pixels travel as doubles: dropped samples are
 * overwritten at full size, a crop then cuts values and flags by the same window, and only the
 * remainder is converted back to the source dtype. The description is a copy of the input's,
 * adjusted alongside.
 */
#include "geo/rasterize/mask_raster.hpp"

#include <algorithm>
#include <string>

#include "geo/gis/affine.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/rasterize/dtype_values.hpp"
#include "geo/rasterize/target_grid.hpp"

namespace qv::geo::rasterize {

namespace {

// An empty entry is a band without nodata and passes for every dtype; the first value that does
// not fit ends the check.
gis::GisResult<void> check_nodata_fits(gis::DType dtype, const gis::NodataPerBand& nodata) {
    for (const auto& value : nodata) {
        if (value) QV_TRY(validate_nodata_for_dtype(dtype, *value));
    }
    return {};
}

// Shape {2, 4, 6} becomes "[2, 4, 6]" and an empty shape "[]".
std::string shape_list_text(const std::vector<std::size_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// One flag per sample of the raster: a mask of one band's shape (with or
// without a band axis of one) is repeated for every band.
gis::GisResult<std::vector<bool>> expand_mask(const RasterMask& mask, std::size_t bands, std::size_t height,
                                              std::size_t width) {
    const auto& s = mask.shape;
    const bool one_band = (s.size() == 2 && s[0] == height && s[1] == width) ||
                          (s.size() == 3 && s[0] == 1 && s[1] == height && s[2] == width);
    // For a one-band raster a (1, rows, columns) mask satisfies both tests; the first branch then
    // returns the flags as they are.
    const bool every_band = s.size() == 3 && s[0] == bands && s[1] == height && s[2] == width;
    // A plane whose flags do not fill it is a caller's fault, not a shape.
    if (one_band && mask.flags.size() == height * width) {
        if (bands == 1) return mask.flags;
        std::vector<bool> flags;
        flags.reserve(bands * mask.flags.size());
        // Whole planes are appended one after another, which gives the band, row, column order
        // that the loops below index by.
        for (std::size_t b = 0; b < bands; ++b) flags.insert(flags.end(), mask.flags.begin(), mask.flags.end());
        return flags;
    }
    if (every_band && mask.flags.size() == bands * height * width) return mask.flags;
    return gis::fail(gis::GisError::shape_mismatch("shape_mismatch: mask shape " + shape_list_text(s) +
                                                   " is not compatible with raster shape (" + std::to_string(bands) + ", " +
                                                   std::to_string(height) + ", " + std::to_string(width) + ")"));
}

// The smallest window holding every kept pixel of any band; none when the
// mask keeps nothing.
std::optional<CropWindow> kept_window(const std::vector<bool>& flags, std::size_t bands, std::size_t height,
                                      std::size_t width) {
    // The minima start past the last index and the maxima at 0, so the first kept pixel sets all
    // four. The maxima alone cannot tell "nothing kept" from "only row 0, column 0 kept", which is
    // why `any` exists.
    std::size_t min_row = height, max_row = 0, min_col = width, max_col = 0;
    bool any = false;
    for (std::size_t b = 0; b < bands; ++b) {
        for (std::size_t row = 0; row < height; ++row) {
            // Index of the row's first sample: with height 4 and width 6, band 1 row 2 starts at
            // (1 * 4 + 2) * 6 = 36.
            const std::size_t start = (b * height + row) * width;
            for (std::size_t col = 0; col < width; ++col) {
                if (!flags[start + col]) continue;
                any = true;
                min_row = std::min(min_row, row);
                max_row = std::max(max_row, row);
                min_col = std::min(min_col, col);
                max_col = std::max(max_col, col);
            }
        }
    }
    if (!any) return std::nullopt;
    // Both ends are inclusive, so the size needs the + 1: kept columns 2 to 4 give offset 2 and
    // width 3. The bands share one window, so a pixel kept in a single band widens it for all.
    return CropWindow{min_col, min_row, static_cast<std::uint32_t>(max_col - min_col + 1),
                      static_cast<std::uint32_t>(max_row - min_row + 1)};
}

}  // namespace

gis::GisResult<MaskRasterResult> mask_raster(const gis::RasterInfo& info, const gis::RasterArray& array, const RasterMask& mask,
                                             const MaskRasterOptions& options) {
    const gis::DType dtype = array.dtype();
    const std::size_t bands = array.bands(), height = array.height(), width = array.width();
    if (options.nodata) {
        if (options.nodata->size() != bands) {
            return gis::fail(gis::GisError::invalid_nodata("invalid_nodata: nodata length " +
                                                           std::to_string(options.nodata->size()) +
                                                           " does not match band count " + std::to_string(bands)));
        }
        QV_TRY(check_nodata_fits(dtype, *options.nodata));
    }
    // The parsed value is only copied into the result; the flags are not inverted for
    // "true_inside" or "true_outside".
    auto polarity = mask_raster_polarity(options.polarity);
    if (!polarity) return gis::fail(std::move(polarity).error());
    gis::NodataPerBand nodata;
    if (options.nodata) {
        nodata = *options.nodata;
    } else {
        // Brings the list to one entry per band, which the nodata[b] lookup in the replacement
        // loop relies on.
        auto normalized = normalize_nodata_len(info.nodata_per_band, bands);
        if (!normalized) return gis::fail(std::move(normalized).error());
        nodata = std::move(*normalized);
    }
    // This check matters for the description's own nodata; a list from the options has already
    // passed it.
    QV_TRY(check_nodata_fits(dtype, nodata));
    if (options.fill) QV_TRY(validate_value_for_dtype(dtype, "fill", *options.fill));
    auto expanded = expand_mask(mask, bands, height, width);
    if (!expanded) return gis::fail(std::move(expanded).error());
    std::vector<bool> flags = std::move(*expanded);

    MaskRasterResult result;
    // Counted on the spread flags: a one-band mask with 5 True cells over 3 bands counts 15.
    result.valid_count = static_cast<std::uint64_t>(std::count(flags.begin(), flags.end(), true));

    // Kept samples are never touched; a band without nodata keeps its
    // values when no fill is given.
    std::vector<double> values = gis::raster_values::raster_to_f64(array);
    const std::size_t plane = height * width;
    for (std::size_t b = 0; b < bands; ++b) {
        // A given fill wins over nodata in every band, while the output description still reports
        // the nodata.
        const std::optional<double> replacement = options.fill ? options.fill : nodata[b];
        if (!replacement) continue;
        // Band b owns the samples from b * plane up to (b + 1) * plane; with 24 cells a plane,
        // band 1 is 24 to 47.
        for (std::size_t i = b * plane; i < (b + 1) * plane; ++i) {
            if (!flags[i]) values[i] = *replacement;
        }
    }

    // Fields not assigned below carry over from the input description. Size, band count and dtypes
    // come from the array instead, so they match the pixels even where `info` differs.
    gis::RasterInfo out = info;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.band_count = static_cast<std::uint16_t>(bands);
    out.dtype_per_band.assign(bands, std::string(gis::dtype_name(dtype)));
    out.nodata_per_band = nodata;

    std::size_t out_height = height, out_width = width;
    if (options.crop) {
        const auto window = kept_window(flags, bands, height, width);
        if (!window) {
            // The window is set even when nothing is kept, so its presence still tells that a crop
            // was asked.
            result.crop_window = CropWindow{};
            out.width = 0;
            out.height = 0;
            out.bounds.reset();
            result.warnings.emplace_back("empty_raster", "empty_raster: mask retains no pixels", "mask");
            out_height = 0;
            out_width = 0;
            values.clear();
            flags.clear();
        } else {
            result.crop_window = *window;
            out.width = window->width;
            out.height = window->height;
            if (out.transform) {
                auto moved = gis::affine::window_transform(out, static_cast<std::int64_t>(window->col_off),
                                                           static_cast<std::int64_t>(window->row_off));
                if (!moved) return gis::fail(std::move(moved).error());
                out.transform = moved->coefficients();
                // Bounds and resolution are derived from the shifted transform and the window's
                // size, so all three describe the same cropped grid.
                out.bounds = moved->bounds(window->width, window->height);
                out.resolution = moved->resolution();
            }
            // Both cuts need the uncropped height and width and the same window; otherwise a flag
            // would no longer describe the value at its index.
            values = crop_values(values, bands, height, width, *window);
            flags = crop_values_bool(flags, bands, height, width, *window);
            out_height = window->height;
            out_width = window->width;
        }
    }
    // With no rows or columns the conversion is skipped and `array` stays absent; this also covers
    // an input that is empty without any crop.
    if (out_height != 0 && out_width != 0) {
        auto pixels = gis::raster_values::f64_to_raster_data(dtype, std::move(values), bands, out_height, out_width);
        if (!pixels) return gis::fail(std::move(pixels).error());
        result.array = std::move(*pixels);
    }

    result.info = std::move(out);
    result.fill = options.fill;
    result.dtype = dtype;
    result.bands = bands;
    result.height = out_height;
    result.width = out_width;
    result.mask = std::move(flags);
    // Moved only now: the replacement loop and the description took what they needed from it
    // earlier.
    result.nodata = std::move(nodata);
    result.polarity = *polarity;
    return result;
}

}  // namespace qv::geo::rasterize
