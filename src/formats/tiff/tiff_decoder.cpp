/*
 * Turns one image of a TIFF file at a time into decoded chunks. enter loads a directory and
 * derives the image size, the chunk grid and the location of the chunk tables; sample_layout
 * checks the sample tags later, on first use. A chunk index then passes through
 * decoded_chunk_bytes and stored_range, which bound its sizes, before fetch_chunk reads the bytes
 * and decode_chunk decompresses them, undoes the predictor and fixes the byte order. samples_ and
 * jpeg_tables_ are caches for the current image, so its fetched chunks must be decoded before
 * next_image moves on.
 */
#include "formats/tiff/tiff_decoder.hpp"

#include <algorithm>
#include <string>

#include "formats/tiff/chunk_decompression.hpp"
#include "formats/tiff/predictor.hpp"
#include "formats/tiff/tiff_code_names.hpp"

namespace qv::formats::tiff {

namespace {

// ceil(extent / size) in 32 bits.
TiffResult<std::uint32_t> chunks_along(std::uint32_t extent, std::uint32_t size, const char* what) {
    // Adding size - 1 makes a partial chunk at the edge count as a whole one: 10 rows in chunks of
    // 4 give 13 / 4 = 3. The size must be at least 1, which enter ensures; an extent of 0 gives 0
    // chunks.
    std::uint32_t sum = 0;
    if (__builtin_add_overflow(extent, size - 1, &sum)) {
        return fail(TiffError::malformed(std::string("TIFF ") + what + " count overflow"));
    }
    return sum / size;
}

}  // namespace

TiffResult<TiffDecoder> TiffDecoder::open(ByteSource& source) {
    auto head = source.read(0, std::min<std::uint64_t>(kHeaderBytes, source.length()));
    if (!head) return fail(std::move(head).error());
    auto header = parse_header(*head);
    if (!header) return fail(TiffError::malformed("not a TIFF file: " + header.error().text()));
    TiffDecoder decoder(source, *header);
    QV_TRY(decoder.enter());
    return decoder;
}

// Reads the value from the source on each call; nothing is cached here. An absent tag is a success
// holding an empty optional, which callers can tell from a value that failed to read.
TiffResult<std::optional<TiffValue>> TiffDecoder::tag_value(std::uint16_t tag_number) {
    const TiffEntry* entry = directory_.find(tag_number);
    if (!entry) return std::optional<TiffValue>{};
    auto value = read_value(*source_, *entry, header_.big_endian);
    if (!value) return fail(std::move(value).error());
    return std::optional<TiffValue>(std::move(value).value());
}

TiffResult<bool> TiffDecoder::next_image() {
    if (directory_.next_offset() == 0) return false;
    // Entered on a copy: a broken next directory leaves this one current.
    TiffDecoder next = *this;
    QV_TRY(next.enter());
    next.image_index_ = image_index_ + 1;
    *this = std::move(next);
    return true;
}

// Assigns members as it goes, so after an error the object may hold parts of two images. open and
// next_image therefore run it on an object they discard on failure.
TiffResult<void> TiffDecoder::enter() {
    auto directory = chain_.next();
    if (!directory) return fail(std::move(directory).error());
    if (!*directory) return fail(TiffError::malformed("TIFF has no image directory"));
    directory_ = std::move(**directory);
    // Both caches describe the directory just left; if kept, the new image would be decoded with
    // the old one's sample format and JPEG tables.
    samples_.reset();
    jpeg_tables_.reset();

    // A missing tag gives the fallback, or an error naming the tag when there is no fallback. A
    // tag that is present but unreadable is an error in both cases.
    const auto u32_tag = [&](std::uint16_t number, std::optional<std::uint32_t> fallback,
                             const char* name) -> TiffResult<std::uint32_t> {
        auto value = tag_value(number);
        if (!value) return fail(std::move(value).error());
        if (!*value) {
            if (fallback) return *fallback;
            return fail(TiffError::malformed(std::string("TIFF image has no ") + name + " tag"));
        }
        return (*value)->u32();
    };
    auto width = u32_tag(tag::kImageWidth, std::nullopt, "ImageWidth");
    if (!width) return fail(std::move(width).error());
    auto height = u32_tag(tag::kImageLength, std::nullopt, "ImageLength");
    if (!height) return fail(std::move(height).error());
    width_ = *width;
    height_ = *height;

    ChunkLayout layout;
    // Either tag marks the image as tiled, so a file with TileOffsets but no TileWidth fails below
    // instead of being read as strips.
    layout.tiled = has_tag(tag::kTileWidth) || has_tag(tag::kTileOffsets);
    if (layout.tiled) {
        auto tile_width = u32_tag(tag::kTileWidth, std::nullopt, "TileWidth");
        if (!tile_width) return fail(std::move(tile_width).error());
        auto tile_length = u32_tag(tag::kTileLength, std::nullopt, "TileLength");
        if (!tile_length) return fail(std::move(tile_length).error());
        layout.chunk_width = *tile_width;
        layout.chunk_height = *tile_length;
        if (layout.chunk_width == 0 || layout.chunk_height == 0) {
            return fail(TiffError::malformed("tile width and height must be non-zero"));
        }
    } else {
        // Without RowsPerStrip the whole image is one strip.
        auto rows = u32_tag(tag::kRowsPerStrip, height_, "RowsPerStrip");
        if (!rows) return fail(std::move(rows).error());
        // The lower bounds of 1 keep the divisors in chunks_along non-zero for an empty image,
        // whose grid then has 0 chunks. The upper bound handles a RowsPerStrip such as 4294967295:
        // with a height of 100 it becomes 100, giving one strip and no overflow.
        layout.chunk_width = std::max<std::uint32_t>(width_, 1);
        layout.chunk_height = std::max<std::uint32_t>(1, std::min(*rows, std::max<std::uint32_t>(height_, 1)));
    }
    auto across = chunks_along(width_, layout.chunk_width, "chunk column");
    if (!across) return fail(std::move(across).error());
    auto down = chunks_along(height_, layout.chunk_height, "chunk row");
    if (!down) return fail(std::move(down).error());
    layout.chunks_across = *across;
    layout.chunks_down = *down;
    layout.chunks_per_plane = std::uint64_t{*across} * *down;
    layout_ = layout;

    // The planes a table must cover: one, or one per band.
    auto spp = u32_tag(tag::kSamplesPerPixel, 1u, "SamplesPerPixel");
    if (!spp) return fail(std::move(spp).error());
    auto planar = u32_tag(tag::kPlanarConfiguration, 1u, "PlanarConfiguration");
    if (!planar) return fail(std::move(planar).error());
    // Planar images need a table entry per band at each grid position: a 3 by 2 grid with 4 bands
    // needs 24 entries, an interleaved one 6.
    std::uint64_t needed = 0;
    if (__builtin_mul_overflow(layout.chunks_per_plane, std::uint64_t{*planar == 2 ? *spp : 1u}, &needed)) {
        return fail(TiffError::malformed("TIFF chunk count overflow"));
    }
    const auto locate = [&](std::uint16_t number, const char* name) -> TiffResult<ChunkTable> {
        const TiffEntry* entry = directory_.find(number);
        // A missing table leaves an empty ChunkTable and does not stop the image from being
        // entered.
        if (!entry) return ChunkTable{};
        // Only the entries the grid can reach have to lie inside the file; surplus entries of a
        // longer table are ignored.
        const std::uint64_t used = std::min(entry->count, needed);
        auto table = locate_chunk_table(*entry, used, source_->length());
        if (table) return *table;
        if (table.error() == ChunkTableFault::UnsupportedType) {
            return fail(TiffError::malformed(std::string("TIFF ") + name + " table uses unsupported field type " +
                                             std::to_string(entry->type)));
        }
        return fail(TiffError::malformed(std::string("TIFF ") + name + " table of " + std::to_string(used) +
                                         " entries at offset " + std::to_string(entry->value_offset) +
                                         " runs past the end of the " + std::to_string(source_->length()) +
                                         "-byte file"));
    };
    auto offsets = locate(layout.tiled ? tag::kTileOffsets : tag::kStripOffsets,
                          layout.tiled ? "TileOffsets" : "StripOffsets");
    if (!offsets) return fail(std::move(offsets).error());
    auto counts = locate(layout.tiled ? tag::kTileByteCounts : tag::kStripByteCounts,
                         layout.tiled ? "TileByteCounts" : "StripByteCounts");
    if (!counts) return fail(std::move(counts).error());
    offsets_ = *offsets;
    byte_counts_ = *counts;
    return {};
}

// samples_ is set only after all checks pass, so a refused layout is checked and refused again on
// each call, while the image's size and tags stay readable.
TiffResult<SampleLayout> TiffDecoder::sample_layout() {
    if (samples_) return *samples_;
    SampleLayout s;
    const auto list = [&](std::uint16_t number) -> TiffResult<std::optional<std::vector<std::uint16_t>>> {
        auto value = tag_value(number);
        if (!value) return fail(std::move(value).error());
        if (!*value) return std::optional<std::vector<std::uint16_t>>{};
        auto values = (*value)->u16_list();
        if (!values) return fail(std::move(values).error());
        return std::optional<std::vector<std::uint16_t>>(std::move(values).value());
    };
    const auto single = [&](std::uint16_t number, std::uint16_t fallback) -> TiffResult<std::uint16_t> {
        auto values = list(number);
        if (!values) return fail(std::move(values).error());
        if (!*values) return fallback;
        if ((*values)->empty()) {
            return fail(TiffError::malformed("TIFF tag " + std::to_string(number) + " has no values"));
        }
        return (*values)->front();
    };
    const auto uniform = [&](std::uint16_t number, std::uint16_t fallback, const char* name) -> TiffResult<std::uint16_t> {
        auto values = list(number);
        if (!values) return fail(std::move(values).error());
        if (!*values) return fallback;
        if ((*values)->empty()) return fail(TiffError::malformed(std::string("TIFF ") + name + " tag has no values"));
        // Compares at most samples_per_pixel values: with 3 samples, 8 8 8 gives 8 and 8 8 16 is
        // refused; with 1 sample, 8 16 gives 8.
        const std::uint16_t first = (*values)->front();
        // A short list repeats its first value.
        for (std::size_t i = 0; i < (*values)->size() && i < s.samples_per_pixel; ++i) {
            if ((**values)[i] != first) {
                return fail(TiffError::unsupported(std::string("TIFF images whose bands differ in ") + name +
                                                   " are not supported"));
            }
        }
        return first;
    };
    auto spp = single(tag::kSamplesPerPixel, 1);
    if (!spp) return fail(std::move(spp).error());
    if (*spp == 0) return fail(TiffError::malformed("TIFF SamplesPerPixel is 0"));
    // Must be set before uniform runs, which reads it through its reference to s to know how many
    // values count.
    s.samples_per_pixel = *spp;
    auto bits = uniform(tag::kBitsPerSample, 8, "BitsPerSample");
    if (!bits) return fail(std::move(bits).error());
    auto format = uniform(tag::kSampleFormat, 1, "SampleFormat");
    if (!format) return fail(std::move(format).error());
    s.bits_per_sample = *bits;
    s.sample_format = *format;
    for (auto [number, fallback, field] : {std::tuple{tag::kCompression, std::uint16_t{1}, &s.compression},
                                           std::tuple{tag::kPredictor, std::uint16_t{1}, &s.predictor},
                                           std::tuple{tag::kPlanarConfiguration, std::uint16_t{1}, &s.planar_configuration},
                                           std::tuple{tag::kPhotometric, std::uint16_t{1}, &s.photometric}}) {
        auto value = single(number, fallback);
        if (!value) return fail(std::move(value).error());
        *field = *value;
    }
    const auto refuse = [](std::string text) { return fail(TiffError::unsupported(std::move(text))); };
    // Whole-byte widths only, so bytes_per_sample is exact and at most 8, which the arithmetic in
    // decoded_chunk_bytes relies on.
    if (s.bits_per_sample != 8 && s.bits_per_sample != 16 && s.bits_per_sample != 32 && s.bits_per_sample != 64) {
        return refuse("unsupported TIFF sample width of " + std::to_string(s.bits_per_sample) + " bits");
    }
    if (s.sample_format < 1 || s.sample_format > 3 || (s.sample_format == 3 && s.bits_per_sample < 32)) {
        return refuse("unsupported TIFF sample format " + named_code(sample_format_name(s.sample_format), s.sample_format) +
                      " of " + std::to_string(s.bits_per_sample) + " bits");
    }
    if (s.planar_configuration != 1 && s.planar_configuration != 2) {
        return fail(TiffError::malformed("invalid TIFF PlanarConfiguration " + std::to_string(s.planar_configuration)));
    }
    if (s.predictor < 1 || s.predictor > 3) return refuse("unsupported TIFF predictor " + std::to_string(s.predictor));
    // Byte planes of integers are no format any writer makes: undoing them
    // would turn a mislabelled file into plausible wrong samples.
    if (s.predictor == 3 && s.sample_format != 3) {
        return fail(TiffError::malformed("the floating-point predictor (3) applies to floating-point samples only"));
    }
    // The test counts samples per chunk, not per image: four 8-bit bands pass when planar, as each
    // chunk holds one band, and are refused when interleaved.
    if (s.compression == compression::kJpeg) {
        if (s.bits_per_sample != 8 || (s.samples_per_chunk_pixel() != 1 && s.samples_per_chunk_pixel() != 3)) {
            return refuse("JPEG-compressed TIFF supports 8-bit gray or three-band chunks only");
        }
    } else if (s.photometric == 6) {
        return refuse("YCbCr TIFF is supported with JPEG compression only");
    }
    samples_ = s;
    return s;
}

TiffResult<std::uint64_t> TiffDecoder::chunk_count() {
    auto s = sample_layout();
    if (!s) return fail(std::move(s).error());
    // Cannot overflow: enter has already checked this product for the current image.
    return layout_.chunks_per_plane * (s->planar_configuration == 2 ? s->samples_per_pixel : 1u);
}

namespace {

// The rows of chunk `index`: a strip image stores its last strip with only
// the rows left.
std::uint32_t chunk_rows(const ChunkLayout& layout, std::uint32_t height, std::uint64_t index) {
    // Tiles are stored at full size, padded past the image's bottom edge.
    if (layout.tiled) return layout.chunk_height;
    // The remainder drops the plane and the quotient gives the row of chunks. With a height of 10
    // and strips of 4 rows, chunk 2 starts at row 8 and has 2 rows, as does chunk 5, the same
    // strip in the second plane. The index must be below chunk_count, or height - top could wrap
    // and an empty grid would divide by zero.
    const std::uint64_t top = (index % layout.chunks_per_plane) / layout.chunks_across * layout.chunk_height;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(layout.chunk_height, height - top));
}

}  // namespace

