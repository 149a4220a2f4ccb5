/*
 * Serves byte ranges of a local file or an HTTP resource through a memory cache and an optional
 * disk cache. Opening fixes the file's length and the backend, and attaches the disk cache before
 * the reader is handed out. read_range then checks the range against that length, asks the memory
 * cache, then the disk cache, then fetches, and stores what it fetched in both. Each cache has its
 * own mutex, which is not held during a fetch, so a slow transfer does not block other threads'
 * cache hits, and two threads missing the same range may both fetch it.
 */
#include "geo/cog/range_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "geo/cog/content_range.hpp"
#include "geo/cog/fd_read.hpp"
#include "geo/http/header_value.hpp"
#include "geo/http/http_status.hpp"
#include "geo/http/url_redaction.hpp"
#include "foundation/util/debug_text.hpp"

namespace qv::geo::cog {

namespace {

namespace fs = std::filesystem;

using http::http_status_text;
using http::HttpError;
using http::HttpHead;
using http::redact_url;

// A failure of the HTTP client in the reader's own words: the transfer's
// failures are HTTP errors, a body running past the range asked for an
// invalid range response. A refusal of the reader's own head check is the
// reason that check kept, never this.
CogError cog_error_from_http(const HttpError& error, std::uint64_t keep_bytes) {
    if (error.kind == HttpError::Kind::BodyTooLong) {
        return CogError::invalid_range_response("response body runs past the " + std::to_string(keep_bytes) +
                                                " bytes asked for");
    }
    return CogError::http(error.text);
}

std::string os_text(int code) { return qv::IoError::from_os(code).display(); }

// Refuses a range answer before its body is read: anything but 206 with a
// Content-Range naming exactly the bytes asked for.
std::optional<CogError> check_range_head(const HttpHead& head, std::uint64_t offset, std::uint64_t length,
                                         std::uint64_t file_length) {
    // A server that ignores the Range header answers 200 with the whole file, so such an answer is
    // turned down here, before its body is transferred.
    if (head.status != 206) {
        return CogError::http("server did not honor the HTTP range request (status " + http_status_text(head.status) +
                              "); range streaming requires 206 Partial Content");
    }
    const auto value = head.find("Content-Range");
    // A value with control or non-ASCII characters is treated like a missing header, which also
    // keeps it out of the error text.
    if (!value || !http::is_visible_ascii_or_tab(*value)) {
        return CogError::invalid_range_response("206 Partial Content response is missing a Content-Range header");
    }
    const auto range = parse_content_range(*value);
    if (!range) {
        return CogError::invalid_range_response("206 response has an unparseable Content-Range header: " +
                                                foundation::util::debug_quote(*value));
    }
    // HTTP ranges include their last byte: 50 bytes at offset 100 are bytes 100-149. read_range
    // has already ruled out a zero length and a sum that overflows, so this cannot wrap.
    const std::uint64_t end = offset + length - 1;
    // The total is compared as well, so a resource whose length has changed since the reader was
    // opened is refused even if it can still serve these bytes.
    if (range->start != offset || range->end != end || range->total != file_length) {
        return CogError::invalid_range_response(
            "206 Content-Range bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" +
            std::to_string(range->total) + " does not match the requested bytes " + std::to_string(offset) + "-" +
            std::to_string(end) + "/" + std::to_string(file_length));
    }
    return std::nullopt;
}

}  // namespace

CogResult<std::shared_ptr<RangeReader>> RangeReader::open(const std::string& url) {
    return open_http(url, RangeCacheOptions{});
}

// Called while the reader is being opened, before another thread can see it, which is why
// disk_cache_ is set without its mutex. Without a cache directory it succeeds and attaches
// nothing.
CogResult<void> RangeReader::attach_disk_cache(RangeReader& reader, const RangeCacheOptions& caches) {
    if (!caches.cache_dir) return {};
    auto cache = DiskCache::open(*caches.cache_dir, reader.url_, caches.disk_budget);
    if (!cache) return fail(std::move(cache).error());
    // Must be read before the next line moves the cache away.
    reader.stats_.disk_cache_used_bytes = cache->used_bytes();
    reader.disk_cache_.emplace(std::move(cache).value());
    return {};
}

// The HEAD request supplies the length that later ranges are checked against, so a server that
// sends no usable Content-Length cannot be read at all.
CogResult<std::shared_ptr<RangeReader>> RangeReader::open_http(const std::string& url,
                                                               const RangeCacheOptions& caches, HttpOptions http) {
    // libcurl would read the URL only up to a null character.
    if (url.find('\0') != std::string::npos) {
        return fail(CogError::url("URL " + foundation::util::debug_quote(redact_url(url)) + " contains a null character"));
    }
    // The reader keeps the client of its HEAD request, and with it the
    // open connection for the range requests that follow.
    HttpClient client(http);
    auto head = client.head(url);
    if (!head) return fail(cog_error_from_http(head.error(), 0));
    if (head->status < 200 || head->status > 299) {
        return fail(CogError::http("HEAD request failed with status: " + http_status_text(head->status)));
    }
    const auto value = head->find("Content-Length");
    const auto length = value ? parse_content_length(*value) : std::nullopt;
    if (!length) return fail(CogError::http("Missing Content-Length header"));
    // The empty local path is what makes read_range fetch over HTTP.
    std::shared_ptr<RangeReader> reader(new RangeReader(url, std::nullopt, *length, caches.byte_cache_budget, std::move(client)));
    // An empty header counts as absent, so an empty ETag still lets Last-Modified be used. With
    // neither, version_ keeps its initial value.
    if (auto etag = head->find("ETag"); etag && !etag->empty()) {
        reader->version_ = "ETag " + *etag;
    } else if (auto modified = head->find("Last-Modified"); modified && !modified->empty()) {
        reader->version_ = "Last-Modified " + *modified;
    }
    QV_TRY(attach_disk_cache(*reader, caches));
    return reader;
}

// The size is taken once, here. If the file grows later, the new bytes stay out of reach; if it
// shrinks, a read past its new end fails in fetch_local.
CogResult<std::shared_ptr<RangeReader>> RangeReader::open_local(const fs::path& path,
                                                                const RangeCacheOptions& caches) {
    // The system calls would read the path only up to a null character.
    if (path.native().find('\0') != std::string::npos) {
        return fail(CogError::invalid_ifd("local COG path " + foundation::util::debug_quote(path.string()) +
                                          " contains a null character"));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(CogError::invalid_ifd("cannot stat local COG path " + foundation::util::debug_quote(path.string()) + ": " +
                                          os_text(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(CogError::invalid_ifd("local COG path " + foundation::util::debug_quote(path.string()) +
                                          " is not a regular file"));
    }
    // The HttpClient merely fills the constructor's parameter: with a local path set, read_range
    // does not call fetch_http.
    std::shared_ptr<RangeReader> reader(new RangeReader("file://" + path.string(), path,
                                                        static_cast<std::uint64_t>(st.st_size),
                                                        caches.byte_cache_budget, HttpClient()));
    QV_TRY(attach_disk_cache(*reader, caches));
    return reader;
}

std::uint64_t RangeReader::disk_cache_budget() const {
    std::lock_guard lock(disk_cache_mutex_);
    return disk_cache_ ? disk_cache_->budget_bytes() : 0;
}

// Asks the cache itself under its mutex, since read_range may be storing on another thread. The
// result 0 also stands for having no disk cache.
std::uint64_t RangeReader::disk_cache_used_bytes() const {
    std::lock_guard lock(disk_cache_mutex_);
    return disk_cache_ ? disk_cache_->used_bytes() : 0;
}

// Looks in the memory cache alone, without trying the disk or fetching. The range is not checked,
// as one past the end of the file is never stored and so just misses. A hit counts in the same
// statistic as those of read_range.
std::optional<std::vector<std::uint8_t>> RangeReader::cached_range(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard lock(byte_cache_mutex_);
    auto hit = byte_cache_.get(RangeKey{offset, length});
    if (hit) stats_.range_cache_hits.fetch_add(1, std::memory_order_relaxed);
    return hit;
}

// Puts bytes the caller already has into the memory cache, but not into the disk cache, and does
// not count them as fetched.
void RangeReader::keep_range(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Bytes that do not fit the file are dropped silently. Testing the offset first keeps the
    // subtraction from wrapping: in a file of 100 bytes, 20 bytes at offset 90 exceed the 10 left
    // and are not kept.
    if (bytes.empty() || offset > file_length_ || bytes.size() > file_length_ - offset) return;
    std::lock_guard lock(byte_cache_mutex_);
    byte_cache_.put(RangeKey{offset, bytes.size()}, bytes);
    stats_.byte_cache_used_bytes.store(byte_cache_.used_bytes(), std::memory_order_relaxed);
}

CogResult<std::vector<std::uint8_t>> RangeReader::read_range(std::uint64_t offset, std::uint64_t length) {
    // An empty range succeeds at any offset, even past the end. Returning here also keeps offset +
    // length - 1 in the fetches from wrapping.
    if (length == 0) return std::vector<std::uint8_t>{};
    // The first test guards the sum in the second: an offset of UINT64_MAX - 3 with length 8 would
    // wrap to 4 and pass as inside the file.
    if (offset > UINT64_MAX - length || offset + length > file_length_) {
        return fail(CogError::invalid_range(offset, length, file_length_));
    }
    const RangeKey key{offset, length};
    {
        std::lock_guard lock(byte_cache_mutex_);
        if (auto hit = byte_cache_.get(key)) {
            stats_.range_cache_hits.fetch_add(1, std::memory_order_relaxed);
            return std::move(*hit);
        }
    }
    // The pointer-like test needs no lock because disk_cache_ is set during opening and not
    // replaced afterwards; its contents do need one. A disk hit is returned without being put into
    // the memory cache.
    if (disk_cache_) {
        std::lock_guard lock(disk_cache_mutex_);
        if (auto hit = disk_cache_->get(offset, length)) {
            stats_.range_cache_hits.fetch_add(1, std::memory_order_relaxed);
            return std::move(*hit);
        }
    }

    const auto start = std::chrono::steady_clock::now();
    auto fetched = local_path_ ? fetch_local(offset, length) : fetch_http(offset, length);
    // A failed fetch leaves before the statistics and the caches, so it is not counted and the
    // next call for the range tries again.
    if (!fetched) return fetched;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stats_.fetch_count.fetch_add(1, std::memory_order_relaxed);
    // length is also the size received, as both fetches refuse a short result. The counters guard
    // no other data, so relaxed order is enough.
    stats_.fetched_bytes.fetch_add(length, std::memory_order_relaxed);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Each fetch is rounded down to whole milliseconds, so many quick reads can add up to 0.
    stats_.fetch_millis.fetch_add(millis > 0 ? static_cast<std::uint64_t>(millis) : 0, std::memory_order_relaxed);

    {
        std::lock_guard lock(byte_cache_mutex_);
        byte_cache_.put(key, *fetched);
        stats_.byte_cache_used_bytes.store(byte_cache_.used_bytes(), std::memory_order_relaxed);
    }
    if (disk_cache_) {
        std::lock_guard lock(disk_cache_mutex_);
        // An error from the store becomes the result of the read, although the bytes were fetched
        // and are already in the memory cache.
        QV_TRY(disk_cache_->store(offset, *fetched));
        stats_.disk_cache_used_bytes.store(disk_cache_->used_bytes(), std::memory_order_relaxed);
    }
    return fetched;
}

// Each call opens its own descriptor, so threads reading at once share no file position and the
// seek below cannot disturb another read.
CogResult<std::vector<std::uint8_t>> RangeReader::fetch_local(std::uint64_t offset, std::uint64_t length) const {
    const std::string shown = foundation::util::debug_quote(local_path_->string());
    // Non-blocking, so that a FIFO put in the file's place cannot hang the read.
    const int fd = ::open(local_path_->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(CogError::invalid_ifd("cannot open local COG path " + shown + ": " + os_text(errno)));
    // The path is opened anew for every range, so what it names now may no
    // longer be the regular file seen when the reader was opened: a device
    // in its place would hand out its own bytes as the COG's.
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it holds for the very file
    // that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(CogError::invalid_ifd("local COG path " + shown + " is not a regular file"));
    }
    const auto fail_read = [&](const std::string& reason) {
        return fail(CogError::invalid_ifd("cannot read " + std::to_string(length) + " bytes at offset " +
                                          std::to_string(offset) + " from local COG path " + shown + ": " + reason));
    };
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        // errno is saved before close(), which may overwrite it.
        const int code = errno;
        ::close(fd);
        return fail(CogError::invalid_ifd("cannot seek to offset " + std::to_string(offset) + " in local COG path " +
                                          shown + ": " + os_text(code)));
    }
    // read_range has held length against the file's size, so the buffer is never larger than the
    // file was at opening.
    std::vector<std::uint8_t> bytes(length);
    const int code = read_whole(fd, bytes);
    ::close(fd);
    // kEndedEarly is -1 and no errno, so it needs its own text and must be tested before the
    // general case. It arises when the file has become shorter since it was opened.
    if (code == kEndedEarly) return fail_read("failed to fill whole buffer");
    if (code != 0) return fail_read(os_text(code));
    return bytes;
}

CogResult<std::vector<std::uint8_t>> RangeReader::fetch_http(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t end = offset + length - 1;
    const std::vector<std::string> headers{"Range: bytes=" + std::to_string(offset) + "-" + std::to_string(end)};
    const std::uint64_t file_length = file_length_;
    // Filled in by the check while get() runs. Returning false there rejects the answer, and the
    // precise reason is kept here because the client's own error would not carry it.
    std::optional<CogError> refusal;
    const http::HeadCheck check = [&](const HttpHead& head) {
        refusal = check_range_head(head, offset, length, file_length);
        return !refusal;
    };
    auto body = client_.get(url_, headers, check, length);
    if (!body) {
        // The refusal goes first: when it is set, the error in body is just a consequence of it.
        if (refusal) return fail(std::move(*refusal));
        return fail(cog_error_from_http(body.error(), length));
    }
    // length was also given to get() as the limit for the body; this comparison catches the
    // opposite case, a body that ended short although its Content-Range was right.
    if (body->length != length) {
        return fail(CogError::invalid_range_response("206 response body is " + std::to_string(body->length) +
                                                     " bytes, expected " + std::to_string(length)));
    }
    return std::move(body->bytes);
}

}  // namespace qv::geo::cog
