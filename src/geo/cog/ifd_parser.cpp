/*
 * Walks a TIFF's chain of image directories and turns each into an IfdEntry: size, sample layout,
 * nodata value, georeference and the location of its tile tables. parse_cog_header starts from the
 * file's header and follows the chain, while parse_ifd reads one directory at a given offset and
 * hands back the offset of the next. Both go through ifd_from_directory, which gathers the tags in
 * one pass and then reads the longer values it needs. A RangeByteSource is made for each call, and
 * cog_error needs that same source to recover the range reader's own error.
 */
#include "geo/cog/ifd_parser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "formats/tiff/tiff_decoder.hpp"
#include "formats/tiff/tiff_directory.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/cog/range_byte_source.hpp"

namespace qv::geo::cog {

namespace {

namespace tag = formats::tiff::tag;

// The georeferencing tags; the baseline TIFF tags are the TIFF reader's.
constexpr std::uint16_t kModelPixelScale = 33550, kModelTiepoint = 33922, kModelTransformation = 34264,
                        kGeoKeyDirectory = 34735, kGdalNodata = 42113;

// Reads the nodata text as a number. Text that is not one gives nullopt, which the caller stores
// as "no nodata value" instead of failing the image: "-9999 " followed by a null gives -9999,
// while "0x10" gives nothing.
std::optional<double> parse_nodata(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!foundation::util::is_valid_utf8(text)) return std::nullopt;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The closing nulls have to go before the blanks, since blanks may stand in front of them.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    std::string lowered = text;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of a non-ASCII character can be.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "nan" || lowered == "+nan" || lowered == "-nan") return std::nan("");
    // A decimal number and nothing else: a leading '+' is allowed,
    // hexadecimal and trailing text are not.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus, so one plus is stepped over by hand.
    if (first != last && *first == '+') ++first;
    if (first == last || (*first == '+')) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Both tests are needed: ec catches a number out of range such as 1e999, and ptr catches text
    // left over, as in "12abc", where the 12 alone parses well.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

// The EPSG code of a GeoKey directory's values, when it names a usable one.
std::optional<std::uint32_t> epsg_from_geokeys(const std::vector<std::uint16_t>& values) {
    // The first four values are the header, whose last one is the number of keys, and each key
    // takes four more. The loop is bounded by both that number and the values at hand. With 1, 1,
    // 0, 1 followed by 3072, 0, 1, 32633 the single key sets projected to 32633.
    const std::uint64_t count = values.size();
    if (count < 4) return std::nullopt;
    const std::uint64_t keys = values[3];
    std::optional<std::uint32_t> geographic, projected;
    for (std::uint64_t k = 0, at = 4; k < keys && at + 4 <= count; ++k, at += 4) {
        const std::uint16_t key_id = values[at];
        const std::uint16_t location = values[at + 1];
        const std::uint16_t key_count = values[at + 2];
        const std::uint16_t key_value = values[at + 3];
        // In a GeoKey directory a non-zero location names another tag that holds the value, and
        // key_value is then an index into it, so such keys are passed over.
        if (location != 0 || key_count != 1) continue;
        if (key_id == 2048) geographic = key_value;
        if (key_id == 3072) projected = key_value;
    }
    // The geographic code steps in when the projected key is missing, not when its code is
    // unusable: projected 32767 beside geographic 4326 gives no code.
    const std::optional<std::uint32_t> code = projected ? projected : geographic;
    if (!code || *code == 0 || *code == 32767) return std::nullopt;
    return code;
}

// Tiles (or strips) across or down: ceil(extent / size) in 32 bits.
CogResult<std::uint32_t> tile_count(std::uint32_t extent, std::uint32_t size, const char* overflow_message) {
    std::uint32_t sum = 0;
    // size must not be zero, or size - 1 would wrap and the division fail; the caller refuses that
    // first. An extent of 1000 in tiles of 256 gives 1255 / 256 = 4, and an extent of 0 gives 0
    // tiles.
    if (__builtin_add_overflow(extent, size - 1, &sum)) return fail(CogError::invalid_ifd(overflow_message));
    return sum / size;
}

// The first N doubles of a georeferencing tag, and only those are read;
// absent when the tag is missing or holds fewer.
template <std::size_t N>
CogResult<std::optional<std::array<double, N>>> first_doubles(RangeByteSource& source,
                                                              const std::optional<formats::tiff::TiffEntry>& entry,
                                                              bool big_endian) {
    using Found = std::optional<std::array<double, N>>;
    if (!entry) return Found{};
    // The type is checked before the count, so a tag of the wrong type is an error even when it is
    // too short to be used.
    if (entry->type != formats::tiff::field_type::kDouble) {
        return fail(CogError::invalid_ifd("GeoTIFF floating tag uses unsupported TIFF field type " +
                                          std::to_string(entry->type)));
    }
    if (entry->count < N) return Found{};
    auto value = formats::tiff::read_leading_values(source, *entry, big_endian, N);
    if (!value) return fail(cog_error(value.error(), source));
    auto doubles = value->doubles();
    if (!doubles) return fail(cog_error(doubles.error(), source));
    std::array<double, N> first{};
    std::copy_n(doubles->begin(), N, first.begin());
    return Found{first};
}

// The EPSG code of a GeoKey directory. Its header (four values) says how
// many keys follow; only those keys, and no more than the tag holds, are
// read, however long the tag claims to be.
CogResult<std::optional<std::uint32_t>> read_geokeys(RangeByteSource& source, const formats::tiff::TiffEntry& entry,
                                                     bool big_endian) {
    if (entry.type != formats::tiff::field_type::kShort) {
        return fail(CogError::invalid_ifd("GeoKeyDirectory uses unsupported TIFF field type " +
                                          std::to_string(entry.type)));
    }
    if (entry.count < 4) return std::optional<std::uint32_t>{};
    // Each call reads from the tag's first value, so the second one fetches the header again
    // together with the keys, which is the layout epsg_from_geokeys expects.
    const auto leading = [&](std::uint64_t count) -> CogResult<std::vector<std::uint16_t>> {
        auto value = formats::tiff::read_leading_values(source, entry, big_endian, count);
        if (!value) return fail(cog_error(value.error(), source));
        auto values = value->u16_list();
        if (!values) return fail(cog_error(values.error(), source));
        return std::move(values).value();
    };
    auto head = leading(4);
    if (!head) return fail(std::move(head).error());
    // The count check above keeps entry.count - 4 from wrapping. A header claiming 100 keys in a
    // tag of 20 values gives min(100, 16 / 4) = 4 keys, so 20 values are read.
    const std::uint64_t keys = std::min<std::uint64_t>((*head)[3], (entry.count - 4) / 4);
    auto values = leading(4 + 4 * keys);
    if (!values) return fail(std::move(values).error());
    return epsg_from_geokeys(*values);
}

// The record of one image from its directory, whose values are read
// through `source` as far as they are used.
CogResult<IfdEntry> ifd_from_directory(RangeByteSource& source, const formats::tiff::TiffDirectory& directory,
                                       bool big_endian, std::uint32_t level) {
    IfdEntry ifd;
    ifd.level = level;
    std::optional<std::uint32_t> rows_per_strip;
    // The loop below just keeps these entries. Their values are read after it, when the last entry
    // of a repeated tag is known and the image size and tile layout are settled whatever order the
    // tags came in.
    std::optional<formats::tiff::TiffEntry> strip_offsets, strip_byte_counts, tile_offsets, tile_byte_counts, pixel_scale,
        tiepoint, transformation, geokeys, nodata;

    // Scalar tags come from the entry itself; a repeated tag overwrites the
    // earlier one.
    for (const formats::tiff::TiffEntry& e : directory.entries()) {
        const std::uint64_t first = e.first_value;
        switch (e.tag) {
            case tag::kImageWidth: ifd.width = static_cast<std::uint32_t>(first); break;
            case tag::kImageLength: ifd.height = static_cast<std::uint32_t>(first); break;
            case tag::kBitsPerSample: ifd.bits_per_sample = static_cast<std::uint16_t>(first); break;
            case tag::kCompression: ifd.compression = static_cast<std::uint16_t>(first); break;
            case tag::kRowsPerStrip: rows_per_strip = static_cast<std::uint32_t>(first); break;
            case tag::kPredictor: ifd.predictor = static_cast<std::uint16_t>(first); break;
            case tag::kTileWidth: ifd.tile_width = static_cast<std::uint32_t>(first); break;
            case tag::kTileLength: ifd.tile_height = static_cast<std::uint32_t>(first); break;
            case tag::kSampleFormat: ifd.sample_format = static_cast<std::uint16_t>(first); break;
            case tag::kStripOffsets: strip_offsets = e; break;
            case tag::kStripByteCounts: strip_byte_counts = e; break;
            case tag::kTileOffsets: tile_offsets = e; break;
            case tag::kTileByteCounts: tile_byte_counts = e; break;
            case kModelPixelScale: pixel_scale = e; break;
            case kModelTiepoint: tiepoint = e; break;
            case kModelTransformation: transformation = e; break;
            case kGeoKeyDirectory: geokeys = e; break;
            case kGdalNodata: nodata = e; break;
            default: break;
        }
    }

    if (nodata) {
        // At most the first 64 characters are looked at. A failed read fails the image, whereas
        // text that is no number leaves nodata empty.
        auto text = formats::tiff::read_leading_values(source, *nodata, big_endian, 64);
        if (!text) return fail(cog_error(text.error(), source));
        ifd.nodata = parse_nodata(text->bytes);
    }

    GeoReference geo;
    // The three arrays are read whether or not a GeoKey directory exists, so one of the wrong type
    // fails the image even when no georeference would come of it.
    auto scale = first_doubles<3>(source, pixel_scale, big_endian);
    if (!scale) return fail(std::move(scale).error());
    geo.model_pixel_scale = *scale;
    // Only the first tie point counts.
    auto tie = first_doubles<6>(source, tiepoint, big_endian);
    if (!tie) return fail(std::move(tie).error());
    geo.model_tiepoint = *tie;
    auto matrix = first_doubles<16>(source, transformation, big_endian);
    if (!matrix) return fail(std::move(matrix).error());
    geo.model_transformation = *matrix;
    if (geokeys) {
        auto code = read_geokeys(source, *geokeys, big_endian);
        if (!code) return fail(std::move(code).error());
        // A georeference is kept only with a usable EPSG code. Without one the scale, tie point
        // and matrix read above are dropped and geo_reference stays empty.
        if (*code) {
            geo.epsg_code = **code;
            ifd.geo_reference = geo;
        }
    }

    // Strips become tiles as wide as the image. Without RowsPerStrip the
    // whole image is one strip, as TIFF readers have always taken it.
    const bool has_tiles = tile_offsets && tile_offsets->count > 0;
    // A tile offset tag with no entries does not count as tiles, so the strips are used if there
    // are any. With neither, the tile size tags or their defaults stand.
    const bool strips_as_tiles = !has_tiles && strip_offsets.has_value();
    if (strips_as_tiles) {
        ifd.tile_width = ifd.width;
        const std::uint32_t rows = rows_per_strip.value_or(ifd.height);
        // The clamp keeps the strip height between 1 and the image height: for a height of 100, a
        // RowsPerStrip of 4294967295 becomes 100, one strip, and 0 becomes 1.
        ifd.tile_height = std::max<std::uint32_t>(1, std::min(rows, ifd.height));
    }
    // This must come before tile_count, which divides by both sizes. A strip image of width 0 also
    // ends here, as its tile width was copied from the image.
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

    // The grid is a product of two 32-bit counts taken in 64 bits, so it cannot overflow. For a
    // grid of 10 x 10, a table of 500 entries is located for its first 100 and one of 60 for all
    // 60. A missing tag gives a default TileTable, not an error.
    const auto locate = [&](const std::optional<formats::tiff::TiffEntry>& entry) -> CogResult<TileTable> {
        if (!entry) return TileTable{};
        return locate_tile_table(*entry, std::min(entry->count, grid), source.length());
    };
    auto offsets = locate(strips_as_tiles ? strip_offsets : tile_offsets);
    if (!offsets) return fail(std::move(offsets).error());
    ifd.tile_offsets = *offsets;
    auto counts = locate(tile_byte_counts && tile_byte_counts->count > 0 ? tile_byte_counts : strip_byte_counts);
    if (!counts) return fail(std::move(counts).error());
    ifd.tile_byte_counts = *counts;

    return ifd;
}

}  // namespace

