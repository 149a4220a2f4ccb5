// The steps of reading one GeoTIFF, local or remote, whole or one window:
// for an http(s) URL with a window, the tiles or strips the window meets
// are read through HTTP range requests; when the server or the file's
// layout defeats that, the whole file is downloaded once into the per-user
// COG cache and read locally, as is a URL without a window. The warnings
// each step adds say how the pixels were obtained; all name the field
// "path_or_url".
//
// The steps touch no Python object: the caller may run the network ones
// without the interpreter lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/raster_read/raster_reader.hpp"

namespace qv::geo::scene_domain::cog_read {

using geo::raster_read::RasterReadResult;

// Only the full-resolution image (0, or none) is served: anything else is
// InvalidArgument "metadata_unavailable: local TIFF reader has no overview
// selection support".
gis::GisResult<void> check_overview(std::optional<std::int64_t> overview);

// A window of zero width or height, refused before any I/O with the read's
// own message ("window width and height must be positive").
gis::GisResult<void> check_window_size(const gis::PixelWindow& window);

// "http://" or "https://" exactly, in lower case; anything else is a path.
bool is_remote(std::string_view path_or_url);

// How a range read of a remote window ended: the result, or the reason to
// download the whole file instead ("range_not_supported",
// "invalid_range_response" or "unsupported_layout"). A wrong window, or a
// file that cannot be decoded while the server served every range, is the
// error.
struct RangeAttempt {
    std::optional<RasterReadResult> result;
    std::string fallback_reason;
};
gis::GisResult<RangeAttempt> try_range_window_read(const std::string& url, const gis::PixelWindow& window);

// "range_read": the window came through range requests.
gis::RasterWarning range_read_warning();

// The cached copy of a remote file after a download (or a cache hit), with
// the warnings that say so: "cache_hit" or "cache_miss" with the fetch's
// status, then "range_fallback" with the reason when one is given.
struct CogDownload {
    std::filesystem::path path;
    std::vector<gis::RasterWarning> warnings;
};
gis::GisResult<CogDownload> download_remote_cog(const std::string& url, const std::optional<std::string>& fallback_reason);

// The local file's first image, every band, band-planar in its own dtype;
// with a window, that window (inside the image) and the transform shifted to
// its top-left pixel. UnsupportedDType "unsupported TIFF dtype for raster
// operation" for samples outside the seven dtypes.
gis::GisResult<RasterReadResult> read_local_cog(const std::filesystem::path& path,
                                                const std::optional<gis::PixelWindow>& window);

}  // namespace qv::geo::scene_domain::cog_read
