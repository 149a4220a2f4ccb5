/*
 * Chooses a decoder by the TIFF compression code and returns the tile's raw sample bytes.
 * Uncompressed data is cut to size here, LZW and deflate go to the TIFF chunk decoder with the
 * tile size, and code 65003 goes to the height codec, whose floats are written back as bytes.
 * Failures of either decoder are turned into CogError.
 */
#include "geo/cog/tile_decompression.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>

#include "formats/tiff/chunk_decompression.hpp"
#include "formats/tiff/tiff_code_names.hpp"
#include "formats/height_codec/decode.hpp"

namespace qv::geo::cog {

namespace {

CogResult<std::vector<std::uint8_t>> decode_height_codec(std::span<const std::uint8_t> stored,
                                                         const TileShape& shape) {
    auto decoded = formats::height_codec::decode::decode_dem(stored);
    if (!decoded) return fail(CogError::decompression(decoded.error().text()));
    // Both sides are compared, not just the number of values: a 128 x 512 grid has as many values
    // as a 256 x 256 tile, but its rows would break in the wrong places.
    if (decoded->width != shape.width || decoded->height != shape.height) {
        return fail(CogError::decompression("QVXZ grid " + std::to_string(decoded->width) + "x" +
                                            std::to_string(decoded->height) + " does not match TIFF tile " +
                                            std::to_string(shape.width) + "x" + std::to_string(shape.height)));
    }
    std::vector<std::uint8_t> out;
    out.reserve(decoded->values.size() * 4);
    for (float value : decoded->values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);  // no-data stays NaN
        // Lowest byte first on any host: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

}  // namespace

CogResult<std::vector<std::uint8_t>> decompress_tile(std::span<const std::uint8_t> stored, std::uint16_t compression,
                                                     const TileShape& shape) {
    const std::uint64_t tile_bytes = shape.bytes();
    namespace code = formats::tiff::compression;
    switch (compression) {
        case code::kNone: {
            // Bytes past the decoded size are dropped, and a shorter tile keeps its own length
            // without padding.
            const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(stored.size(), tile_bytes));
            return std::vector<std::uint8_t>(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        case code::kLzw:
        case code::kDeflate:
        case code::kAdobeDeflate: {
            auto out = formats::tiff::decompress_chunk(stored, compression, tile_bytes);
            if (!out) {
                // Kept apart from damaged data, so the caller sees the same error, with the code
                // in it, as for a code this switch does not know.
                if (out.error().kind() == formats::tiff::TiffError::Kind::Unsupported) {
                    return fail(CogError::unsupported_compression(compression));
                }
                return fail(CogError::decompression(out.error().text()));
            }
            return std::move(out).value();
        }
        case 65003:
            return decode_height_codec(stored, shape);
        default:
            return fail(CogError::unsupported_compression(compression));
    }
}

}  // namespace qv::geo::cog
