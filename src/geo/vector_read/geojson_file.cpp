/*
 * Serves a regular file as a sequence of chunks that can be read again from the start, while
 * guarding against the file changing between passes. Opening records the file's status; next()
 * then walks by offset up to the length found at opening, and rewind() only resets that offset. A
 * caller that makes several passes calls unchanged() after the last one, since next() by itself
 * notices only a shortened file.
 */
#include "geo/vector_read/geojson_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qv::geo::vector_read {

namespace {

gis::GisError from_formats(const Error& error) {
    return error.io_error() ? gis::GisError::from_io(*error.io_error()) : gis::GisError::io(error.message());
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

gis::GisResult<GeoJsonFileText> GeoJsonFileText::open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                      std::string_view what) {
    const std::string& native = path.native();
    auto file = formats::files::RegularFile::open(native);
    if (!file) return gis::fail(from_formats(file.error()));
    if (file->size() > max_bytes) {
        return gis::fail(gis::GisError::io(std::string(what) + " is larger than " + std::to_string(max_bytes) +
                                           " bytes: " + native));
    }
    // Taken from the open descriptor, not the path, so it describes the file being read even if
    // the path comes to name another.
    struct stat opened {};
    if (::fstat(file->fd(), &opened) != 0) return gis::fail(gis::GisError::io("failed to read " + native + ": " + std::strerror(errno)));
    return GeoJsonFileText(std::move(*file), native, opened);
}

gis::GisResult<void> GeoJsonFileText::rewind() {
    offset_ = 0;
    return {};
}

// The view points into the one buffer and is overwritten by the next call. A file of 2,500,000
// bytes gives chunks of 1,048,576, 1,048,576 and 402,848 bytes, then an empty view for the end.
gis::GisResult<std::string_view> GeoJsonFileText::next() {
    const std::uint64_t length = file_.size();
    if (offset_ >= length) return std::string_view();
    if (buffer_.empty()) buffer_.resize(kChunkBytes);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, length - offset_));
    std::size_t done = 0;
    while (done < wanted) {
        // One read may return fewer bytes than asked, so the loop goes on until the chunk is full.
        // The explicit position leaves the descriptor's own offset unused.
        const ssize_t n = ::pread(file_.fd(), buffer_.data() + done, wanted - done,
                                  static_cast<off_t>(offset_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return gis::fail(gis::GisError::io("failed to read " + path_ + ": " + std::strerror(errno)));
        }
        // Shorter than when it was opened: every pass must read one text.
        if (n == 0) return gis::fail(changed());
        done += static_cast<std::size_t>(n);
    }
    offset_ += done;
    return std::string_view(buffer_.data(), done);
}

gis::GisResult<void> GeoJsonFileText::unchanged() const {
    struct stat now {};
    if (::fstat(file_.fd(), &now) != 0) return gis::fail(gis::GisError::io("failed to read " + path_ + ": " + std::strerror(errno)));
    // The time catches a rewrite of the same length; the length catches growth, which next() never
    // reads.
    if (now.st_size != opened_.st_size || !same_time(now.st_mtim, opened_.st_mtim)) return gis::fail(changed());
    return {};
}

gis::GisError GeoJsonFileText::changed() const { return gis::GisError::io(path_ + " changed while it was read"); }

}  // namespace qv::geo::vector_read
