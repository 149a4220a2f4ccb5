/*
 * Decides cell by cell whether a raster value counts, clips those that do, and gathers their
 * extremes, mean and deviation. The first loop tests the raw value, then stores the clipped one
 * with its flag; the second loop relies on both once the mean is known.
 */
#include "geo/thematic/raster_stats.hpp"

#include <algorithm>
#include <cmath>

#include "geo/gis/raster_values.hpp"

namespace qv::geo::thematic {

gis::GisResult<Stats> stats(const gis::RasterArray& array, const gis::NodataPerBand& nodata,
                            const std::optional<std::vector<bool>>& valid_mask, std::optional<ClipRange> clip) {
    Stats out;
    out.values = gis::raster_values::raster_to_f64(array);
    const std::size_t cells = out.values.size();
    const std::size_t plane = array.plane_size();
    out.valid.assign(cells, false);
    const bool masked = valid_mask && valid_mask->size() == cells;
    const gis::NodataPerBand keys = gis::raster_values::nodata_keys(array.dtype(), nodata);
    double sum = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        double& value = out.values[i];
        if (!std::isfinite(value)) continue;
        if (masked && !(*valid_mask)[i]) continue;
        // Cells are band-major: with planes of 6 cells, cell 13 lies in band 2.
        const std::size_t band = i / plane;
        // This comes before clipping, because a nodata of -9999 clipped to a low of 0 would
        // otherwise pass as a valid 0.
        if (band < keys.size() && keys[band] && value == *keys[band]) continue;
        if (clip) value = std::min(clip->high, std::max(clip->low, value));
        if (out.valid_count == 0) {
            // The first valid cell seeds both extremes; starting from the zeros of a fresh Stats
            // would report min 0 for values that are all positive.
            out.min = out.max = value;
        } else {
            out.min = std::min(out.min, value);
            out.max = std::max(out.max, value);
        }
        out.valid[i] = true;
        sum += value;
        ++out.valid_count;
    }
    // Returning here also keeps the divisions by the count below from dividing by zero.
    if (out.valid_count == 0) return gis::fail(gis::GisError::invalid_argument("empty_raster: no valid raster cells remain"));
    const double count = static_cast<double>(out.valid_count);
    out.mean = sum / count;
    // A second pass around the mean: the squares of large values would
    // cancel one another in a one-pass formula.
    double squares = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (!out.valid[i]) continue;
        const double d = out.values[i] - out.mean;
        squares += d * d;
    }
    out.std = std::sqrt(squares / count);
    out.nodata_count = cells - out.valid_count;
    return out;
}

}  // namespace qv::geo::thematic
