#include "formats/tiff/strip_compression.hpp"

#include <zlib.h>

#include <string>

#include "formats/tiff/lzw_encoder.hpp"
#include "formats/tiff/packbits_encoder.hpp"
#include "foundation/core/error.hpp"

namespace qv::tiff {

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

std::uint16_t compression_tag_value(StripCompression compression) noexcept {
    switch (compression) {
        case StripCompression::None: return 1;
        case StripCompression::Lzw: return 5;
        case StripCompression::Deflate: return 8;
        case StripCompression::PackBits: return 32773;
    }
    return 1;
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

}  // namespace qv::tiff
