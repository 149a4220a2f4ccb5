// Which cells of a raster count, and what they hold: the one pass that the
// thematic operations share, so that normalisation and classification agree
// on every cell they skip and on the statistics they report.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::thematic {

// Valid values are clamped into [low, high]; callers check low < high.
struct ClipRange {
    double low = 0;
    double high = 0;
};

struct Stats {
    // One flag and one value per cell, band-major like the array.
    std::vector<bool> valid;
    // Every cell as a double; the valid ones clipped when a range was given.
    std::vector<double> values;
    std::size_t valid_count = 0;
    // Every cell that is not valid, of all bands, whatever the reason.
    std::size_t nodata_count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    // Population standard deviation (divided by the count).
    double std = 0;
};

// A cell is valid when it is finite, the mask (band-major, one flag per
// cell, when given) lets it through, and it differs from its band's nodata.
// `nodata` has one entry per band. No valid cell at all is InvalidArgument
// "empty_raster: no valid raster cells remain".
gis::GisResult<Stats> stats(const gis::RasterArray& array, const gis::NodataPerBand& nodata,
                            const std::optional<std::vector<bool>>& valid_mask, std::optional<ClipRange> clip);

}  // namespace qv::geo::thematic
