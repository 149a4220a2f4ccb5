#include "geo/cog/tile_decompression.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

#include "geo/cog/lzw_decoder.hpp"
#include "formats/height_codec/decode.hpp"

namespace qv::cog {

namespace {

CogResult<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> input, std::uint64_t max_output) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return fail(CogError::decompression("Deflate: cannot start the zlib decoder"));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(max_output));
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    int status = Z_OK;
    // zlib counts in 32-bit units: feed and drain in chunks no larger.
    while (out_pos < out.size()) {
        const std::size_t in_chunk = std::min<std::size_t>(input.size() - in_pos, UINT_MAX);
        const std::size_t out_chunk = std::min<std::size_t>(out.size() - out_pos, UINT_MAX);
        stream.next_in = const_cast<Bytef*>(input.data() + in_pos);
        stream.avail_in = static_cast<uInt>(in_chunk);
        stream.next_out = out.data() + out_pos;
        stream.avail_out = static_cast<uInt>(out_chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        in_pos += in_chunk - stream.avail_in;
        out_pos += out_chunk - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && in_pos == input.size()) break;  // ran out of input
        if (status != Z_OK && status != Z_BUF_ERROR) {
            std::string text = stream.msg ? stream.msg : zError(status);
            inflateEnd(&stream);
            return fail(CogError::decompression(text));
        }
    }
    inflateEnd(&stream);
    if (out_pos < out.size()) {
        return fail(CogError::decompression("Deflate: stream ends after " + std::to_string(out_pos) + " of " +
                                            std::to_string(out.size()) + " tile bytes"));
    }
    return out;
}

CogResult<std::vector<std::uint8_t>> decode_height_codec(std::span<const std::uint8_t> stored,
                                                         const TileShape& shape) {
    auto decoded = height_codec::decode::decode_dem(stored);
    if (!decoded) return fail(CogError::decompression(decoded.error().text()));
    if (decoded->width != shape.width || decoded->height != shape.height) {
        return fail(CogError::decompression("QVXZ grid " + std::to_string(decoded->width) + "x" +
                                            std::to_string(decoded->height) + " does not match TIFF tile " +
                                            std::to_string(shape.width) + "x" + std::to_string(shape.height)));
    }
    std::vector<std::uint8_t> out;
    out.reserve(decoded->values.size() * 4);
    for (float value : decoded->values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);  // no-data stays NaN
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

}  // namespace

CogResult<std::vector<std::uint8_t>> decompress_tile(std::span<const std::uint8_t> stored, std::uint16_t compression,
                                                     const TileShape& shape) {
    const std::uint64_t tile_bytes = shape.bytes();
    switch (compression) {
        case 1: {
            const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(stored.size(), tile_bytes));
            return std::vector<std::uint8_t>(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        case 5: {
            auto out = decode_lzw(stored, tile_bytes);
            if (!out) return out;
            if (out->size() < tile_bytes) {
                return fail(CogError::decompression("LZW: stream ends after " + std::to_string(out->size()) +
                                                    " of " + std::to_string(tile_bytes) + " tile bytes"));
            }
            return out;
        }
        case 8:
        case 32946:
            return inflate_zlib(stored, tile_bytes);
        case 65003:
            return decode_height_codec(stored, shape);
        default:
            return fail(CogError::unsupported_compression(compression));
    }
}

}  // namespace qv::cog