// Success here means that the index is in range and that samples_ is filled; stored_range and
// fetch_chunk call it first and then dereference samples_.
TiffResult<std::uint64_t> TiffDecoder::decoded_chunk_bytes(std::uint64_t index) {
    auto layout = sample_layout();
    if (!layout) return fail(std::move(layout).error());
    auto count = chunk_count();
    if (!count) return fail(std::move(count).error());
    if (index >= *count) {
        return fail(TiffError::malformed("chunk " + std::to_string(index) + " lies past the " +
                                         std::to_string(*count) + " chunks of the image"));
    }
    const std::uint32_t rows = chunk_rows(layout_, height_, index);
    // At most 2^32 * 2^16 * 2^3, so this product fits 64 bits; the one with the rows may not, and
    // is checked. A 256x256 tile of three 8-bit samples gives 768 bytes a row and 196608 in all.
    const std::uint64_t row_bytes =
        std::uint64_t{layout_.chunk_width} * layout->samples_per_chunk_pixel() * layout->bytes_per_sample();
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(row_bytes, std::uint64_t{rows}, &bytes) || bytes > kMaxChunkBytes) {
        return fail(TiffError::unsupported("TIFF chunk of " + std::to_string(layout_.chunk_width) + "x" +
                                           std::to_string(rows) + " pixels exceeds the " +
                                           std::to_string(kMaxChunkBytes) + "-byte decode limit"));
    }
    return bytes;
}

