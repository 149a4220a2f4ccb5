// Fetching one remote geodata resource (GeoJSON, JSON, GeoTIFF or PNG) by a
// caller's http or https URL into the disk cache the caller names: the
// payload is checked (kind, optional SHA-256) before it is stored or
// returned, an existing entry answers without the network unless a refresh
// is asked for, and a refresh that fails falls back to the entry ("stale").
// Bytes a caller already has go through the same checks and cache write.
// Every call blocks its thread; nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/remote/remote_dataset_info.hpp"
#include "geo/remote/remote_http_get.hpp"

namespace qv::geo::remote {

// The full fetch: with a cache folder and use_cache, an existing entry is
// the answer ("hit", its checksum checked, no request); otherwise one GET,
// checked and stored ("fetched"), or, when it fails and an entry exists, the
// entry with a "cache_stale" warning ("stale").
gis::GisResult<RemoteDatasetInfo> fetch_remote_geodata_inner(const std::string& url,
                                                             const std::optional<std::filesystem::path>& cache_dir,
                                                             std::optional<double> timeout_seconds,
                                                             const std::optional<std::string>& checksum, bool use_cache,
                                                             const FetchLimits& limits = {});

// The same checks and cache write for bytes the caller holds: no lookup, no
// network; an existing entry is replaced.
gis::GisResult<RemoteDatasetInfo> fetch_remote_geodata_bytes(const std::string& url, std::vector<std::uint8_t> body,
                                                             std::optional<std::string> content_type,
                                                             const std::optional<std::filesystem::path>& cache_dir,
                                                             const std::optional<std::string>& checksum);

// The payload in memory with its record: from an existing entry ("hit"),
// else from one download ("fetched", stored when there is a cache folder).
// No checksum and no stale fallback.
gis::GisResult<RemotePayload> fetch_remote_geodata_payload(const std::string& url,
                                                           const std::optional<std::filesystem::path>& cache_dir,
                                                           std::optional<double> timeout_seconds,
                                                           const FetchLimits& limits = {});

// One cache entry, named by an http(s) URL or by a key relative to the
// folder. A URL's entry answers as "hit" unless `refresh`; otherwise it is
// fetched again (30 s time-out, stale fallback). A key names a file already
// in the folder; `refresh` does nothing to it, and the network is never used.
gis::GisResult<RemoteDatasetInfo> cache_geodata_value(const std::string& key_or_url,
                                                      const std::filesystem::path& cache_dir, bool refresh,
                                                      const FetchLimits& limits = {});

// True for a URL beginning "http://" or "https://" exactly (case matters).
bool is_http_url(std::string_view url);

}  // namespace qv::geo::remote
