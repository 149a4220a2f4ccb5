#include "formats/tiff/strip_compression.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "formats/tiff/lzw_encoder.hpp"
#include "formats/tiff/packbits_encoder.hpp"
#include "formats/tiff/tiff_code_names.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/interruption.hpp"
#include "foundation/util/first_failure.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::formats::tiff {

namespace {

constexpr int kDeflateLevel = 6;

Result<std::vector<std::uint8_t>> encode_deflate(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) return unexpected(Error::invalid_argument("deflate: strip too large for zlib"));
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(length);
    const int status = compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), kDeflateLevel);
    if (status != Z_OK) return unexpected(Error::invalid_data("deflate: zlib error " + std::to_string(status)));
    out.resize(length);
    return out;
}

}  // namespace

std::uint16_t compression_tag_value(StripCompression kind) noexcept {
    switch (kind) {
        case StripCompression::None: return compression::kNone;
        case StripCompression::Lzw: return compression::kLzw;
        case StripCompression::Deflate: return compression::kDeflate;
        case StripCompression::PackBits: return compression::kPackBits;
    }
    return compression::kNone;
}

Result<std::vector<std::uint8_t>> compress_strip(StripCompression compression, std::span<const std::uint8_t> bytes) {
    switch (compression) {
        case StripCompression::None: return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        case StripCompression::Lzw: return encode_lzw(bytes);
        case StripCompression::Deflate: return encode_deflate(bytes);
        case StripCompression::PackBits: return encode_packbits(bytes);
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Result<std::vector<std::vector<std::uint8_t>>> compress_strips(StripCompression compression,
                                                               std::span<const std::span<const std::uint8_t>> strips,
                                                               unsigned threads) {
    const std::size_t count = strips.size();
    std::vector<std::vector<std::uint8_t>> stored(count);
    // Strips after a known failure are skipped; those before it all run, so
    // the failure reported is the first in strip order whatever the threads did.
    foundation::util::FirstFailure<Error> failure;
    // A batch is seconds of work: a stop is asked before every strip (the
    // calling thread's probe answers) and ends the strips still to come on
    // every thread.
    std::atomic<bool> stopped{false};
    const auto compress_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && failure.comes_first(i); ++i) {
            if (stopped.load(std::memory_order_relaxed) || interrupt_requested()) {
                stopped.store(true, std::memory_order_relaxed);
                failure.record(i, interrupted_error("the compression of strip " + std::to_string(i) + " of " +
                                                    std::to_string(count)));
                return;
            }
            auto packed = compress_strip(compression, strips[i]);
            if (packed) {
                stored[i] = std::move(packed).value();
            } else {
                failure.record(i, std::move(packed).error());
            }
        }
    };
    const unsigned used = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(threads, 1u)));
    if (used <= 1) {
        compress_range(0, count);
    } else {
        // One strip per hand-out: strips are large, and a thread held up by
        // the rest of the machine leaves the others to take its share.
        foundation::util::parallel_chunks(count, 1, used, compress_range);
    }
    if (auto error = failure.take()) return unexpected(std::move(*error));
    return stored;
}

}  // namespace qv::formats::tiff