TiffResult<DecodedChunk> TiffDecoder::read_chunk(std::uint64_t index) {
    auto stored = fetch_chunk(index);
    if (!stored) return fail(std::move(stored).error());
    return decode_chunk(*stored);
}

TiffResult<ByteRange> TiffDecoder::stored_range(std::uint64_t index) {
    auto expected = decoded_chunk_bytes(index);
    if (!expected) return fail(std::move(expected).error());
    const SampleLayout& s = *samples_;
    // One value at a time: the sources buffer by themselves.
    auto offset = chunk_table_value(*source_, offsets_, index, header_.big_endian, 1);
    if (!offset) return fail(std::move(offset).error());
    auto byte_count = chunk_table_value(*source_, byte_counts_, index, header_.big_endian, 1);
    if (!byte_count) return fail(std::move(byte_count).error());
    std::uint64_t stored = *byte_count;
    // Uncompressed data needs no more than its decoded size, so a larger byte count is cut to it.
    // Compressed data can grow a little, so its limit is looser: a 196608-byte chunk may store up
    // to 458752 bytes. The sum cannot overflow, since the decoded size is at most kMaxChunkBytes.
    if (s.compression == compression::kNone) {
        stored = std::min(stored, *expected);
    } else if (stored > 2 * *expected + 65536) {
        return fail(TiffError::malformed("TIFF chunk " + std::to_string(index) + " stores " + std::to_string(stored) +
                                         " bytes, more than a " + std::to_string(*expected) + "-byte chunk can need"));
    }
    return ByteRange{*offset, stored};
}

