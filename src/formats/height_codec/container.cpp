#include "formats/height_codec/container.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/crc32_folding.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::formats::height_codec {

namespace {

bool valid_epsilon(float epsilon) { return std::isfinite(epsilon) && epsilon > 0.0f; }

// Pages along one axis: ceil(extent / tile), in 64 bits.
std::uint64_t pages_along(std::uint32_t extent, std::uint16_t tile) { return (std::uint64_t{extent} + tile - 1) / tile; }

// The header bytes as written, with the CRC field zero.
void fill_header_bytes(const ContainerHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kHeaderLength);
    std::memcpy(out, "QVXZ", 4);
    le::put_u16(out + 4, 1);
    le::put_u16(out + 6, kHeaderLength);
    le::put_u32(out + 8, h.flags);
    le::put_u32(out + 12, h.width);
    le::put_u32(out + 16, h.height);
    le::put_u16(out + 20, h.tile_size);
    out[22] = h.fill_byte;
    le::put_f32(out + 24, h.epsilon);
    le::put_u32(out + 28, h.page_count);
    le::put_u32(out + 32, static_cast<std::uint32_t>(h.height_datum.size()));
    le::put_u64(out + 36, h.index_offset);
    le::put_u64(out + 44, h.payload_offset);
}

std::uint32_t header_crc(const std::uint8_t* header_with_zero_crc, std::span<const std::uint8_t> datum) {
    uLong crc = ::crc32_z(0L, Z_NULL, 0);
    crc = ::crc32_z(crc, header_with_zero_crc, kHeaderLength);
    if (!datum.empty()) crc = ::crc32_z(crc, datum.data(), datum.size());
    return static_cast<std::uint32_t>(crc);
}

void write_entry(const PageIndexEntry& e, std::uint8_t* out) {
    std::memset(out, 0, kIndexEntryLength);
    le::put_u32(out + 0, e.tile_x);
    le::put_u32(out + 4, e.tile_y);
    le::put_u16(out + 8, e.width);
    le::put_u16(out + 10, e.height);
    out[12] = e.predictor;
    out[13] = e.flags;
    le::put_u64(out + 16, e.payload_offset);
    le::put_u32(out + 24, e.payload_length);
    le::put_u32(out + 28, e.base_end);
    le::put_u32(out + 32, e.crc32);
    le::put_f32(out + 36, e.max_abs_err);
    le::put_f32(out + 40, e.base_max_abs_err);
    le::put_u32(out + 44, e.sample_count);
    le::put_u32(out + 48, e.nodata_count);
}

PageIndexEntry read_entry(const std::uint8_t* p) {
    PageIndexEntry e;
    e.tile_x = le::u32(p + 0);
    e.tile_y = le::u32(p + 4);
    e.width = le::u16(p + 8);
    e.height = le::u16(p + 10);
    e.predictor = p[12];
    e.flags = p[13];
    e.payload_offset = le::u64(p + 16);
    e.payload_length = le::u32(p + 24);
    e.base_end = le::u32(p + 28);
    e.crc32 = le::u32(p + 32);
    e.max_abs_err = le::f32(p + 36);
    e.base_max_abs_err = le::f32(p + 40);
    e.sample_count = le::u32(p + 44);
    e.nodata_count = le::u32(p + 48);
    return e;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

bool valid_error_field(float value) { return std::isfinite(value) && value >= 0.0f; }

}  // namespace

QvxzResult<ContainerHeader> ContainerHeader::create(std::uint32_t width, std::uint32_t height,
                                                    std::uint16_t tile_size, std::uint8_t flags,
                                                    std::string height_datum, float epsilon) {
    if (width == 0 || height == 0) return unexpected(QvxzError::invalid_argument("grid dimensions must be non-zero"));
    if (tile_size == 0 || tile_size > kMaxTileSize)
        return unexpected(QvxzError::invalid_argument("tile_size must be in 1..=64"));
    if (!valid_epsilon(epsilon))
        return unexpected(QvxzError::invalid_argument("epsilon must be finite and greater than zero"));
    const std::uint64_t pages = pages_along(width, tile_size) * pages_along(height, tile_size);
    if (pages > kU32Max) return unexpected(QvxzError::invalid_argument("page count overflow"));
    if (height_datum.size() > kU32Max) return unexpected(QvxzError::invalid_argument("height datum exceeds u32 length"));
    ContainerHeader h;
    h.index_offset = kHeaderLength + height_datum.size();
    h.height_datum = std::move(height_datum);
    h.payload_offset = h.index_offset + kIndexEntryLength * pages;
    h.flags = flags;
    h.width = width;
    h.height = height;
    h.epsilon = epsilon;
    h.page_count = static_cast<std::uint32_t>(pages);
    h.tile_size = tile_size;
    h.fill_byte = 255;
    return h;
}

