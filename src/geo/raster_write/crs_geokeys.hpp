// A CRS as GeoTIFF GeoKeys: the GeoKeyDirectory (34735) with its double
// (34736) and ASCII (34737) parameters. EPSG codes become their geographic
// or projected type keys, the built-in IAU 2015 Moon and Mars codes
// user-defined systems spelled out from their ellipsoid and projection
// (other readers know no IAU codes), other IAU codes and bare WKT texts a
// citation of the WKT. The engine's body-fixed 3D frames and EPSG:4978 are
// refused: no 2D raster lies in them.
#pragma once

#include "formats/tiff/tiff_encoder.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::raster_write {

// Adds nothing for a CRS with neither authority nor WKT. Errors: WriteFailed
// with the encoder's text for a citation that is not plain ASCII, otherwise
// InvalidCrs (the authority check's refusals among them).
gis::GisResult<void> write_crs_geokeys(formats::tiff::DirectoryBuilder& directory, const crs::CrsSpec& crs);

}  // namespace qv::geo::raster_write
