/*
 * Guards the steps around a vector download: the URL is judged by its ending, the cache folder
 * must be given, and the finished record must name a file. A guard that fails returns an error in
 * place of its value, and none of them touches the disk or the network.
 */
#include "geo/remote/vector_fetch.hpp"

#include <string>

#include "geo/remote/remote_fetch.hpp"

namespace qv::geo::remote {

namespace {

std::string lower_path(std::string_view url) {
    // Without "?" or "#" the search gives npos and substr keeps the whole text. An ending of
    // "/A.GeoJSON?f=x.gpkg" becomes "/a.geojson", so a query cannot decide the kind.
    std::string path(url.substr(0, url.find_first_of("?#")));
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
}

}  // namespace

gis::GisResult<void> check_vector_url(std::string_view url) {
    if (!is_http_url(url)) {
        return gis::fail(gis::GisError::invalid_argument("unsupported_scheme: only http and https URLs are supported"));
    }
    const std::string path = lower_path(url);
    // Tested before the general ending check, which would otherwise report it as
    // unsupported_driver.
    if (path.ends_with(".gpkg")) {
        return gis::fail(gis::GisError::backend_unavailable("backend_unavailable: gdal-vector feature required for GPKG"));
    }
    if (!path.ends_with(".geojson") && !path.ends_with(".json")) {
        return gis::fail(gis::GisError::unsupported_driver("unsupported_driver: fetch_vector first pass supports GeoJSON URLs"));
    }
    return {};
}

gis::GisResult<std::filesystem::path> require_vector_cache_dir(const std::optional<std::filesystem::path>& cache_dir) {
    if (!cache_dir) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: fetch_vector requires an explicit cache directory"));
    }
    return *cache_dir;
}

gis::GisResult<std::filesystem::path> fetched_vector_path(const RemoteDatasetInfo& info) {
    if (!info.cache_path) {
        return gis::fail(gis::GisError::invalid_raster("cache_miss: remote fetch did not produce a local cache path"));
    }
    return *info.cache_path;
}

}  // namespace qv::geo::remote
