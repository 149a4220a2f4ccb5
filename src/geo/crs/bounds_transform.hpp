// A bounding box from one CRS to another: the box's edges sampled densely,
// each sample transformed, the envelope of the results. Curved images of
// straight edges (a UTM box in degrees, a geographic box in a conic
// projection) are covered as closely as the sampling allows. What no edge
// reaches is added: a pole inside the box (its image, or in longitude and
// latitude the pole's latitude and every longitude), and in longitude and
// latitude the antimeridian an edge crosses (every longitude, since bounds
// are never read the long way round).
#pragma once

#include <cstdint>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// Equivalent CRSs: the bounds unchanged, unchecked. Otherwise `densify`
// must be at least 1 (InvalidArgument "invalid_argument: transform_bounds
// densify must be at least 1"); each edge is sampled at densify + 1 points,
// corners included, bottom, top, left and right edge at each step; the
// first failing point ends the operation with its error. The envelope must
// be finite and have positive width and height (InvalidBounds).
//
// The work grows with densify (four point transforms a step, a few
// microseconds each), so a count past kMaxBoundsDensify is refused
// (InvalidArgument "invalid_argument: transform_bounds densify must be at
// most 100000") before any point is transformed: the full 32-bit range would
// hold the caller for hours. Equivalent CRSs do no work and take any count.
inline constexpr std::uint32_t kMaxBoundsDensify = 100000;

gis::GisResult<gis::Bounds> transform_bounds_densified(const gis::Bounds& bounds, const CrsSpec& source,
                                                       const CrsSpec& target, std::uint32_t densify);

struct BoundsImage {
    gis::Bounds bounds;
    bool latitude_clipped = false;  // a Web Mercator target cut at ±85.05112878°
};

// The extent a raster's bounds cover in another CRS: as above with 21
// samples an edge and a 21 x 21 grid inside the box (a curved image may
// bulge past its edges' samples), and for a Web Mercator target the
// latitudes beyond its square taken to its edge, which is reported. Samples
// the target refuses (points past a transverse Mercator's domain) are left
// out, as gdalwarp leaves them: the extent is that of the part the target
// can show, and only when every sample is refused is the first refusal
// returned.
gis::GisResult<BoundsImage> raster_extent_image(const gis::Bounds& bounds, const CrsSpec& source,
                                                const CrsSpec& target);

}  // namespace qv::geo::crs
