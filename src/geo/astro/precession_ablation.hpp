// How far the catalogue stars would stand from their places in an
// observer's sky if precession were left out of the frame chain: a check
// that precession is applied, and a measure of what it is worth at a date.
#pragma once

#include <vector>

#include "geo/astro/astro_error.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro::catalog {

struct AblationSummary {
    double minimum_arcmin;
    double median_arcmin;
    double maximum_arcmin;
};

// Every star through precession, nutation, aberration and the horizon, and
// again without precession; the angular separations of the two places.
// Errors of the time scales, the Earth's theory and the catalogue are
// passed on; an empty catalogue is InvalidData "bright_stars.bin".
AstroResult<AblationSummary> precession_ablation_arcminutes(const UtcDateTime& utc, const Observer& observer);

// First, middle and last of the values sorted by IEEE total order; the
// middle of an even count is the upper of the two (index n/2). `values`
// must not be empty.
AblationSummary min_median_max(std::vector<double> values);

}  // namespace qv::geo::astro::catalog
