/*
 * Converts rasters to 32-bit float samples, either cell for cell or while resampling to another
 * grid size. Both paths first widen the samples to doubles and narrow them at the end, so one code
 * path serves whatever dtype comes in. The resize picks source cells by index alone and never
 * blends neighbours.
 */
#include "geo/scene_domain/f32_raster.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geo/gis/raster_values.hpp"

namespace qv::geo::scene_domain {

namespace {

// The source index an output cell's centre falls in.
std::size_t nearest_source_index(std::size_t out_index, std::size_t source_size, std::size_t out_size) {
    // Going from 5 cells to 2, the centres fall at 1.25 and 3.75, so source cells 1 and 3 are
    // taken.
    const double position = std::floor((static_cast<double>(out_index) + 0.5) * static_cast<double>(source_size) /
                                       static_cast<double>(out_size));
    // The limit keeps a position rounded up to source_size inside the row; source_size must be at
    // least 1, or the subtraction wraps around.
    return std::min(static_cast<std::size_t>(position), source_size - 1);
}

}  // namespace

gis::GisResult<gis::RasterArray> to_f32_array(const gis::RasterArray& array) {
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    std::vector<float> out(values.begin(), values.end());
    return gis::RasterArray::create(gis::RasterData(std::move(out)), array.bands(), array.height(), array.width());
}

geo::warp::GridResult<gis::RasterArray> resize_nearest_f32(const gis::RasterArray& array, std::uint32_t width, std::uint32_t height) {
    const std::size_t bands = array.bands();
    if (width == 0 || height == 0) {
        // The array type is asked to build the impossible shape only to obtain its own error, so
        // the wording stays the same as elsewhere.
        auto refused = gis::RasterArray::create(gis::RasterData(std::vector<float>{}), bands, height, width);
        return geo::warp::grid_refusal(std::move(refused).error());
    }
    if (auto exceeded = geo::warp::check_grid_budget(bands, height, width)) return unexpected(geo::warp::GridError(*exceeded));

    const std::vector<double> source = gis::raster_values::raster_to_f64(array);
    const std::size_t hs = array.height();
    const std::size_t ws = array.width();
    std::vector<std::size_t> source_columns(width);
    // The column choice is the same in every row and band, so it is worked out once.
    for (std::size_t k = 0; k < width; ++k) source_columns[k] = nearest_source_index(k, ws, width);

    std::vector<float> out(bands * height * width, 0.0f);
    for (std::size_t b = 0; b < bands; ++b) {
        for (std::size_t j = 0; j < height; ++j) {
            // Bands lie one after another, each row-major: with hs = 4 and ws = 5, row 2 of band 1
            // starts at sample (4 + 2) * 5 = 30.
            const double* row = source.data() + (b * hs + nearest_source_index(j, hs, height)) * ws;
            float* target = out.data() + (b * height + j) * width;
            for (std::size_t k = 0; k < width; ++k) target[k] = static_cast<float>(row[source_columns[k]]);
        }
    }
    auto made = gis::RasterArray::create(gis::RasterData(std::move(out)), bands, height, width);
    if (!made) return geo::warp::grid_refusal(std::move(made).error());
    return std::move(made).value();
}

}  // namespace qv::geo::scene_domain
