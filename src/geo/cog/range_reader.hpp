// Exact byte ranges of one cloud-optimised GeoTIFF, from a local file or an
// HTTP(S) server through range requests, kept in an in-memory byte cache and
// an optional disk cache. Every byte the reader looks at (header, IFD
// tables, tag arrays, tiles) comes through `read_range`, which returns
// exactly the bytes asked for or an error.
//
// One reader is shared by several threads: the byte cache and the disk cache
// each have their own mutex, never held together, and the statistics are
// atomic. Reads block the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geo/cog/byte_cache.hpp"
#include "geo/cog/cog_error.hpp"
#include "geo/cog/disk_cache.hpp"
#include "geo/http/http_client.hpp"

namespace qv::geo::cog {

// The reader speaks through the shared HTTP client.
using http::HttpClient;
using http::HttpOptions;

struct RangeReaderStats {
    std::atomic<std::uint64_t> fetch_count{0};
    std::atomic<std::uint64_t> fetched_bytes{0};
    std::atomic<std::uint64_t> range_cache_hits{0};
    std::atomic<std::uint64_t> byte_cache_used_bytes{0};
    std::atomic<std::uint64_t> disk_cache_used_bytes{0};
    std::atomic<std::uint64_t> fetch_millis{0};
};

struct RangeCacheOptions {
    std::uint64_t byte_cache_budget = 64ull << 20;
    std::optional<std::filesystem::path> cache_dir;
    std::uint64_t disk_budget = 0;
};

class RangeReader {
public:
    // An HTTP source with a 64 MiB byte cache and no disk cache.
    static CogResult<std::shared_ptr<RangeReader>> open(const std::string& url);
    // An HTTP source: a HEAD request learns the file's length (whether the
    // server honours ranges shows at the first range read).
    static CogResult<std::shared_ptr<RangeReader>> open_http(const std::string& url, const RangeCacheOptions& caches,
                                                             HttpOptions http = {});
    // A local file, named "file://" + path for the disk cache's source key.
    static CogResult<std::shared_ptr<RangeReader>> open_local(const std::filesystem::path& path,
                                                              const RangeCacheOptions& caches);

    CogResult<std::vector<std::uint8_t>> read_range(std::uint64_t offset, std::uint64_t length);
    // The byte cache alone: the range's bytes when it holds exactly that
    // range (a hit, as read_range counts it), and nothing fetched otherwise.
    std::optional<std::vector<std::uint8_t>> cached_range(std::uint64_t offset, std::uint64_t length);
    // Keeps bytes read as part of a larger range under their own range, so
    // that a later read of exactly them finds them.
    void keep_range(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

    const std::string& url() const noexcept { return url_; }
    const std::optional<std::filesystem::path>& local_path() const noexcept { return local_path_; }
    std::uint64_t file_length() const noexcept { return file_length_; }
    // What the HEAD answer named the file's version by: its ETag, else its
    // Last-Modified date; nothing when it named neither (or for a local file).
    const std::optional<std::string>& version() const noexcept { return version_; }
    const RangeReaderStats& stats() const noexcept { return stats_; }
    std::uint64_t byte_cache_budget() const noexcept { return byte_cache_budget_; }
    bool has_disk_cache() const noexcept { return disk_cache_.has_value(); }
    // The disk cache's budget and its running count, 0 without one.
    std::uint64_t disk_cache_budget() const;
    std::uint64_t disk_cache_used_bytes() const;

private:
    RangeReader(std::string url, std::optional<std::filesystem::path> local_path, std::uint64_t file_length,
                std::uint64_t byte_cache_budget, HttpClient client)
        : url_(std::move(url)),
          local_path_(std::move(local_path)),
          client_(std::move(client)),
          byte_cache_budget_(byte_cache_budget),
          byte_cache_(byte_cache_budget),
          file_length_(file_length) {}
    static CogResult<void> attach_disk_cache(RangeReader& reader, const RangeCacheOptions& caches);

    CogResult<std::vector<std::uint8_t>> fetch_local(std::uint64_t offset, std::uint64_t length) const;
    CogResult<std::vector<std::uint8_t>> fetch_http(std::uint64_t offset, std::uint64_t length) const;

    std::string url_;
    std::optional<std::filesystem::path> local_path_;
    HttpClient client_;
    std::uint64_t byte_cache_budget_;
    std::mutex byte_cache_mutex_;
    ByteCache byte_cache_;
    RangeReaderStats stats_;
    std::uint64_t file_length_;
    mutable std::mutex disk_cache_mutex_;
    std::optional<DiskCache> disk_cache_;
    std::optional<std::string> version_;
};

}  // namespace qv::geo::cog
