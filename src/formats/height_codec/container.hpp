// The QVXZ container of one float32 height grid: a 64-byte header, the height
// datum, a 64-byte index entry per page and the page payloads back to back.
// Readers always run parse_prefix and then validate_pages on the same bytes
// before decoding anything, so every length, count and offset is checked
// before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

inline constexpr std::uint32_t FLAG_PROGRESSIVE = 1;
inline constexpr std::uint32_t FLAG_BASE_ONLY = 2;
inline constexpr std::uint8_t PAGE_FLAG_LOW_BARRIER = 4;
inline constexpr std::uint8_t PAGE_FLAG_DIRECT_TOKENS = 8;

inline constexpr std::size_t kHeaderLength = 64;
inline constexpr std::size_t kIndexEntryLength = 64;
inline constexpr std::size_t kPageHeaderLength = 56;
inline constexpr std::uint16_t kMaxTileSize = 64;

struct ContainerHeader {
    std::string height_datum;
    std::uint64_t index_offset = 0;
    std::uint64_t payload_offset = 0;
    std::uint32_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float epsilon = 0.0f;
    std::uint32_t page_count = 0;
    std::uint16_t tile_size = 0;
    std::uint8_t fill_byte = 255;

    // A new container's header: page count and offsets derived from the
    // grid, fill byte 255.
    static QvxzResult<ContainerHeader> create(std::uint32_t width, std::uint32_t height, std::uint16_t tile_size,
                                              std::uint8_t flags, std::string height_datum, float epsilon);

    bool progressive() const noexcept { return (flags & FLAG_PROGRESSIVE) != 0; }
    bool base_only() const noexcept { return (flags & FLAG_BASE_ONLY) != 0; }
    std::uint32_t tiles_x() const noexcept { return (width + tile_size - 1u) / tile_size; }
    std::uint32_t tiles_y() const noexcept { return (height + tile_size - 1u) / tile_size; }
};

struct PageIndexEntry {
    std::uint64_t payload_offset = 0;
    std::uint32_t tile_x = 0;
    std::uint32_t tile_y = 0;
    std::uint32_t payload_length = 0;
    std::uint32_t base_end = 0;
    std::uint32_t crc32 = 0;
    float max_abs_err = 0.0f;
    float base_max_abs_err = 0.0f;
    std::uint32_t sample_count = 0;
    std::uint32_t nodata_count = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t predictor = 0;
    std::uint8_t flags = 0;
};

// A validated page; its layers point into the caller's container bytes.
struct PageView {
    std::span<const std::uint8_t> base_layer;
    std::span<const std::uint8_t> enhancement_layer;
    PageIndexEntry entry;
    std::uint32_t token_count = 0;
    std::int32_t plane_a = 0;
    std::int32_t plane_b = 0;
    std::int32_t plane_c = 0;
    float fine_step = 0.0f;
    float base_step = 0.0f;
    std::int32_t base_residual_scale = 1;
    std::int32_t enhancement_residual_scale = 1;
    std::uint8_t enhancement_predictor = 0;
};

struct ParsedPrefix {
    ContainerHeader header;
    std::vector<PageIndexEntry> entries;
};

namespace format {

// The standard CRC-32 of zlib and IEEE 802.3.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

QvxzResult<void> validate_header(const ContainerHeader& header);
QvxzResult<void> validate_entry(const ContainerHeader& header, const PageIndexEntry& entry);
// Header, datum and page index; the payloads follow in index order.
QvxzResult<std::vector<std::uint8_t>> write_prefix(const ContainerHeader& header,
                                                   std::span<const PageIndexEntry> entries);
QvxzResult<ParsedPrefix> parse_prefix(std::span<const std::uint8_t> bytes);
QvxzResult<std::vector<PageView>> validate_pages(std::span<const std::uint8_t> bytes, const ContainerHeader& header,
                                                 std::span<const PageIndexEntry> entries);

}  // namespace format

}  // namespace qv::formats::height_codec