namespace format {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32_folded(0, bytes); }

QvxzResult<void> validate_header(const ContainerHeader& h) {
    if (h.width == 0 || h.height == 0) return unexpected(QvxzError::invalid_header("grid dimensions must be non-zero"));
    if (h.tile_size == 0 || h.tile_size > kMaxTileSize)
        return unexpected(QvxzError::invalid_header("tile_size must be in 1..=64"));
    if (!valid_epsilon(h.epsilon))
        return unexpected(QvxzError::invalid_header("epsilon must be finite and greater than zero"));
    const std::uint64_t pages = pages_along(h.width, h.tile_size) * pages_along(h.height, h.tile_size);
    if (pages > kU32Max) return unexpected(QvxzError::invalid_header("page count overflow"));
    if (h.page_count != pages)
        return unexpected(QvxzError::invalid_header("page_count " + std::to_string(h.page_count) +
                                                    " does not match grid-derived count " + std::to_string(pages)));
    if (h.flags > 3) return unexpected(QvxzError::invalid_header("unknown container flag bits are set"));
    if (h.flags == FLAG_BASE_ONLY)
        return unexpected(QvxzError::invalid_header("base-only flag requires progressive flag"));
    return {};
}

QvxzResult<void> validate_entry(const ContainerHeader& h, const PageIndexEntry& e) {
    auto refuse = [](const char* message) { return unexpected(QvxzError::invalid_argument(message)); };
    if (e.width == 0 || e.height == 0 || e.width > h.tile_size || e.height > h.tile_size)
        return refuse("page dimensions exceed tile_size or are zero");
    if (e.tile_x >= pages_along(h.width, h.tile_size) || e.tile_y >= pages_along(h.height, h.tile_size))
        return refuse("page coordinates are outside the container grid");
    const std::uint64_t expect_w =
        std::min<std::uint64_t>(h.tile_size, h.width - std::uint64_t{h.tile_size} * e.tile_x);
    const std::uint64_t expect_h =
        std::min<std::uint64_t>(h.tile_size, h.height - std::uint64_t{h.tile_size} * e.tile_y);
    if (e.width != expect_w || e.height != expect_h) return refuse("page dimensions do not match their grid-edge extent");
    if (e.predictor >= 4) return refuse("unknown page predictor id");
    if (e.sample_count != std::uint32_t{e.width} * e.height || e.nodata_count > e.sample_count)
        return refuse("page sample/nodata counts are inconsistent");
    if (e.payload_offset < h.payload_offset) return refuse("page payload precedes payload region");
    if (e.payload_length == 0 || e.base_end == 0 || e.base_end > e.payload_length)
        return refuse("page payload lengths are inconsistent");
    if (e.payload_offset > std::numeric_limits<std::uint64_t>::max() - e.payload_length)
        return refuse("page payload range overflow");
    if (!valid_error_field(e.max_abs_err) || !valid_error_field(e.base_max_abs_err))
        return refuse("page error fields must be finite and non-negative");
    if (e.flags > 15) return refuse("unknown page flag bits are set");
    if ((e.flags & 3u) != (h.flags & 3u)) return refuse("page quality flags disagree with the container header");
    if ((e.flags & PAGE_FLAG_LOW_BARRIER) && e.predictor == 0 && e.nodata_count > 0)
        return refuse("fast-path Lorenzo page cannot contain nodata");
    if ((e.flags & PAGE_FLAG_DIRECT_TOKENS) && !(e.flags & PAGE_FLAG_LOW_BARRIER))
        return refuse("direct-token GPU page must also declare the low-barrier path");
    if (h.progressive()) {
        if (e.max_abs_err > h.epsilon) return refuse("page max_abs_err exceeds the declared epsilon");
        if (e.base_max_abs_err > h.epsilon * 4.0f) return refuse("page base_max_abs_err exceeds its declared bound");
    } else {
        if (e.payload_length != e.base_end) return refuse("non-progressive page must contain exactly one layer");
        if (e.max_abs_err > h.epsilon) return refuse("page max_abs_err exceeds the declared epsilon");
        if (e.base_max_abs_err > h.epsilon) return refuse("page base_max_abs_err exceeds its declared bound");
    }
    return {};
}