void TiffDecoder::prefetch_chunks(std::span<const std::uint64_t> indices) {
    std::vector<ByteRange> ranges;
    ranges.reserve(indices.size());
    for (const std::uint64_t index : indices) {
        auto range = stored_range(index);
        // Errors are dropped here, and one bad chunk does not keep the others from being
        // announced.
        if (!range || range->length == 0 || !check_range(range->offset, range->length, source_->length())) continue;
        ranges.push_back(*range);
    }
    if (!ranges.empty()) source_->prefetch(ranges);
}

TiffResult<StoredChunk> TiffDecoder::fetch_chunk(std::uint64_t index) {
    auto expected = decoded_chunk_bytes(index);
    if (!expected) return fail(std::move(expected).error());
    const SampleLayout& s = *samples_;
    auto range = stored_range(index);
    if (!range) return fail(std::move(range).error());
    auto raw = source_->read(range->offset, range->length);
    if (!raw) return fail(std::move(raw).error());
    // Read with the image's first JPEG chunk and kept for the rest; an absent tag is stored as an
    // empty vector, so it is not looked up again. Loading the tables here lets decode_chunk stay
    // const and leave the source alone, as decoding on several threads requires.
    if (s.compression == compression::kJpeg && !jpeg_tables_) {
        auto tables = tag_value(tag::kJpegTables);
        if (!tables) return fail(std::move(tables).error());
        jpeg_tables_ = *tables ? std::move((*tables)->bytes) : std::vector<std::uint8_t>{};
    }
    return StoredChunk{index, *expected, std::move(raw).value()};
}

