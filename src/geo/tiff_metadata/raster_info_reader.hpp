// The metadata of a GeoTIFF as one RasterInfo: size, band count, dtypes,
// nodata, height system, block layout, compression, transform and CRS, and
// an ordered list of warnings for whatever is missing or doubtful. Reads
// tags only, never pixels. The same procedure serves a local file and any
// other byte source (a range reader) through an open decoder.
#pragma once

#include <filesystem>
#include <string_view>

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/gis/nodata_values.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::tiff_metadata {

// The sample types a reader accepts: the seven the raster model holds, or
// also signed 8-bit and both 64-bit integers, for readers that convert every
// sample to a float of their own (the viewer's elevation models).
enum class SampleTypes : std::uint8_t { RasterModel, AnyInteger };

// A local ".tif"/".tiff" file (extension compared ignoring ASCII case):
// NotFound when the path cannot be queried, UnsupportedDriver for another
// extension, Io when it cannot be opened (anything but a regular file is
// refused without blocking), InvalidRaster when it is not a readable TIFF.
gis::GisResult<gis::RasterInfo> read_raster_info(const std::filesystem::path& path,
                                                 SampleTypes types = SampleTypes::RasterModel);

// The metadata of the decoder's current image, `path` recorded as given.
// The decoder stays on the same image.
gis::GisResult<gis::RasterInfo> raster_info_from_decoder(formats::tiff::TiffDecoder& decoder, std::string_view path,
                                                         SampleTypes types = SampleTypes::RasterModel);

// "G-002a1 read_raster_info supports local TIFF/GeoTIFF only: <path>" unless
// the last component's extension is tif or tiff.
gis::GisResult<void> validate_tiff_path(const std::filesystem::path& path);

using gis::nodata_values_differ;

// The dtype name of a (bits, format) pair, or nothing when unsupported;
// "int8", "uint64" and "int64" only with SampleTypes::AnyInteger.
std::optional<std::string_view> dtype_name(std::uint16_t bits_per_sample, std::uint16_t sample_format,
                                           SampleTypes types = SampleTypes::RasterModel);

}  // namespace qv::geo::tiff_metadata
