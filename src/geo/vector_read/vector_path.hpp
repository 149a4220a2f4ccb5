// What a vector source's path says before the file is read: whether its
// extension names a format this reader serves, and the layer name a file
// stem gives a document that names none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_read {

// The extension of the path's last component (after its last "."), not
// lower-cased; none for "..", for a name whose only dot leads it
// (".geojson") and for a name without a dot. A name ending in "." has the
// empty extension.
std::optional<std::string_view> path_extension(std::string_view path);

// "json" and "geojson" in any ASCII case pass. "shp", "fgb", "gpkg" and
// "flatgeobuf" are BackendUnavailable "backend_unavailable: gdal-vector
// feature required for this vector driver"; anything else (no extension
// included) UnsupportedDriver "unsupported_driver: C1 vector IO supports
// local GeoJSON only: {path}".
gis::GisResult<void> validate_vector_path(const std::filesystem::path& path);

// The document's top-level "name" string, else the path's last component
// without its extension when that is UTF-8 text, else none.
std::optional<std::string> geojson_layer_name(const std::filesystem::path& path, const nlohmann::json& document);

}  // namespace qv::geo::vector_read
