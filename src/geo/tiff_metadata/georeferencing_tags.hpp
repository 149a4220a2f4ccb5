// The georeferencing tags of a GeoTIFF turned into an affine transform and a
// CRS: ModelTransformationTag, or ModelPixelScaleTag with one
// ModelTiepointTag, for the transform; GeoAsciiParamsTag and the
// GeoKeyDirectoryTag for WKT text and/or an authority code (EPSG or IAU).
// Malformed or contradictory tags are errors; absent tags give nothing.
//
// A raster whose GTRasterTypeGeoKey says PixelIsPoint has its transform
// moved half a pixel up and left, to the corner convention the engine (and
// every GeoTIFF reader that keeps interoperating with GDAL) uses; the
// engine writes PixelIsArea, so its own files read unchanged.
#pragma once

#include <optional>
#include <string>

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/tiff_metadata/tag_texts.hpp"

namespace qv::geo::tiff_metadata {

namespace geotiff_tag {
inline constexpr std::uint16_t kModelPixelScale = 33550, kModelTiepoint = 33922, kModelTransformation = 34264,
                               kGeoKeyDirectory = 34735, kGeoDoubleParams = 34736, kGeoAsciiParams = 34737,
                               kGdalNodata = 42113, kHeightSystem = 65001;
}

gis::GisResult<std::optional<gis::AffineTransform>> read_transform(formats::tiff::TiffDecoder& decoder);

struct CrsTags {
    std::optional<std::string> wkt;
    std::optional<Authority> authority;
};
// Nothing when the file carries no CRS information at all.
gis::GisResult<std::optional<CrsTags>> read_crs(formats::tiff::TiffDecoder& decoder);

}  // namespace qv::geo::tiff_metadata