QvxzResult<std::vector<std::uint8_t>> write_prefix(const ContainerHeader& h, std::span<const PageIndexEntry> entries) {
    if (auto valid = validate_header(h); !valid) return unexpected(std::move(valid).error());
    if (entries.size() != h.page_count)
        return unexpected(QvxzError::invalid_argument("page index length " + std::to_string(entries.size()) +
                                                      " does not match header page_count " +
                                                      std::to_string(h.page_count)));
    if (h.height_datum.size() > kU32Max)
        return unexpected(QvxzError::invalid_argument("height datum exceeds u32 length"));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(h.payload_offset));
    out.resize(kHeaderLength + h.height_datum.size());
    fill_header_bytes(h, out.data());
    std::memcpy(out.data() + kHeaderLength, h.height_datum.data(), h.height_datum.size());
    const auto datum = std::span<const std::uint8_t>(out).subspan(kHeaderLength);
    le::put_u32(out.data() + 52, header_crc(out.data(), datum));
    for (const PageIndexEntry& e : entries) {
        if (auto valid = validate_entry(h, e); !valid) return unexpected(std::move(valid).error());
        const std::size_t at = out.size();
        out.resize(at + kIndexEntryLength);
        write_entry(e, out.data() + at);
    }
    return out;
}

QvxzResult<ParsedPrefix> parse_prefix(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    if (n < kHeaderLength) return unexpected(QvxzError::truncated_stream(kHeaderLength, n));
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, "QVXZ", 4) != 0) return unexpected(QvxzError::invalid_header("magic must be QVXZ"));
    if (const std::uint16_t version = le::u16(p + 4); version != 1)
        return unexpected(QvxzError::unsupported_version(version));
    if (le::u16(p + 6) != kHeaderLength) return unexpected(QvxzError::invalid_header("fixed header length must be 64"));
    if (p[23] != 0 || !all_zero(p + 56, 8))
        return unexpected(QvxzError::invalid_header("reserved header bytes must be zero"));
    const std::uint64_t datum_length = le::u32(p + 32);
    if (n < kHeaderLength + datum_length)
        return unexpected(QvxzError::truncated_stream(kHeaderLength + datum_length, n));
    ContainerHeader h;
    h.index_offset = le::u64(p + 36);
    if (h.index_offset != kHeaderLength + datum_length)
        return unexpected(QvxzError::invalid_header("index_offset does not follow height datum"));
    std::uint8_t zeroed[kHeaderLength];
    std::memcpy(zeroed, p, kHeaderLength);
    std::memset(zeroed + 52, 0, 4);
    const auto datum = bytes.subspan(kHeaderLength, static_cast<std::size_t>(datum_length));
    const std::uint32_t stored_crc = le::u32(p + 52);
    if (const std::uint32_t actual = header_crc(zeroed, datum); actual != stored_crc)
        return unexpected(QvxzError::invalid_header("header CRC mismatch: stored=0x" + hex32(stored_crc) +
                                                    " actual=0x" + hex32(actual)));
    const std::string_view datum_text(reinterpret_cast<const char*>(datum.data()), datum.size());
    if (!foundation::util::is_valid_utf8(datum_text)) return unexpected(QvxzError::invalid_header("height datum is not UTF-8"));
    h.height_datum = std::string(datum_text);
    h.flags = le::u32(p + 8);
    h.width = le::u32(p + 12);
    h.height = le::u32(p + 16);
    h.tile_size = le::u16(p + 20);
    h.fill_byte = p[22];
    h.epsilon = le::f32(p + 24);
    h.page_count = le::u32(p + 28);
    h.payload_offset = le::u64(p + 44);
    if (auto valid = validate_header(h); !valid) return unexpected(std::move(valid).error());
    if (h.payload_offset != h.index_offset + kIndexEntryLength * std::uint64_t{h.page_count})
        return unexpected(QvxzError::invalid_header("payload_offset does not follow page index"));
    if (n < h.payload_offset) return unexpected(QvxzError::truncated_stream(h.payload_offset, n));

    ParsedPrefix parsed;
    parsed.entries.reserve(h.page_count);
    for (std::uint32_t i = 0; i < h.page_count; ++i) {
        const std::uint8_t* at = p + h.index_offset + kIndexEntryLength * std::uint64_t{i};
        if (at[14] != 0 || at[15] != 0 || !all_zero(at + 52, 12))
            return unexpected(QvxzError::corrupt_page(i, "reserved page-index bytes must be zero"));
        PageIndexEntry e = read_entry(at);
        if (auto valid = validate_entry(h, e); !valid) return unexpected(QvxzError::corrupt_page(i, valid.error()));
        parsed.entries.push_back(e);
    }
    parsed.header = std::move(h);
    return parsed;
}

}  // namespace format

}  // namespace qv::formats::height_codec
