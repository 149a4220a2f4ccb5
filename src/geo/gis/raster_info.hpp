// The one metadata record of a raster: the GeoTIFF reader fills it from a
// file's tags, every operation that makes a raster builds one for its
// result, the writer takes one as a template. Plain owned data: once handed
// to Python it is never changed; code that needs a changed record copies it.
// Its texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::gis {

// The internal block of a band: the tile size of a tiled file, (image
// width, rows per strip) of a striped one.
struct BlockSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const BlockSize&) const = default;
};

struct RasterInfo {
    // A record of the given size with nothing else known yet: driver
    // "GTiff", one absent nodata value per band, no dtypes (producers add one
    // per band), no transform, CRS or layout, height system "unspecified".
    // The path becomes text with bytes that are not UTF-8 shown as U+FFFD.
    static RasterInfo create(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                             std::uint16_t band_count);

    // Fields in the order of the dict form and of the Python properties.
    std::string path;
    std::string driver;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t band_count = 0;
    std::vector<std::string> dtype_per_band;
    std::optional<std::string> crs_wkt;
    // Keys "name" (the authority: "EPSG", "IAU") and "code" (decimal text).
    std::optional<std::map<std::string, std::string>> crs_authority;
    // The coefficients as stored; the affine operations validate them
    // (AffineTransform::create) each time they use them.
    std::optional<Coefficients> transform;
    std::optional<Bounds> bounds;
    std::optional<Resolution> resolution;
    std::vector<std::optional<double>> nodata_per_band;  // NaN is a valid nodata value
    std::optional<std::vector<BlockSize>> block_size;    // one per band
    std::optional<std::string> tiling;                   // "tiled" or "striped"
    std::optional<std::string> compression;              // "NONE", "LZW", ..., "UNKNOWN(n)"
    bool is_georeferenced = false;                       // a transform and a CRS
    std::string height_system;
    std::vector<RasterWarning> warnings;

    // RasterInfo(path="dem.tif", driver="GTiff", width=4, height=3, band_count=1)
    std::string repr() const;
};

// The vertical datums a raster's values may be given in: "ellipsoidal",
// "orthometric_egm96", "chart_datum" and "unspecified", compared exactly
// (callers that accept padded input trim it first).
bool is_valid_height_system(std::string_view name);

}  // namespace qv::geo::gis