// Relies on the fetch_chunk that made `stored` having filled samples_ and, for JPEG, jpeg_tables_.
// The decoder must still be on the same image, since the shape and format come from its members.
TiffResult<DecodedChunk> TiffDecoder::decode_chunk(const StoredChunk& stored) const {
    const SampleLayout& s = *samples_;
    const std::uint64_t index = stored.index;
    DecodedChunk chunk;
    chunk.width = layout_.chunk_width;
    chunk.samples_per_pixel = s.samples_per_chunk_pixel();
    chunk.bytes_per_sample = s.bytes_per_sample();
    chunk.rows = chunk_rows(layout_, height_, index);
    const std::uint64_t row_samples = std::uint64_t{chunk.width} * chunk.samples_per_pixel;
    auto bytes = decompress_chunk(stored.bytes, s.compression, stored.decoded_bytes,
                                  jpeg_tables_ ? std::span<const std::uint8_t>(*jpeg_tables_)
                                               : std::span<const std::uint8_t>{},
                                  JpegChunkShape{chunk.width, chunk.rows, chunk.samples_per_pixel});
    // An Unsupported error keeps its kind, so callers can tell a missing feature from a damaged
    // file; other errors become Malformed and gain the chunk number.
    if (!bytes && bytes.error().kind() == TiffError::Kind::Unsupported) return fail(std::move(bytes).error());
    if (!bytes) return fail(TiffError::malformed("TIFF chunk " + std::to_string(index) + ": " + bytes.error().text()));
    chunk.bytes = std::move(bytes).value();
    // Predictors belong to LZW and deflate; other compressions ignore the tag.
    const bool predicted = s.compression == compression::kLzw || s.compression == compression::kDeflate ||
                           s.compression == compression::kAdobeDeflate;
    const PredictorRows rows{chunk.bytes_per_sample, row_samples, chunk.rows, chunk.samples_per_pixel};
    // Predictor 3 on a chunk that is neither LZW nor deflate takes the other branch, as its bytes
    // are ordinary samples in the file's byte order.
    if (predicted && s.predictor == 3) {
        // Byte planes, most significant first whatever the file's byte order,
        // rebuilt as little-endian samples. (GDAL 3.6 writes big-endian files
        // least significant plane first, and reads them back as this does.)
        QV_TRY(undo_floating_point_predictor(chunk.bytes, rows));
    } else {
        // The swap comes before the horizontal predictor is undone, because that predictor stores
        // differences of whole sample values and its sums carry between bytes. Big-endian 00 FF,
        // 00 01 becomes FF 00, 01 00, and adding 255 + 1 gives 00 01, the little-endian 256.
        if (header_.big_endian && chunk.bytes_per_sample > 1) {
            for (std::size_t i = 0; i < chunk.bytes.size(); i += chunk.bytes_per_sample) {
                std::reverse(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             chunk.bytes.begin() + static_cast<std::ptrdiff_t>(i + chunk.bytes_per_sample));
            }
        }
        if (predicted && s.predictor == 2) QV_TRY(undo_horizontal_predictor(chunk.bytes, rows));
    }
    return chunk;
}

}  // namespace qv::formats::tiff
