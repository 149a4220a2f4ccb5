// The remote geodata disk cache: one flat folder the caller names, one file
// per URL, named by the SHA-256 of the URL and the payload's extension, no
// index or side file. The folder is private to its owner (0700) and its
// files too (0600). Entries are written under a temporary name unique to
// the call and renamed into place, so readers see the old file or the new
// one and two writers never share a temporary; only regular files are ever
// served, without following a link or waiting on a FIFO or device.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/remote/remote_dataset_info.hpp"
#include "geo/remote/remote_http_get.hpp"

namespace qv::geo::remote {

// cache_dir / (cache key + "." + extension, "bin" when there is none).
std::filesystem::path cache_path_for_url(const std::filesystem::path& cache_dir, std::string_view url,
                                         std::optional<std::string_view> content_type);

// The URL's cache file: the name its URL alone gives when that is a regular
// file, else the first regular file of the folder (in listing order) whose
// name without extension is the URL's key (its extension came from a content
// type). None when there is neither, or the folder cannot be listed.
std::optional<std::filesystem::path> existing_cache_path_for_url(const std::filesystem::path& cache_dir,
                                                                 std::string_view url);

// A regular file at `path` itself (a link there is not followed).
bool is_regular_no_follow(const std::filesystem::path& path);

// Stores the bytes at `path`, creating its folder (private) when missing:
// written to a fresh temporary in the same folder, flushed to storage,
// renamed over the path, the folder flushed too. A link or anything else at
// the path is replaced, never written through. Io on failure.
gis::GisResult<void> atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Removes the URL's other cache files: the regular files of the folder
// whose name without extension is the URL's key, all but `kept` (a link or
// anything else is left alone). Called once the URL's new entry is in
// place, so that a payload whose content type changed leaves no older
// entry for the lookup above to find first. Best effort: a file that
// cannot be removed stays.
void remove_other_cache_entries(const std::filesystem::path& cache_dir, std::string_view url,
                                const std::filesystem::path& kept);

// The whole of a cache file that is a regular file (a link is not followed),
// refused before reading when longer than the cap.
gis::GisResult<std::vector<std::uint8_t>> read_cache_file(const std::filesystem::path& path,
                                                          const FetchLimits& limits = {});

// The record of a cache file: read whole, its SHA-256 checked against the
// checksum (if any), its name's extension one of the payload kinds; content
// type from that extension, no etag or last-modified, from_cache true.
gis::GisResult<RemoteDatasetInfo> info_from_cache(std::string label, const std::filesystem::path& path,
                                                  std::string status, std::vector<gis::RasterWarning> warnings,
                                                  std::optional<std::string_view> checksum,
                                                  const FetchLimits& limits = {});
// The same with the bytes of the file.
gis::GisResult<RemotePayload> payload_from_cache(std::string label, const std::filesystem::path& path,
                                                 std::string status, std::vector<gis::RasterWarning> warnings,
                                                 std::optional<std::string_view> checksum,
                                                 const FetchLimits& limits = {});

// A file other tools placed in the cache folder, named by its path relative
// to the folder. The key must be relative without "..", and must stay inside
// the folder when its links are followed (InvalidArgument otherwise); a key
// that names nothing is an InvalidRaster cache_miss; what it names must be a
// regular file. The record as info_from_cache makes it, labelled by the key.
gis::GisResult<RemoteDatasetInfo> info_for_cache_key(const std::filesystem::path& cache_dir, const std::string& key,
                                                     const FetchLimits& limits = {});

}  // namespace qv::geo::remote
