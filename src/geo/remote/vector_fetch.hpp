// What fetch_vector asks of its URL and its fetch before the downloaded file
// is read as a vector source: a GeoJSON URL, a cache folder to hold the file,
// and a record naming the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "geo/gis/gis_error.hpp"
#include "geo/remote/remote_dataset_info.hpp"

namespace qv::geo::remote {

// An http(s) URL whose path (before "?" or "#", letter case ignored) ends in
// ".geojson" or ".json". A GeoPackage is a BackendUnavailable, any other
// ending an UnsupportedDriver.
gis::GisResult<void> check_vector_url(std::string_view url);

// The cache folder, which fetch_vector cannot do without.
gis::GisResult<std::filesystem::path> require_vector_cache_dir(const std::optional<std::filesystem::path>& cache_dir);

// The file the fetch left in the cache.
gis::GisResult<std::filesystem::path> fetched_vector_path(const RemoteDatasetInfo& info);

}  // namespace qv::geo::remote
