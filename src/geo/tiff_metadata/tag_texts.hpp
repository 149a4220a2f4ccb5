// The ASCII values of a GeoTIFF turned into typed metadata: the nodata value
// of the GDAL_NODATA tag (42113), the per-band nodata list this engine's
// writer keeps in ImageDescription (270), and the CRS a file states as text
// in GeoAsciiParams (34737): WKT, an explicit "IAU:" citation, or a
// descriptive citation of an IAU 2015 Moon or Mars system. Pure functions:
// no state, no file access, every input answered with a value or an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geo/crs/wkt_literal.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::tiff_metadata {

using crs::raster_tags::looks_like_wkt;
using crs::raster_tags::validate_wkt_literal;

using Authority = std::map<std::string, std::string>;  // "name" and "code"

// The first "|"-separated, trimmed piece that looks like WKT, validated; or
// nothing when no piece looks like WKT.
gis::GisResult<std::optional<std::string>> validated_wkt_from_ascii(std::string_view text);

// The `count` bytes at `offset` of a GeoAsciiParams value as text (invalid
// UTF-8 replaced), trimmed of NULs, then of "|", then of white space; nothing
// when the range does not lie inside the value.
std::optional<std::string> extract_ascii_range(std::span<const std::uint8_t> bytes, std::uint16_t offset,
                                               std::uint16_t count);

// An explicit "IAU:<digits>" piece, else a descriptive Moon or Mars (2015)
// citation mapped to its IAU 2015 code; nothing when the text names neither.
// A descriptive citation that cannot be mapped (no projection keyword and no
// "GCS Name =" form, or an ographic Moon, which IAU 2015 does not define) is
// InvalidCrs "unsupported IAU planetary citation "<piece>"".
gis::GisResult<std::optional<Authority>> iau_authority_from_ascii(std::string_view text);

// GDAL_NODATA: empty means no nodata, "nan" NaN, else a decimal number
// (InvalidRaster "invalid GDAL_NODATA tag value: "<text>"" otherwise).
gis::GisResult<std::optional<double>> parse_nodata_string(std::string_view text);

// "quarvex:nodata_per_band=" followed by one comma-separated item per band
// (empty or "none": no nodata; "nan"; a number); nothing for any other text.
gis::GisResult<std::optional<std::vector<std::optional<double>>>> parse_quarvex_nodata(std::string_view text,
                                                                                       std::uint16_t band_count);

// The number grammar of both nodata forms: an optional sign, then "inf",
// "infinity" or "nan" in any case, or a decimal mantissa with an optional
// exponent; rounded to nearest, overflowing to an infinity.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace qv::geo::tiff_metadata
