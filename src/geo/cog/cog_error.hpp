// The one error of every operation of the cloud-optimised GeoTIFF reader:
// byte ranges, the disk cache, the TIFF structure and, later, tile decoding.
// Operations return it as a value; nothing in the reader throws or aborts on
// malformed input. It has a text form, used inside other messages, and a
// structured form that the Python layer puts into its exception messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::geo::cog {

class CogError {
public:
    // The kinds, in the order the structured form knows them.
    enum class Kind : std::uint8_t {
        HttpError,
        InvalidRangeResponse,
        InvalidRange,
        InvalidTiffHeader,
        InvalidIfd,
        UnsupportedCompression,
        UnsupportedSampleFormat,
        TileNotFound,
        DecompressionError,
        IoError,
        UrlError,
    };

    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint64_t file_size;
    };
    struct SampleFormat {
        std::uint16_t bits;
        std::uint16_t format;
    };
    struct Tile {
        std::uint32_t x;
        std::uint32_t y;
        std::uint32_t lod;
    };

    static CogError http(std::string text) { return {Kind::HttpError, std::move(text)}; }
    static CogError invalid_range_response(std::string text) { return {Kind::InvalidRangeResponse, std::move(text)}; }
    static CogError invalid_range(std::uint64_t offset, std::uint64_t length, std::uint64_t file_size) {
        return {Kind::InvalidRange, Range{offset, length, file_size}};
    }
    static CogError invalid_tiff_header(std::string text) { return {Kind::InvalidTiffHeader, std::move(text)}; }
    static CogError invalid_ifd(std::string text) { return {Kind::InvalidIfd, std::move(text)}; }
    static CogError unsupported_compression(std::uint16_t code) { return {Kind::UnsupportedCompression, code}; }
    static CogError unsupported_sample_format(std::uint16_t bits, std::uint16_t format) {
        return {Kind::UnsupportedSampleFormat, SampleFormat{bits, format}};
    }
    static CogError tile_not_found(std::uint32_t x, std::uint32_t y, std::uint32_t lod) {
        return {Kind::TileNotFound, Tile{x, y, lod}};
    }
    static CogError decompression(std::string text) { return {Kind::DecompressionError, std::move(text)}; }
    static CogError io(qv::IoError error) { return {Kind::IoError, std::move(error)}; }
    static CogError url(std::string text) { return {Kind::UrlError, std::move(text)}; }

    Kind kind() const noexcept { return kind_; }
    std::string_view kind_name() const noexcept;
    // The text payload of the text-carrying kinds; empty for the others.
    std::string_view detail() const noexcept;
    // The payload of InvalidRange; zeros for the other kinds.
    Range range() const noexcept;
    const qv::IoError* io_error() const noexcept { return std::get_if<qv::IoError>(&payload_); }

    // "Invalid byte range: offset=10, length=16, file_size=10".
    std::string text() const;
    // InvalidIfd("tile width and height must be non-zero"),
    // TileNotFound { x: 3, y: 0, lod: 2 }, UnsupportedCompression(7).
    std::string structured() const;

private:
    using Payload = std::variant<std::string, Range, std::uint16_t, SampleFormat, Tile, qv::IoError>;
    CogError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

template <class T>
using CogResult = qv::Result<T, CogError>;

inline qv::Unexpected<CogError> fail(CogError error) { return qv::unexpected(std::move(error)); }

}  // namespace qv::geo::cog
