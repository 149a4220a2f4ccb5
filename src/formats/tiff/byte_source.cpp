/*
 * Serves exact byte ranges from an open file or from memory, after one shared check of the range
 * against the source's length. File reads shorter than 8 KiB are copied out of a window that is
 * refilled from the requested offset when it does not hold the whole range. Longer reads that miss
 * the window go straight into the result and leave the window as it was. The window changes during
 * a read and has no lock, so a file source serves one thread at a time.
 */
#include "formats/tiff/byte_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace qv::formats::tiff {

namespace {

constexpr std::uint64_t kBufferBytes = 8192;

}  // namespace

TiffResult<void> check_range(std::uint64_t offset, std::uint64_t length, std::uint64_t source_length) {
    // Subtracting avoids the wrap that offset + length could have, and the first test keeps the
    // subtraction from going below zero. For 100 bytes, offset 90 with length 20 fails (20 > 10),
    // while offset 100 with length 0 passes.
    if (offset > source_length || length > source_length - offset) {
        return fail(TiffError::source("TIFF read of " + std::to_string(length) + " bytes at offset " +
                                      std::to_string(offset) + " runs past the end of the " +
                                      std::to_string(source_length) + "-byte file"));
    }
    return {};
}

TiffResult<void> FileByteSource::pread_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver fewer bytes than asked, so each pass continues at offset + done.
        const ssize_t got = ::pread(file_.fd(), out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(TiffError::source(std::string("TIFF read failed: ") + std::strerror(errno)));
        if (got == 0) {
            return fail(TiffError::source("TIFF file ended after " + std::to_string(offset + done) +
                                          " bytes while reading"));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

TiffResult<std::vector<std::uint8_t>> FileByteSource::read(std::uint64_t offset, std::uint64_t length) {
    QV_TRY(check_range(offset, length, file_.size()));
    // With 8192 bytes held from offset 1000, a read of 300 at 9000 starts 8000 in, finds only 192
    // left and counts as a miss.
    const bool buffered = offset >= buffer_offset_ && offset - buffer_offset_ <= buffer_.size() &&
                          length <= buffer_.size() - (offset - buffer_offset_);
    if (!buffered && length < kBufferBytes) {
        // Never shorter than the request: length is below 8192 here and check_range has shown that
        // it fits in the rest of the file.
        const std::uint64_t window = std::min(kBufferBytes, file_.size() - offset);
        buffer_.resize(static_cast<std::size_t>(window));
        buffer_offset_ = offset;
        auto filled = pread_exact(offset, buffer_);
        if (!filled) {
            // The window may be partly overwritten by now; emptying it keeps later reads from
            // taking those bytes.
            buffer_.clear();
            return fail(std::move(filled).error());
        }
    } else if (!buffered) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
        QV_TRY(pread_exact(offset, out));
        return out;
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(offset - buffer_offset_);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length));
}

TiffResult<std::vector<std::uint8_t>> MemoryByteSource::read(std::uint64_t offset, std::uint64_t length) {
    QV_TRY(check_range(offset, length, bytes_.size()));
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length));
}

}  // namespace qv::formats::tiff
