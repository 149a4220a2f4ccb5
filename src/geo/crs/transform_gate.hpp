// The one decision every transformation starts from: can this pair of
// CRSs be transformed by the built-in engine at all? Earth CRSs
// (EPSG:4326, NAD83's EPSG:4269, the built-in projected codes, the WGS 84 geocentric and 3D
// codes, custom Earth projections, geographic WGS 84 WKT) and the
// planetary CRSs of the Moon and Mars (IAU 2015 codes, body-fixed frames,
// planetocentric custom projections) never mix, and planetary CRSs only
// pair on one body. Callers ask it once per pair, before any coordinate.
#pragma once

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// Nothing, or the reason the pair cannot be transformed: InvalidCrs for an
// unknown planetary code, mixed worlds and body mismatches,
// BackendUnavailable for Earth pairs without a built-in path.
gis::GisResult<void> transform_pair_supported(const CrsSpec& source, const CrsSpec& target);

// BackendUnavailable "CRS transform {source} to {target} requires an
// unavailable PROJ backend" (the labels' own error when a label cannot be
// formed).
gis::GisError unavailable_transform_error(const CrsSpec& source, const CrsSpec& target);

}  // namespace qv::geo::crs
