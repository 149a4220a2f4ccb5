// What a remote payload holds, told from its URL's extension or its media
// type: GeoJSON, JSON, GeoTIFF or PNG. The cache names files by it, and a
// payload of any other kind is refused before it is stored or returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::remote {

// The URL up to its first "?" or "#", lower-cased, by its ending:
// ".geojson", ".json", ".tif"/".tiff" (as "tif") or ".png"; none otherwise.
std::optional<std::string> extension_from_url(std::string_view url);

// The media type of a Content-Type value: up to the first ";", without
// surrounding white space, lower-cased.
std::string media_type(std::string_view content_type);

// The extension of the URL, else the one the content type names; none when
// neither names a supported kind.
std::optional<std::string> extension_for(std::string_view url, std::optional<std::string_view> content_type);

// Succeeds when the content type (or, without one, the URL) names a
// supported payload; application/octet-stream counts only for a URL whose
// extension does. UnsupportedDriver otherwise.
gis::GisResult<void> validate_driver(std::string_view url, std::optional<std::string_view> content_type);

// The content type a cache file stands for, by its extension
// (foundation::util::file_name_extension: after the last ".", a leading "." alone is
// none): "image/tiff", "image/png", "application/json",
// "application/geo+json", or none.
std::optional<std::string> content_type_for_file_name(std::string_view file_name);

}  // namespace qv::geo::remote
