/*
 * Resamples a raster onto a new grid, either by stretching its pixel extent or by going through
 * two affine transforms. Both paths check the budget, widen the source to doubles, compute every
 * output cell by looking back into the source, and convert the result to the source's dtype. Rows
 * of all bands form one list that is shared out between threads; each row writes only its own part
 * of the output.
 */
#include "geo/warp/grid_resample.hpp"

#include <algorithm>
#include <vector>

#include "geo/gis/affine.hpp"
#include "geo/warp/parallel_rows.hpp"
#include "geo/warp/sample_band.hpp"

namespace qv::geo::warp {

namespace {

// The band's nodata as its samples hold it, which is both what marks a
// source sample unusable and what an empty output cell is filled with.
std::optional<double> nodata_of(const gis::RasterArray& array, const gis::raster_values::BandValues& nodata,
                                std::size_t band) {
    // A band beyond the end of the list has no nodata value, and its empty cells are then filled
    // with 0.
    return band < nodata.size() ? gis::raster_values::nodata_key(array.dtype(), nodata[band]) : std::nullopt;
}

// The source and the output both live as doubles while a kernel runs.
std::optional<GridBudgetExceeded> check_both(const gis::RasterArray& array, std::uint64_t height,
                                             std::uint64_t width) {
    // Each grid is held to the budget on its own, not the sum of the two. This has to run before
    // raster_to_f64 and the output vector allocate anything.
    if (auto over = check_grid_budget(array.bands(), array.height(), array.width())) return over;
    return check_grid_budget(array.bands(), height, width);
}

GridResult<gis::RasterArray> converted(const gis::RasterArray& source, std::vector<double> values,
                                       std::size_t height, std::size_t width) {
    auto out = gis::raster_values::f64_to_raster_data(source.dtype(), std::move(values), source.bands(), height, width);
    if (!out) return unexpected(GridError(std::move(out).error()));
    return std::move(out).value();
}

}  // namespace

GridResult<gis::RasterArray> resize_array(const gis::RasterArray& array, std::uint32_t dst_width,
                                          std::uint32_t dst_height, gis::ResamplingMethod method,
                                          const gis::raster_values::BandValues& nodata, unsigned threads) {
    if (auto over = check_both(array, dst_height, dst_width)) return unexpected(GridError(*over));
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    const std::size_t bands = array.bands();
    std::vector<double> out(bands * dst_height * std::size_t{dst_width}, 0.0);
    // Zero extents pass the budget check, so they are kept away from the divisions here and left
    // for `converted` to accept or refuse.
    if (bands != 0 && dst_width != 0 && dst_height != 0) {
        const double scale_x = static_cast<double>(array.width()) / dst_width;
        const double scale_y = static_cast<double>(array.height()) / dst_height;
        // One row of one band at a time: row r is band r / dst_height.
        for_row_chunks(bands * dst_height, dst_width, threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                const std::size_t k = r / dst_height;
                const std::uint32_t j = static_cast<std::uint32_t>(r % dst_height);
                const auto band_nodata = nodata_of(array, nodata, k);
                const double fill = band_nodata.value_or(0.0);
                // Maps the centre of the output row to source coordinates in which whole numbers
                // are sample centres. Shrinking 4 rows to 2 gives scale 2, and output row 0 lands
                // at 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1.
                const double y = (j + 0.5) * scale_y - 0.5;
                double* row_out = out.data() + r * dst_width;
                for (std::uint32_t i = 0; i < dst_width; ++i) {
                    const double x = (i + 0.5) * scale_x - 0.5;
                    row_out[i] = sample_band(values, array.height(), array.width(), k, method, x, y, band_nodata)
                                     .value_or(fill);
                }
            }
        });
    }
    return converted(array, std::move(out), dst_height, dst_width);
}

GridResult<gis::RasterArray> sample_to_grid(const gis::RasterArray& array, const gis::AffineTransform& src,
                                            const gis::AffineTransform& dst, std::uint32_t dst_width,
                                            std::uint32_t dst_height, gis::ResamplingMethod method,
                                            const gis::raster_values::BandValues& nodata, unsigned threads) {
    if (auto over = check_both(array, dst_height, dst_width)) return unexpected(GridError(*over));
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    const std::size_t bands = array.bands();
    const std::size_t plane = std::size_t{dst_width} * dst_height;
    std::vector<double> out(bands * plane, 0.0);
    if (bands != 0 && plane != 0) {
        // Invertibility depends on the coefficients alone.
        const auto inverse = gis::affine::InverseMapping::create(src);
        // A source transform with no inverse is not an error: no cell can be traced back to a
        // sample, so each band is filled with its nodata value, or 0 if it has none.
        if (!inverse) {
            for (std::size_t k = 0; k < bands; ++k) {
                std::fill(out.data() + k * plane, out.data() + (k + 1) * plane, nodata_of(array, nodata, k).value_or(0.0));
            }
        } else {
            // One row of one band at a time: row r is band r / dst_height.
            for_row_chunks(bands * dst_height, dst_width, threads, [&](std::size_t begin, std::size_t end) {
                for (std::size_t r = begin; r < end; ++r) {
                    const std::size_t k = r / dst_height;
                    const std::uint32_t j = static_cast<std::uint32_t>(r % dst_height);
                    const auto band_nodata = nodata_of(array, nodata, k);
                    const double fill = band_nodata.value_or(0.0);
                    double* row_out = out.data() + r * dst_width;
                    for (std::uint32_t i = 0; i < dst_width; ++i) {
                        // The cell's centre goes forward through `dst` to world coordinates, then
                        // back through the inverse of `src` to a source pixel position. Both
                        // transforms must therefore share one world coordinate system; nothing
                        // here reprojects.
                        const gis::WorldPoint world = dst.apply(i + 0.5, j + 0.5);
                        const gis::affine::PixelPoint p = inverse->apply(world.x, world.y);
                        // The transforms count from pixel corners, so a pixel's centre is at 0.5.
                        // Taking off the half gives the centre-based coordinates that resize_array
                        // also passes: column 2.5 becomes 2.0, exactly on sample 2.
                        row_out[i] = sample_band(values, array.height(), array.width(), k, method, p.col - 0.5,
                                                 p.row - 0.5, band_nodata)
                                         .value_or(fill);
                    }
                }
            });
        }
    }
    return converted(array, std::move(out), dst_height, dst_width);
}

}  // namespace qv::geo::warp
