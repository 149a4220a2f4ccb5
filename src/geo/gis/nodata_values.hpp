// Nodata as callers give it: one value for every band, or one optional value
// per band. The per-band form must match the raster's band count.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::gis {

using NodataPerBand = std::vector<std::optional<double>>;

// The same value (or none) for each of `band_count` bands.
NodataPerBand uniform_nodata(std::optional<double> value, std::size_t band_count);
// The list itself when it has one entry per band; else InvalidNodata
// "nodata length 2 does not match band count 3".
GisResult<NodataPerBand> per_band_nodata(NodataPerBand values, std::size_t band_count);
// InvalidNodata "nodata must be a scalar or per-band list".
GisError unsupported_nodata_form();

// Two nodata entries that mark the same samples: both absent, both NaN, or
// equal numbers (0 equals -0).
bool same_nodata(const std::optional<double>& a, const std::optional<double>& b) noexcept;
// At least two bands and some band's nodata differs from the first's.
bool nodata_values_differ(const NodataPerBand& nodata) noexcept;

}  // namespace qv::geo::gis
