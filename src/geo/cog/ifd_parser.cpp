#include "geo/cog/ifd_parser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "formats/tiff/tiff_directory.hpp"
#include "formats/tiff/tiff_structure.hpp"
#include "formats/tiff/tiff_values.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::cog {

using tiff::read_u16;
using tiff::read_u64;
using tiff::read_uint;

namespace {

enum Tag : std::uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kStripOffsets = 273,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kPredictor = 317,
    kTileWidth = 322,
    kTileLength = 323,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kSampleFormat = 339,
    kModelPixelScale = 33550,
    kModelTiepoint = 33922,
    kModelTransformation = 34264,
    kGeoKeyDirectory = 34735,
    kGdalNodata = 42113,
};


// Where a tag's values are: inline in the entry or at a file offset.
struct Location {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint16_t type = 0;
};


std::optional<double> parse_nodata(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!util::is_valid_utf8(text)) return std::nullopt;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    std::string lowered = text;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "nan" || lowered == "+nan" || lowered == "-nan") return std::nan("");
    // A decimal number and nothing else: a leading '+' is allowed,
    // hexadecimal and trailing text are not.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last || (*first == '+')) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

// The EPSG code of a GeoKey directory, when it names a usable one.
std::optional<std::uint32_t> epsg_from_geokeys(std::span<const std::uint8_t> bytes, std::uint64_t count,
                                               bool big_endian) {
    const auto value = [&](std::uint64_t i) -> std::uint16_t {
        return i < count ? read_u16(bytes, i * 2, big_endian) : 0;
    };
    if (count < 4) return std::nullopt;
    const std::uint64_t keys = value(3);
    std::optional<std::uint32_t> geographic, projected;
    for (std::uint64_t k = 0, at = 4; k < keys && at + 4 <= count; ++k, at += 4) {
        const std::uint16_t key_id = value(at);
        const std::uint16_t location = value(at + 1);
        const std::uint16_t key_count = value(at + 2);
        const std::uint16_t key_value = value(at + 3);
        if (location != 0 || key_count != 1) continue;
        if (key_id == 2048) geographic = key_value;
        if (key_id == 3072) projected = key_value;
    }
    const std::optional<std::uint32_t> code = projected ? projected : geographic;
    if (!code || *code == 0 || *code == 32767) return std::nullopt;
    return code;
}

// Tiles (or strips) across or down: ceil(extent / size) in 32 bits.
CogResult<std::uint32_t> tile_count(std::uint32_t extent, std::uint32_t size, const char* overflow_message) {
    std::uint32_t sum = 0;
    if (__builtin_add_overflow(extent, size - 1, &sum)) return fail(CogError::invalid_ifd(overflow_message));
    return sum / size;
}

// The first N doubles of a georeferencing tag, and only those are read;
// absent when the tag is missing or holds fewer.
template <std::size_t N>
CogResult<std::optional<std::array<double, N>>> first_doubles(RangeReader& reader, const std::optional<Location>& where,
                                                              bool big_endian) {
    using Found = std::optional<std::array<double, N>>;
    if (!where) return Found{};
    if (where->type != tiff::field_type::kDouble) {
        return fail(CogError::invalid_ifd("GeoTIFF floating tag uses unsupported TIFF field type " +
                                          std::to_string(where->type)));
    }
    if (where->count < N) return Found{};
    auto bytes = reader.read_range(where->offset, N * 8);
    if (!bytes) return fail(std::move(bytes).error());
    std::array<double, N> first{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t bits = read_u64(*bytes, i * 8, big_endian);
        std::memcpy(&first[i], &bits, sizeof bits);
    }
    return Found{first};
}

