/*
 * Checks population rasters and option names, and rescales rasters to float32. The three functions
 * work independently: minmax_normalized_f32 calls neither check, so a negative value is rescaled
 * like the rest unless the caller has run check_population_values first.
 */
#include "geo/scene_domain/population_values.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "geo/gis/raster_values.hpp"

namespace qv::geo::scene_domain {

gis::GisResult<void> check_population_values(const gis::RasterArray& array) {
    for (const double value : gis::raster_values::raster_to_f64(array)) {
        if (value < 0.0) {
            return unexpected(gis::GisError::invalid_argument("invalid_argument: population values must be non-negative"));
        }
    }
    return {};
}

gis::GisResult<void> check_population_normalization(std::string_view name) {
    if (name == "minmax") return {};
    return unexpected(gis::GisError::invalid_argument("unsupported_option: unsupported population normalization " +
                                                      foundation::util::debug_quote(name)));
}

gis::GisResult<gis::RasterArray> minmax_normalized_f32(const gis::RasterArray& array) {
    const std::vector<double> values = gis::raster_values::raster_to_f64(array);
    // Starting at opposite infinities lets the first non-NaN value set both. With none, range is
    // negative infinity, but each cell then takes the NaN branch below.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const double value : values) {
        if (std::isnan(value)) continue;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    const double range = highest - lowest;
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = values[i];
        if (std::isnan(value)) {
            out[i] = std::numeric_limits<float>::quiet_NaN();
        } else {
            // A zero range would give 0 / 0, hence the fixed 0. Otherwise values 2, 4 and 10 have
            // range 8 and become 0, 0.25 and 1.
            out[i] = range == 0.0 ? 0.0f : static_cast<float>((value - lowest) / range);
        }
    }
    return gis::RasterArray::create(gis::RasterData(std::move(out)), array.bands(), array.height(), array.width());
}

}  // namespace qv::geo::scene_domain
