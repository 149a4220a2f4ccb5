/*
 * Answers a request for one remote dataset either from a cache folder or by a single download. A
 * fetch checks scheme and time-out, looks for an entry, then calls http_get and hands the bytes to
 * store_payload, which checks them before it writes them. Cached answers come through
 * info_from_cache or payload_from_cache instead, so fresh and cached results share one record
 * type. No state is held in memory between calls; the folder on disk is what links them.
 */
#include "geo/remote/remote_fetch.hpp"

#include <sys/stat.h>

#include "foundation/crypto/sha256.hpp"
#include "geo/remote/payload_checksum.hpp"
#include "geo/remote/payload_kind.hpp"
#include "geo/remote/remote_cache.hpp"

namespace qv::geo::remote {

namespace {

namespace fs = std::filesystem;

gis::GisResult<void> check_scheme(std::string_view url) {
    if (is_http_url(url)) return {};
    return gis::fail(gis::GisError::invalid_argument("unsupported_scheme: only http and https URLs are supported"));
}

// The view points into the caller's string, so the optional passed in must outlive the result; a
// temporary would leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Checks a payload and stores it under the cache folder (if any): the
// record of a fresh download or of a caller's bytes.
gis::GisResult<RemoteDatasetInfo> store_payload(const std::string& url, const std::vector<std::uint8_t>& body,
                                                const std::optional<std::string>& content_type,
                                                const std::optional<fs::path>& cache_dir,
                                                std::optional<std::string_view> checksum) {
    // Kind and checksum are both judged before the cache is touched, so a refused payload leaves
    // an existing entry as it was.
    QV_TRY(validate_driver(url, view_of(content_type)));
    // Worked out even when no checksum was asked for, because the record carries the digest too.
    const std::string hex = foundation::crypto::to_hex(foundation::crypto::sha256(std::span<const std::uint8_t>(body)));
    QV_TRY(validate_checksum(hex, checksum));
    RemoteDatasetInfo info;
    info.url = url;
    // Without a folder cache_path stays unset, which fetched_vector_path reports as a cache_miss.
    if (cache_dir) {
        const fs::path path = cache_path_for_url(*cache_dir, url, view_of(content_type));
        QV_TRY(atomic_write(path, body));
        // Has to follow a successful write: clearing the older entries first would lose them if
        // the write then failed. The path depends on the content type as well as the URL, so a new
        // download can land beside an older entry.
        remove_other_cache_entries(*cache_dir, url, path);
        info.cache_path = path;
    }
    info.status = "fetched";
    info.content_type = content_type;
    info.byte_size = body.size();
    info.checksum = "sha256:" + hex;
    info.from_cache = false;
    return info;
}

}  // namespace

bool is_http_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

gis::GisResult<RemoteDatasetInfo> fetch_remote_geodata_inner(const std::string& url,
                                                             const std::optional<fs::path>& cache_dir,
                                                             std::optional<double> timeout_seconds,
                                                             const std::optional<std::string>& checksum, bool use_cache,
                                                             const FetchLimits& limits) {
    QV_TRY(check_scheme(url));
    // A bad time-out is refused whether or not the cache answers.
    QV_TRY(request_timeout(timeout_seconds));
    std::optional<fs::path> existing;
    // Looked up even when use_cache is false, since a refresh still needs the entry as its
    // fallback if the request fails.
    if (cache_dir) existing = existing_cache_path_for_url(*cache_dir, url);
    if (use_cache && existing) return info_from_cache(url, *existing, "hit", {}, view_of(checksum), limits);

    auto response = http_get(url, timeout_seconds, limits);
    if (!response) {
        // Time has passed since the lookup, so the file is checked again before it is relied on.
        // The caller's checksum is passed on for a stale entry as well.
        if (existing && is_regular_no_follow(*existing)) {
            std::vector<gis::RasterWarning> warnings;
            warnings.emplace_back("cache_stale",
                                  "cache_stale: using stale cache after fetch failed: " + response.error().display(),
                                  "cache");
            return info_from_cache(url, *existing, "stale", std::move(warnings), view_of(checksum), limits);
        }
        return gis::fail(std::move(response).error());
    }
    // A download that arrives but fails its checks or its write is an error; the stale entry
    // answers for a failed request, not for a bad payload.
    auto info = store_payload(url, response->body, response->content_type, cache_dir, view_of(checksum));
    if (!info) return info;
    // store_payload takes neither header, so both are added to the finished record here. A record
    // made from a caller's bytes goes without them.
    info->etag = std::move(response->etag);
    info->last_modified = std::move(response->last_modified);
    return info;
}

gis::GisResult<RemoteDatasetInfo> fetch_remote_geodata_bytes(const std::string& url, std::vector<std::uint8_t> body,
                                                             std::optional<std::string> content_type,
                                                             const std::optional<fs::path>& cache_dir,
                                                             const std::optional<std::string>& checksum) {
    QV_TRY(check_scheme(url));
    return store_payload(url, body, content_type, cache_dir, view_of(checksum));
}

gis::GisResult<RemotePayload> fetch_remote_geodata_payload(const std::string& url,
                                                           const std::optional<fs::path>& cache_dir,
                                                           std::optional<double> timeout_seconds,
                                                           const FetchLimits& limits) {
    QV_TRY(check_scheme(url));
    QV_TRY(request_timeout(timeout_seconds));
    if (cache_dir) {
        if (auto existing = existing_cache_path_for_url(*cache_dir, url)) {
            return payload_from_cache(url, *existing, "hit", {}, std::nullopt, limits);
        }
    }
    auto response = http_get(url, timeout_seconds, limits);
    if (!response) return gis::fail(std::move(response).error());
    // The body is read by reference, so the bytes are still whole when they are moved into the
    // result below. Moving them earlier would store an empty payload.
    auto info = store_payload(url, response->body, response->content_type, cache_dir, std::nullopt);
    if (!info) return gis::fail(std::move(info).error());
    info->etag = std::move(response->etag);
    info->last_modified = std::move(response->last_modified);
    return RemotePayload{std::move(response->body), std::move(info).value()};
}

gis::GisResult<RemoteDatasetInfo> cache_geodata_value(const std::string& key_or_url, const fs::path& cache_dir,
                                                      bool refresh, const FetchLimits& limits) {
    // Judged by the prefix alone: a URL with an ftp scheme is handed on as a key and does not
    // reach check_scheme.
    if (!is_http_url(key_or_url)) return info_for_cache_key(cache_dir, key_or_url, limits);
    if (!refresh) {
        if (auto existing = existing_cache_path_for_url(cache_dir, key_or_url)) {
            return info_from_cache(key_or_url, *existing, "hit", {}, std::nullopt, limits);
        }
    }
    // With refresh true this passes use_cache false, which skips the hit but keeps the stale
    // fallback. With refresh false it is reached when no entry was found, and the second lookup
    // inside answers if one has appeared since.
    return fetch_remote_geodata_inner(key_or_url, cache_dir, std::nullopt, std::nullopt, !refresh, limits);
}

}  // namespace qv::geo::remote
