// What a GeoTIFF write is asked to record beside the pixels: georeferencing,
// CRS, per-band nodata, height system, strip compression, and the settings
// the writer pipeline resolves (driver, template, overwrite). Built once per
// write by the caller and read, never changed, by the file writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/tiff/strip_compression.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_write {

// The strip compressions the TIFF writer applies are the ones a write can
// ask for.
using Compression = formats::tiff::StripCompression;

struct WriteRasterOptions {
    std::optional<gis::AffineTransform> transform;
    std::optional<gis::RasterInfo> like_info;
    std::optional<crs::CrsSpec> crs;
    // One entry per band, in band order; absent means no nodata.
    std::vector<std::optional<double>> nodata;
    std::string driver = "GTiff";
    // "ellipsoidal", "orthometric_egm96", "chart_datum" or "unspecified".
    std::string height_system = "unspecified";
    Compression compression = Compression::None;
    bool overwrite = false;
    // Whether the caller gave creation options (even none): a template's
    // compression is inherited only when not.
    bool creation_options_given = false;
};

}  // namespace qv::geo::raster_write