// The EPSG code of a GeoKey directory. Its header (four values) says how
// many keys follow; only those keys, and no more than the tag holds, are
// read, however long the tag claims to be.
CogResult<std::optional<std::uint32_t>> read_geokeys(RangeReader& reader, const Location& where, bool big_endian) {
    if (where.type != tiff::field_type::kShort) {
        return fail(CogError::invalid_ifd("GeoKeyDirectory uses unsupported TIFF field type " +
                                          std::to_string(where.type)));
    }
    if (where.count < 4) return std::optional<std::uint32_t>{};
    auto head = reader.read_range(where.offset, 8);
    if (!head) return fail(std::move(head).error());
    const std::uint64_t keys = std::min<std::uint64_t>(read_u16(*head, 6, big_endian), (where.count - 4) / 4);
    auto bytes = reader.read_range(where.offset, (4 + 4 * keys) * 2);
    if (!bytes) return fail(std::move(bytes).error());
    return epsg_from_geokeys(*bytes, 4 + 4 * keys, big_endian);
}

}  // namespace

CogResult<ParsedIfd> parse_ifd(RangeReader& reader, std::uint64_t offset, bool big_endian, bool is_bigtiff,
                               std::uint32_t level) {
    const tiff::TiffHeader header{big_endian, is_bigtiff, offset};
    const tiff::DirectoryShape shape = tiff::directory_shape(is_bigtiff);
    auto count_bytes = reader.read_range(offset, shape.count_width);
    if (!count_bytes) return fail(std::move(count_bytes).error());
    const std::uint64_t entry_count =
        read_uint(*count_bytes, 0, static_cast<unsigned>(shape.count_width), big_endian);
    if (auto refusal = tiff::entry_count_refusal(offset, entry_count)) return fail(CogError::invalid_ifd(*refusal));
    // At most 4096 entries of 20 bytes: no product or sum below overflows.
    const std::uint64_t table_length = entry_count * shape.entry_size;
    std::uint64_t table_start = 0;
    if (__builtin_add_overflow(offset, shape.count_width, &table_start))
        return fail(CogError::invalid_ifd("IFD offset overflow"));
    // A table longer than the file is refused here, before anything is
    // allocated for it.
    auto table = reader.read_range(table_start, table_length + shape.word);
    if (!table) return fail(std::move(table).error());

    ParsedIfd parsed;
    IfdEntry& ifd = parsed.entry;
    ifd.level = level;
    std::optional<std::uint32_t> rows_per_strip;
    std::optional<Location> strip_offsets, strip_byte_counts, tile_offsets, tile_byte_counts, pixel_scale, tiepoint,
        transformation, geokeys, nodata;

    for (const tiff::TiffEntry& e : tiff::parse_entries(*table, entry_count, table_start, header)) {
        const std::uint64_t first = e.first_value;
        const Location location{e.value_offset, e.count, e.type};
        switch (e.tag) {
            case kImageWidth: ifd.width = static_cast<std::uint32_t>(first); break;
            case kImageLength: ifd.height = static_cast<std::uint32_t>(first); break;
            case kBitsPerSample: ifd.bits_per_sample = static_cast<std::uint16_t>(first); break;
            case kCompression: ifd.compression = static_cast<std::uint16_t>(first); break;
            case kRowsPerStrip: rows_per_strip = static_cast<std::uint32_t>(first); break;
            case kPredictor: ifd.predictor = static_cast<std::uint16_t>(first); break;
            case kTileWidth: ifd.tile_width = static_cast<std::uint32_t>(first); break;
            case kTileLength: ifd.tile_height = static_cast<std::uint32_t>(first); break;
            case kSampleFormat: ifd.sample_format = static_cast<std::uint16_t>(first); break;
            case kStripOffsets: strip_offsets = location; break;
            case kStripByteCounts: strip_byte_counts = location; break;
            case kTileOffsets: tile_offsets = location; break;
            case kTileByteCounts: tile_byte_counts = location; break;
            case kModelPixelScale: pixel_scale = location; break;
            case kModelTiepoint: tiepoint = location; break;
            case kModelTransformation: transformation = location; break;
            case kGeoKeyDirectory: geokeys = location; break;
            case kGdalNodata: nodata = location; break;
            default: break;
        }
    }

    if (nodata) {
        auto text = reader.read_range(nodata->offset, std::min<std::uint64_t>(nodata->count, 64));
        if (!text) return fail(std::move(text).error());
        ifd.nodata = parse_nodata(*text);
    }

    GeoReference geo;
    auto scale = first_doubles<3>(reader, pixel_scale, big_endian);
    if (!scale) return fail(std::move(scale).error());
    geo.model_pixel_scale = *scale;
    // Only the first tie point counts.
    auto tie = first_doubles<6>(reader, tiepoint, big_endian);
    if (!tie) return fail(std::move(tie).error());
    geo.model_tiepoint = *tie;
    auto matrix = first_doubles<16>(reader, transformation, big_endian);
    if (!matrix) return fail(std::move(matrix).error());
    geo.model_transformation = *matrix;
    if (geokeys) {
        auto code = read_geokeys(reader, *geokeys, big_endian);
        if (!code) return fail(std::move(code).error());
        if (*code) {
            geo.epsg_code = **code;
            ifd.geo_reference = geo;
        }
    }

    // Strips become tiles as wide as the image. Without RowsPerStrip the
    // whole image is one strip, as TIFF readers have always taken it.
    const bool has_tiles = tile_offsets && tile_offsets->count > 0;
    const bool strips_as_tiles = !has_tiles && strip_offsets.has_value();
    if (strips_as_tiles) {
        ifd.tile_width = ifd.width;
        const std::uint32_t rows = rows_per_strip.value_or(ifd.height);
        ifd.tile_height = std::max<std::uint32_t>(1, std::min(rows, ifd.height));
    }
    if (ifd.tile_width == 0 || ifd.tile_height == 0) {
        return fail(CogError::invalid_ifd("tile width and height must be non-zero"));
    }
    auto across = tile_count(ifd.width, ifd.tile_width, "tile column count overflow");
    if (!across) return fail(std::move(across).error());
    auto down = tile_count(ifd.height, ifd.tile_height, "tile row count overflow");
    if (!down) return fail(std::move(down).error());
    ifd.tiles_across = *across;
    ifd.tiles_down = *down;
    // Entries past the tile grid name no tile: they count for nothing, and
    // only the part of a table the grid reaches must lie inside the file.
    const std::uint64_t grid = static_cast<std::uint64_t>(ifd.tiles_across) * ifd.tiles_down;

    const auto locate = [&](const std::optional<Location>& where) -> CogResult<TileTable> {
        if (!where) return TileTable{};
        return locate_tile_table(where->offset, std::min(where->count, grid), where->type, reader.file_length());
    };
    auto offsets = locate(strips_as_tiles ? strip_offsets : tile_offsets);
    if (!offsets) return fail(std::move(offsets).error());
    ifd.tile_offsets = *offsets;
    auto counts = locate(tile_byte_counts && tile_byte_counts->count > 0 ? tile_byte_counts : strip_byte_counts);
    if (!counts) return fail(std::move(counts).error());
    ifd.tile_byte_counts = *counts;

    parsed.next_offset = tiff::next_directory_offset(*table, entry_count, header);
    return parsed;
}

CogResult<CogHeader> parse_cog_header(RangeReader& reader) {
    auto head = reader.read_range(0, tiff::kHeaderBytes);
    if (!head) return fail(std::move(head).error());
    auto header = tiff::parse_header(*head);
    if (!header) return fail(CogError::invalid_tiff_header(header.error().text()));
    CogHeader cog;
    cog.big_endian = header->big_endian;
    cog.is_bigtiff = header->bigtiff;
    std::uint64_t offset = header->first_directory;
    std::set<std::uint64_t> visited;
    while (offset != 0 && cog.ifds.size() < kMaxIfds) {
        if (!visited.insert(offset).second) {
            return fail(CogError::invalid_ifd("IFD chain loops back to offset " + std::to_string(offset)));
        }
        auto parsed = parse_ifd(reader, offset, cog.big_endian, cog.is_bigtiff,
                                static_cast<std::uint32_t>(cog.ifds.size()));
        if (!parsed) return fail(std::move(parsed).error());
        cog.ifds.push_back(std::move(parsed->entry));
        offset = parsed->next_offset;
    }
    return cog;
}

}  // namespace qv::cog