// Reads one directory without following the chain. Byte order and BigTIFF flag must be those of
// the file's header, since the header is not read again here.
CogResult<ParsedIfd> parse_ifd(RangeReader& reader, std::uint64_t offset, bool big_endian, bool is_bigtiff,
                               std::uint32_t level) {
    RangeByteSource source(reader);
    auto directory = formats::tiff::read_directory(source, formats::tiff::TiffHeader{big_endian, is_bigtiff, offset}, offset);
    if (!directory) return fail(cog_error(directory.error(), source));
    auto entry = ifd_from_directory(source, *directory, big_endian, level);
    if (!entry) return fail(std::move(entry).error());
    return ParsedIfd{std::move(entry).value(), directory->next_offset()};
}

CogResult<CogHeader> parse_cog_header(RangeReader& reader) {
    // A file shorter than the header fails in read_range with an invalid range, before any
    // parsing.
    auto head = reader.read_range(0, formats::tiff::kHeaderBytes);
    if (!head) return fail(std::move(head).error());
    auto header = formats::tiff::parse_header(*head);
    if (!header) return fail(CogError::invalid_tiff_header(header.error().text()));
    CogHeader cog;
    cog.big_endian = header->big_endian;
    cog.is_bigtiff = header->bigtiff;
    RangeByteSource source(reader);
    formats::tiff::TiffDirectoryChain chain(source, *header);
    // Reaching kMaxIfds ends the walk without an error, and directories further down the chain are
    // left unread.
    while (cog.ifds.size() < kMaxIfds) {
        auto directory = chain.next();
        if (!directory) return fail(cog_error(directory.error(), source));
        // A successful result that holds no directory marks the end of the chain, unlike the error
        // handled above.
        if (!*directory) break;
        auto entry = ifd_from_directory(source, **directory, cog.big_endian,
                                        static_cast<std::uint32_t>(cog.ifds.size()));
        // One directory that cannot be used fails the whole header; the images already gathered
        // are not returned.
        if (!entry) return fail(std::move(entry).error());
        cog.ifds.push_back(std::move(entry).value());
    }
    return cog;
}

}  // namespace qv::geo::cog
