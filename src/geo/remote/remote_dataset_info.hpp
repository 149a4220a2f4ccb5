// The record of one remote geodata payload, fetched now or found in the
// disk cache: what the fetch functions return and the Python layer turns
// into a dict, fields in that dict's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/raster_warning.hpp"

namespace qv::geo::remote {

struct RemoteDatasetInfo {
    // The URL exactly as given; for an entry named by a cache key, the key.
    std::string url;
    // The cache file holding the payload; none without a cache folder.
    std::optional<std::filesystem::path> cache_path;
    // "hit", "stale" or "fetched".
    std::string status;
    // As the server sent it (or the mock gave it) for "fetched"; from the
    // cache file's extension for "hit" and "stale".
    std::optional<std::string> content_type;
    std::uint64_t byte_size = 0;
    // "sha256:" and 64 lower-case hex digits.
    std::string checksum;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    bool from_cache = false;
    std::vector<gis::RasterWarning> warnings;
};

// A payload in memory with its record.
struct RemotePayload {
    std::vector<std::uint8_t> bytes;
    RemoteDatasetInfo info;
};

}  // namespace qv::geo::remote
