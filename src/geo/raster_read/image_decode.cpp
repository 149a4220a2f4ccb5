/*
 * Turns TIFF chunks (strips or tiles) into sample arrays, either one band of the whole image as
 * floats or a pixel window with all its bands in their stored type. Both routes first settle the
 * sample layout, the size budget and the chunk tables, and allocate the output only once those
 * pass. Chunks are then decoded whole, and the part inside the image or window is copied to its
 * place. The band route reads chunks one after another and converts each sample, while the window
 * route hands a chunk numbering and a copy callback to a decoder that may use several threads.
 */
#include "geo/raster_read/image_decode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <optional>
#include <string>

#include "formats/files/decode_budget.hpp"
#include "formats/tiff/chunk_batch_decode.hpp"
#include "formats/tiff/chunk_span.hpp"

namespace qv::geo::raster_read {

namespace {

using gis::GisError;

GisError decoder_error(const formats::tiff::TiffError& error) { return GisError::from_tiff(error.text()); }

// Refuses a table that names fewer chunks than the image has: such a file
// would fail at its first missing chunk, after the output was allocated.
gis::GisResult<void> check_table(const formats::tiff::TiffDecoder& decoder, std::uint16_t tag, const char* name,
                                 std::uint64_t chunks) {
    // An absent tag counts as zero entries and is refused like a short table. Surplus entries are
    // accepted.
    const formats::tiff::TiffEntry* entry = decoder.directory().find(tag);
    const std::uint64_t entries = entry ? entry->count : 0;
    if (entries >= chunks) return {};
    return gis::fail(GisError::invalid_raster(std::string("TIFF ") + name + " table holds " + std::to_string(entries) +
                                              " entries, the image has " + std::to_string(chunks) + " chunks"));
}

// Where chunk `index` lies in the image: its plane (0 for interleaved
// files), its first pixel, and the rows and columns of it inside the image
// (edge chunks reach past it).
struct ChunkPlace {
    std::uint64_t plane = 0;
    std::uint64_t x0 = 0;
    std::uint64_t y0 = 0;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
};

// Chunks are numbered left to right, then top to bottom, then plane by plane. With 3 chunks
// across, 6 per plane and 256x256 chunks, index 10 is plane 1, within 4, so chunk column 1 and
// chunk row 1, starting at pixel (256, 256).
ChunkPlace chunk_place(const formats::tiff::DecodedChunk& chunk, std::uint64_t index, const formats::tiff::TiffDecoder& decoder) {
    const formats::tiff::ChunkLayout& layout = decoder.chunk_layout();
    ChunkPlace p;
    p.plane = index / layout.chunks_per_plane;
    const std::uint64_t within = index % layout.chunks_per_plane;
    p.x0 = within % layout.chunks_across * layout.chunk_width;
    p.y0 = within / layout.chunks_across * layout.chunk_height;
    // The origin comes from the layout's nominal chunk size, the extent from what this chunk
    // really decoded to, clipped to the image. In an image 600 rows high, a 256-row tile at y0 =
    // 512 keeps 88 rows. The unsigned subtraction needs an index inside the grid, so that y0 stays
    // below the height.
    p.rows = std::min<std::uint64_t>(chunk.rows, decoder.height() - p.y0);
    p.columns = std::min<std::uint64_t>(chunk.width, decoder.width() - p.x0);
    return p;
}

// Copies the part of one decoded chunk that lies in `window` into the
// window's interleaved samples.
void place_chunk(const formats::tiff::DecodedChunk& chunk, std::uint64_t index, const formats::tiff::TiffDecoder& decoder,
                 const gis::PixelWindow& window, std::uint32_t samples_per_pixel, std::uint8_t* out) {
    // The bindings follow the member order of ChunkPlace, so reordering its fields would silently
    // swap values of the same type here.
    const auto [plane, x0, y0, rows, columns] = chunk_place(chunk, index, decoder);
    // The window's offsets must not be negative, because from here on all positions are unsigned.
    const auto left = static_cast<std::uint64_t>(window.col_off);
    const auto top = static_cast<std::uint64_t>(window.row_off);
    // Half-open intersection of chunk and window in image coordinates: a chunk covering columns
    // 256 to 512 and a window of 100 columns from 300 give 300 to 400.
    const std::uint64_t x_begin = std::max(x0, left), x_end = std::min(x0 + columns, left + window.width);
    const std::uint64_t y_begin = std::max(y0, top), y_end = std::min(y0 + rows, top + window.height);
    // Leaving on an empty overlap also keeps the unsigned x_end - x_begin below from wrapping
    // round.
    if (x_begin >= x_end || y_begin >= y_end) return;
    const std::size_t sample = chunk.bytes_per_sample;
    const std::size_t pixel = sample * samples_per_pixel;
    const std::size_t chunk_pixel = sample * chunk.samples_per_pixel;
    // The stride covers the chunk's full decoded width, padding included, not just the columns
    // inside the image. Using the clipped width would shear every row after the first in an edge
    // tile.
    const std::size_t chunk_row = std::size_t{chunk.width} * chunk_pixel;
    const std::uint64_t columns_in = x_end - x_begin;
    for (std::uint64_t y = y_begin; y < y_end; ++y) {
        const std::uint8_t* src = chunk.bytes.data() + (y - y0) * chunk_row + (x_begin - x0) * chunk_pixel;
        std::uint8_t* dst = out + ((y - top) * window.width + (x_begin - left)) * pixel;
        // With equal sample counts the pixels have the same layout on both sides, so a row's
        // overlap is one contiguous copy. The plane offset is not needed in this case.
        if (chunk.samples_per_pixel == samples_per_pixel) {
            std::memcpy(dst, src, columns_in * pixel);
            continue;
        }
        // One plane of a separated image: every pixel takes one sample.
        dst += plane * sample;
        // The source advances by one sample and the destination by a whole pixel. For plane 2 of a
        // three-band 16-bit image, dst starts 4 bytes in and steps by 6.
        for (std::uint64_t c = 0; c < columns_in; ++c) std::memcpy(dst + c * pixel, src + c * sample, sample);
    }
}

}  // namespace

// Narrower than sample_reader: signed 8-bit and 64-bit integer samples have no match here, so
// window decoding refuses them although decode_band_as_f32 can read them.
gis::GisResult<gis::DType> decoded_dtype(const formats::tiff::SampleLayout& s) {
    using gis::DType;
    const unsigned bits = s.bits_per_sample, format = s.sample_format;
    if (bits == 8 && format == 1) return DType::UInt8;
    if (bits == 16 && format == 2) return DType::Int16;
    if (bits == 16 && format == 1) return DType::UInt16;
    if (bits == 32 && format == 2) return DType::Int32;
    if (bits == 32 && format == 1) return DType::UInt32;
    if (bits == 32 && format == 3) return DType::Float32;
    if (bits == 64 && format == 3) return DType::Float64;
    return gis::fail(GisError::unsupported_dtype("unsupported TIFF dtype for raster operation"));
}

namespace {

// The chunk tables must name every chunk of the image.
gis::GisResult<std::uint64_t> checked_chunk_count(formats::tiff::TiffDecoder& decoder) {
    // The count doubles as validation: nothing is taken from the chunk layout until it has
    // succeeded.
    auto chunks = decoder.chunk_count();
    if (!chunks) return gis::fail(decoder_error(chunks.error()));
    const bool tiled = decoder.chunk_layout().tiled;
    QV_TRY(check_table(decoder, tiled ? formats::tiff::tag::kTileOffsets : formats::tiff::tag::kStripOffsets,
                       tiled ? "TileOffsets" : "StripOffsets", *chunks));
    QV_TRY(check_table(decoder, tiled ? formats::tiff::tag::kTileByteCounts : formats::tiff::tag::kStripByteCounts,
                       tiled ? "TileByteCounts" : "StripByteCounts", *chunks));
    return *chunks;
}

// The pixel size is the caller's choice, so the same message serves the stored pixel and the float
// output.
GisError over_budget(const formats::tiff::TiffDecoder& decoder, std::uint64_t bytes_per_pixel, std::uint64_t budget) {
    return GisError::invalid_raster("TIFF image of " + std::to_string(decoder.width()) + "x" +
                                    std::to_string(decoder.height()) + " pixels of " +
                                    std::to_string(bytes_per_pixel) + " bytes each exceeds the decode budget of " +
                                    std::to_string(budget) + " bytes");
}

// A little-endian sample as a float, by value.
template <class T>
float sample_value(const std::uint8_t* bytes) {
    T value;
    // Copied rather than read through a cast pointer, since a sample's address in the byte buffer
    // need not be aligned for T.
    std::memcpy(&value, bytes, sizeof(T));
    // A NaN fails the comparison and goes through the plain conversion, staying NaN. A value such
    // as 1e39 becomes positive infinity.
    if constexpr (std::is_same_v<T, double>) {
        // Beyond the f32 range the conversion itself is undefined: such a
        // value becomes the infinity of its sign.
        if (std::abs(value) > std::numeric_limits<float>::max())
            return std::signbit(value) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    // Integers wider than a float's 24-bit significand lose low bits: 16777217 becomes 16777216.
    return static_cast<float>(value);
}

using SampleReader = float (*)(const std::uint8_t*);

// Picks the conversion once per image, so the pixel loop calls through one pointer instead of
// examining the format for each sample. Combinations not listed yield nullopt, which the caller
// reports as an unsupported dtype.
std::optional<SampleReader> sample_reader(const formats::tiff::SampleLayout& s) {
    const unsigned bits = s.bits_per_sample, format = s.sample_format;
    if (format == 1) {
        if (bits == 8) return &sample_value<std::uint8_t>;
        if (bits == 16) return &sample_value<std::uint16_t>;
        if (bits == 32) return &sample_value<std::uint32_t>;
        if (bits == 64) return &sample_value<std::uint64_t>;
    } else if (format == 2) {
        if (bits == 8) return &sample_value<std::int8_t>;
        if (bits == 16) return &sample_value<std::int16_t>;
        if (bits == 32) return &sample_value<std::int32_t>;
        if (bits == 64) return &sample_value<std::int64_t>;
    } else if (format == 3) {
        if (bits == 32) return &sample_value<float>;
        if (bits == 64) return &sample_value<double>;
    }
    return std::nullopt;
}

}  // namespace

// The band is counted from 0 but named from 1 in the error, so asking for band 3 of a three-band
// image reports that band 4 does not exist.
gis::GisResult<std::vector<float>> decode_band_as_f32(formats::tiff::TiffDecoder& decoder, std::uint32_t band,
                                                      std::uint64_t budget_bytes) {
    auto layout = decoder.sample_layout();
    if (!layout) return gis::fail(decoder_error(layout.error()));
    const std::uint32_t spp = layout->samples_per_pixel;
    if (band >= spp) {
        return gis::fail(GisError::invalid_argument("band " + std::to_string(band + 1) + " does not exist: the image has " +
                                                    std::to_string(spp) + " band(s)"));
    }
    const auto reader = sample_reader(*layout);
    if (!reader) {
        return gis::fail(GisError::unsupported_dtype(
            "unsupported TIFF dtype bits_per_sample=" + std::to_string(layout->bits_per_sample) +
            ", sample_format=" + std::to_string(layout->sample_format)));
    }
    const std::uint64_t pixels = std::uint64_t{decoder.width()} * decoder.height();
    const std::uint64_t bytes_per_pixel = std::uint64_t{spp} * layout->bytes_per_sample();
    // Both products fit: width and height are 32-bit, a pixel at most
    // 65535 samples of 8 bytes.
    if (pixels * bytes_per_pixel > budget_bytes) return gis::fail(over_budget(decoder, bytes_per_pixel, budget_bytes));
    // The float output can be larger than the stored pixels: 10000x10000 single-band 8-bit samples
    // are 100 MB in the file's form but 400 MB as floats. Each size is therefore tested by itself.
    if (pixels * sizeof(float) > budget_bytes) return gis::fail(over_budget(decoder, sizeof(float), budget_bytes));
    auto chunks = checked_chunk_count(decoder);
    if (!chunks) return gis::fail(std::move(chunks).error());
    // Each chunk is decoded whole: padded edge tiles can decode to far more
    // than the band's pixels, so what the band's chunks decode to is held to
    // the same budget (one plane: a separated band reads its own).
    if (pixels != 0) {
        const formats::tiff::ChunkSpan span = formats::tiff::chunk_span(decoder.chunk_layout(), 0, 0, decoder.width(), decoder.height());
        if (auto work = formats::tiff::check_span_decode(decoder, span, 1, budget_bytes); !work) {
            return gis::fail(decoder_error(work.error()));
        }
    }
    const bool planar = layout->planar_configuration == 2;
    const std::uint64_t chunks_per_plane = decoder.chunk_layout().chunks_per_plane;
    // A separated image keeps each band in its own run of chunks: with 12 chunks per plane, band 2
    // is chunks 24 to 35. An interleaved image has every band in every chunk, so all of them are
    // read.
    const std::uint64_t first = planar ? band * chunks_per_plane : 0;
    const std::uint64_t last = planar ? first + chunks_per_plane : *chunks;

    std::vector<float> out(pixels, 0.0f);
    const std::uint64_t width = decoder.width();
    for (std::uint64_t index = first; index < last; ++index) {
        auto chunk = decoder.read_chunk(index);
        if (!chunk) return gis::fail(decoder_error(chunk.error()));
        const ChunkPlace p = chunk_place(*chunk, index, decoder);
        const std::size_t sample = chunk->bytes_per_sample;
        const std::size_t pixel = sample * chunk->samples_per_pixel;
        // In an interleaved chunk the band sits at a fixed offset in each pixel, for example 4
        // bytes into the 6 of a three-band 16-bit pixel for band 2. A separated chunk holds this
        // band alone and starts at 0.
        const std::size_t offset = planar ? 0 : sample * band;
        const std::size_t chunk_row = std::size_t{chunk->width} * pixel;
        for (std::uint64_t r = 0; r < p.rows; ++r) {
            const std::uint8_t* src = chunk->bytes.data() + r * chunk_row + offset;
            // The output has the image's width, not the chunk's, and only the clipped rows and
            // columns are visited, so tile padding is never written into a neighbouring chunk's
            // pixels.
            float* dst = out.data() + (p.y0 + r) * width + p.x0;
            for (std::uint64_t c = 0; c < p.columns; ++c) dst[c] = (*reader)(src + c * pixel);
        }
    }
    return out;
}

// The whole image is just the window that starts at the origin and has the image's size, so both
// share one set of checks and one placement path.
gis::GisResult<gis::RasterData> decode_image(formats::tiff::TiffDecoder& decoder, unsigned threads) {
    return decode_image_window(decoder, {0, 0, decoder.width(), decoder.height()}, threads);
}

gis::GisResult<gis::RasterData> decode_image_window(formats::tiff::TiffDecoder& decoder, const gis::PixelWindow& window,
                                                    unsigned threads) {
    auto layout = decoder.sample_layout();
    if (!layout) return gis::fail(decoder_error(layout.error()));
    const std::uint32_t spp = layout->samples_per_pixel;
    const std::uint64_t bytes_per_pixel = std::uint64_t{spp} * layout->bytes_per_sample();
    // Affects only the wording of the budget error.
    const bool whole = window == gis::PixelWindow{0, 0, decoder.width(), decoder.height()};
    // Sized by the window rather than the image, so a small window of an image far over the budget
    // can still be read.
    if (auto fits = formats::files::check_decoded_size("TIFF image", window.width, window.height, bytes_per_pixel); !fits) {
        return gis::fail(GisError::invalid_raster(
            std::string(whole ? "TIFF image of " : "TIFF window of ") + std::to_string(window.width) + "x" +
            std::to_string(window.height) + " pixels of " + std::to_string(bytes_per_pixel) +
            " bytes each exceeds the decode budget of " + std::to_string(formats::files::kMaxDecodedImageBytes) + " bytes"));
    }
    auto chunks = checked_chunk_count(decoder);
    if (!chunks) return gis::fail(std::move(chunks).error());
    auto dtype = decoded_dtype(*layout);
    if (!dtype) return gis::fail(std::move(dtype).error());

    // The chunks the window meets: a span of chunk columns and rows, in
    // every plane of a separated image. Each is decoded whole, so what they
    // decode to is held to the budget the output is, before the output is
    // reserved.
    const formats::tiff::ChunkLayout& grid = decoder.chunk_layout();
    const std::size_t count = std::size_t{window.width} * window.height * spp;
    // An empty window succeeds with no samples, but only after the layout, tables and dtype have
    // been accepted. Returning here also keeps zero extents out of the span computation.
    if (count == 0) return gis::RasterData::zeros(*dtype, 0);
    const formats::tiff::ChunkSpan span = formats::tiff::chunk_span(grid, static_cast<std::uint64_t>(window.col_off),
                                                  static_cast<std::uint64_t>(window.row_off), window.width,
                                                  window.height);
    // One for an interleaved image, whose single plane holds all chunks, and one per stored plane
    // for a separated image.
    const std::uint64_t planes = *chunks / grid.chunks_per_plane;
    if (auto work = formats::tiff::check_span_decode(decoder, span, planes, formats::files::kMaxDecodedImageBytes); !work) {
        return gis::fail(decoder_error(work.error()));
    }

    gis::RasterData image = gis::RasterData::zeros(*dtype, count);
    // The samples are a variant of typed vectors. Viewing them as bytes lets place_chunk copy any
    // dtype by sample size alone, and the pointer holds because the vector is not resized
    // afterwards.
    auto* bytes = std::visit([](auto& samples) { return reinterpret_cast<std::uint8_t*>(samples.data()); },
                             image.samples());
    // Plane by plane, chunk row by chunk row: each chunk fills its own part
    // of the window, so they may be decoded and placed on several threads.
    const std::uint64_t columns = span.last_column - span.first_column + 1;
    // The span's last row and column are inclusive, hence the added one.
    const std::uint64_t rows = span.last_row - span.first_row + 1;
    // Maps a running work number to a chunk number of the full image. For span columns 2 to 4 and
    // rows 1 to 2, with 10 chunks across and 50 per plane, i = 10 gives plane 1, row 1 + 3 % 2 = 2
    // and column 2 + 1 = 3, so chunk 73. The remainder by rows removes the rows already counted in
    // earlier planes.
    const auto index_of = [&](std::uint64_t i) {
        const std::uint64_t plane = i / (rows * columns);
        const std::uint64_t row = span.first_row + i / columns % rows;
        const std::uint64_t column = span.first_column + i % columns;
        return plane * grid.chunks_per_plane + row * grid.chunks_across + column;
    };
    auto decoded = formats::tiff::decode_chunks(decoder, planes * rows * columns, index_of, threads,
                                       [&](std::uint64_t index, const formats::tiff::DecodedChunk& chunk) {
                                           // Here the index must be the image's chunk number, not
                                           // the running work number, since place_chunk derives
                                           // the position from it.
                                           place_chunk(chunk, index, decoder, window, spp, bytes);
                                       });
    // On failure the partly filled image is dropped, so callers never receive a window with some
    // chunks left at zero.
    if (!decoded) return gis::fail(decoder_error(decoded.error()));
    // Decoded chunks are little-endian; so is every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    return image;
}

}  // namespace qv::geo::raster_read
