// The refusals a write request meets before any file is created, in the
// order the writer runs them (driver, output path, template, nodata), and
// the tolerant comparisons the read-back verification shares with them.
// Only validate_output_path looks at the file system, and only to ask
// whether paths exist.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/raster_write/write_options.hpp"

namespace qv::geo::raster_write {

// "GTiff" or "GeoTIFF" in any ASCII letter case, untrimmed; otherwise
// UnsupportedDriver "only GTiff is supported, got <driver quoted>".
gis::GisResult<void> validate_driver(std::string_view driver);

// NotFound naming the parent directory when it cannot be queried (a bare
// file name has none to query); AlreadyExists when something the path leads
// to exists and `overwrite` is false. Then the name itself: the written file
// is read back by the TIFF reader, which takes only .tif and .tiff, so any
// other name is refused here, before a file is touched, with the
// PostWriteValidationFailed error that read-back would give. A path holding
// a NUL byte names no file: WriteFailed "file name contained an unexpected
// NUL byte".
gis::GisResult<void> validate_output_path(const std::filesystem::path& path, bool overwrite);

// Fills what the caller left open from the template (`options.like_info`):
// transform (the template's size must then match the array's), CRS, nodata
// and, unless creation options were given, compression. Refuses a size, an
// explicit transform or an explicit CRS that contradicts the template, and a
// template compression it cannot name. Does nothing without a template.
gis::GisResult<void> apply_like_info(const gis::RasterArray& array, WriteRasterOptions& options);

// One entry per band, each present value representable in the array's
// dtype (InvalidNodata).
gis::GisResult<void> validate_nodata(const gis::RasterArray& array, const std::vector<std::optional<double>>& nodata);

// Whether some band has a nodata value.
bool any_nodata(const std::vector<std::optional<double>>& values);

// Same length; absent matches absent; values equal as doubles (0.0 is -0.0)
// or both NaN.
bool nodata_values_eq(const std::vector<std::optional<double>>& a, const std::vector<std::optional<double>>& b);

// Every coefficient within 1e-12 of the other's; a NaN never matches.
bool affine_eq(const gis::Coefficients& a, const gis::Coefficients& b);

// A creation-option flag: trimmed, empty is false, then (ASCII case
// ignored) 1/yes/on/true or 0/no/off/false; anything else InvalidArgument
// "invalid boolean creation option value <trimmed lower-cased, quoted>".
gis::GisResult<bool> parse_bool(std::string_view text);

// The compression of an upper-cased name: NONE and UNCOMPRESSED, LZW,
// DEFLATE and ZLIB, PACKBITS; nothing for any other name.
std::optional<Compression> compression_from_name(std::string_view upper_name);

// "NONE", "LZW", "DEFLATE", "PACKBITS": the names the TIFF reader reports.
std::string_view compression_name(Compression compression) noexcept;

}  // namespace qv::geo::raster_write
