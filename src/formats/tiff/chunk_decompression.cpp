/*
 * Picks a codec by compression code and turns a stored chunk into exactly the expected number of
 * bytes. Output that falls short becomes an error telling how far the stream got. The
 * uncompressed, Deflate and PackBits paths stop once the output is full and ignore whatever input
 * is left.
 */
#include "formats/tiff/chunk_decompression.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "formats/tiff/lzw_decoder.hpp"
#include "formats/tiff/tiff_code_names.hpp"

namespace qv::formats::tiff {

namespace {

TiffError cut_short(const char* codec, std::uint64_t got, std::uint64_t expected) {
    return TiffError::malformed(std::string(codec) + ": stream ends after " + std::to_string(got) + " of " +
                                std::to_string(expected) + " expected bytes");
}

}  // namespace

TiffResult<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> input, std::uint64_t max_output) {
    // The zeroed struct leaves the allocator hooks null, which makes zlib use its default ones.
    // From a successful inflateInit on, each way out has to pass inflateEnd, or the decoder's
    // state leaks.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return fail(TiffError::malformed("Deflate: cannot start the zlib decoder"));
    // Allocated in full before any input is read, so max_output sets the memory cost even for a
    // tiny stream. With 0 the loop is skipped and the result is empty.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(max_output));
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    // zlib counts in 32-bit units: feed and drain in chunks no larger.
    while (out_pos < out.size()) {
        const std::size_t in_chunk = std::min<std::size_t>(input.size() - in_pos, UINT_MAX);
        const std::size_t out_chunk = std::min<std::size_t>(out.size() - out_pos, UINT_MAX);
        stream.next_in = const_cast<Bytef*>(input.data() + in_pos);
        stream.avail_in = static_cast<uInt>(in_chunk);
        stream.next_out = out.data() + out_pos;
        stream.avail_out = static_cast<uInt>(out_chunk);
        const int status = inflate(&stream, Z_NO_FLUSH);
        // zlib leaves the unused amounts in avail_in and avail_out: 1000 bytes fed with 200 left
        // over advance the position by 800.
        in_pos += in_chunk - stream.avail_in;
        out_pos += out_chunk - stream.avail_out;
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible. With all input consumed none can
        // follow, and without this exit a truncated stream would loop forever; the length check
        // below then reports it.
        if (status == Z_BUF_ERROR && in_pos == input.size()) break;  // ran out of input
        if (status != Z_OK && status != Z_BUF_ERROR) {
            // msg can be null, as when the stream asks for a preset dictionary, so zError supplies
            // the text then.
            std::string text = stream.msg ? stream.msg : zError(status);
            inflateEnd(&stream);
            return fail(TiffError::malformed(text));
        }
    }
    inflateEnd(&stream);
    if (out_pos < out.size()) return fail(cut_short("Deflate", out_pos, out.size()));
    return out;
}

TiffResult<std::vector<std::uint8_t>> decode_packbits(std::span<const std::uint8_t> input, std::uint64_t max_output) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(max_output));
    std::size_t at = 0;
    while (out.size() < max_output && at < input.size()) {
        // The sign of the header byte selects the run: 0x02 is 2 and announces 3 literal bytes,
        // 0xFE is -2 and repeats the next byte 3 times.
        const auto header = static_cast<std::int8_t>(input[at++]);
        const std::uint64_t room = max_output - out.size();
        if (header >= 0) {
            // header + 1 literal bytes
            const std::size_t n = static_cast<std::size_t>(header) + 1;
            // A literal run must be present in full, even when only part of it would be kept.
            if (input.size() - at < n) break;
            // A run may reach past the end of the chunk: with room for 3, a run of 10 adds 3 bytes
            // and the loop ends.
            const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
            out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                       input.begin() + static_cast<std::ptrdiff_t>(at + kept));
            at += n;
        } else if (header != -128) {
            // the next byte repeated 1 - header times
            if (at >= input.size()) break;
            const std::size_t n = static_cast<std::size_t>(1 - header);
            out.insert(out.end(), static_cast<std::size_t>(std::min<std::uint64_t>(n, room)), input[at++]);
        }  // -128 is a no-op
    }
    if (out.size() < max_output) return fail(cut_short("PackBits", out.size(), max_output));
    return out;
}

TiffResult<std::vector<std::uint8_t>> decompress_chunk(std::span<const std::uint8_t> stored,
                                                       std::uint16_t compression_code, std::uint64_t expected_bytes,
                                                       std::span<const std::uint8_t> jpeg_tables,
                                                       const JpegChunkShape& jpeg_shape) {
    switch (compression_code) {
        case compression::kNone:
            // Surplus stored bytes are accepted and cut off below; only a shortage is an error.
            if (stored.size() < expected_bytes) {
                return fail(TiffError::malformed("uncompressed chunk holds " + std::to_string(stored.size()) +
                                                 " bytes, expected " + std::to_string(expected_bytes)));
            }
            return std::vector<std::uint8_t>(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(expected_bytes));
        case compression::kLzw: {
            auto out = decode_lzw(stored, expected_bytes);
            if (!out) return out;
            // expected_bytes was passed to the decoder as a cap, so a shorter result has to be
            // caught here.
            if (out->size() < expected_bytes) return fail(cut_short("LZW", out->size(), expected_bytes));
            return out;
        }
        case compression::kDeflate:
        case compression::kAdobeDeflate: return inflate_zlib(stored, expected_bytes);
        case compression::kPackBits: return decode_packbits(stored, expected_bytes);
        case compression::kJpeg: {
            auto out = decode_jpeg_chunk(stored, jpeg_tables, jpeg_shape);
            if (!out) return out;
            // The decoder is given jpeg_shape and not expected_bytes, so the two sizes are
            // compared for equality here.
            if (out->size() != expected_bytes) return fail(cut_short("JPEG", out->size(), expected_bytes));
            return out;
        }
        default:
            return fail(TiffError::unsupported(unsupported_compression_text(compression_code)));
    }
}

}  // namespace qv::formats::tiff
