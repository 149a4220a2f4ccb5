/*
 * Reads a pixel window by decoding the tiles or strips it touches, joining them into a region of
 * whole chunks and cutting the window out of that region. The tiled path writes pixel-interleaved
 * samples into band planes of doubles, then converts back to the file's dtype; the striped path
 * joins raw bytes and deinterleaves them afterwards. Both test the region against the decode
 * budget before building it, and both check a chunk's shape before using its bytes. Only tiles
 * pass through the decoded chunk cache. Windows must be non-empty and start at non-negative
 * offsets.
 */
#include "geo/raster_window/window_assembly.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/files/decode_budget.hpp"
#include "formats/tiff/chunk_span.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/raster_read/image_decode.hpp"

namespace qv::geo::raster_window {

namespace {

using gis::GisError;

// Puts the chunk kind and index before the cause, as in "invalid_raster: tile 7: " followed by the
// text.
GisError chunk_error(const char* what, std::uint64_t index, std::string_view text) {
    return GisError::invalid_raster(std::string("invalid_raster: ") + what + " " + std::to_string(index) + ": " +
                                    std::string(text));
}

gis::GisResult<gis::DType> window_dtype(const formats::tiff::SampleLayout& layout) {
    auto dtype = raster_read::decoded_dtype(layout);
    if (!dtype) return gis::fail(GisError::unsupported_dtype("unsupported_dtype: unsupported TIFF dtype for windowed read"));
    return *dtype;
}

// Refuses a region that would pass the decode budget, before it exists.
gis::GisResult<void> check_region(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
    if (formats::files::check_decoded_size("window region", width, height, bytes_per_pixel)) return {};
    return gis::fail(GisError::invalid_raster(
        "invalid_raster: window region of " + std::to_string(width) + "x" + std::to_string(height) + " pixels of " +
        std::to_string(bytes_per_pixel) + " bytes each exceeds the decode budget of " +
        std::to_string(formats::files::kMaxDecodedImageBytes) + " bytes"));
}

// Refuses a window whose chunks, decoded whole, would pass the decode
// budget, before any is decoded.
gis::GisResult<void> check_work(formats::tiff::TiffDecoder& decoder, const formats::tiff::ChunkSpan& span) {
    auto work = formats::tiff::check_span_decode(decoder, span, 1, formats::files::kMaxDecodedImageBytes);
    if (!work) return gis::fail(GisError::invalid_raster("invalid_raster: " + work.error().text()));
    return {};
}

// The bytes of a decoded chunk that hold `rows` rows of `bands` samples
// per pixel, checked against what the chunk holds: a chunk of another shape
// would be read past its end.
gis::GisResult<std::size_t> chunk_bytes(const formats::tiff::DecodedChunk& chunk, gis::DType dtype, std::uint64_t bands,
                                        std::uint64_t columns, std::uint64_t rows, const char* what,
                                        std::uint64_t index) {
    // Uses the chunk's own width, not the columns wanted, because padding lies between the rows. A
    // tile 256 wide with 100 rows of 3 two-byte bands needs 153600 bytes.
    const std::uint64_t size = std::uint64_t{chunk.width} * rows * bands * gis::dtype_size(dtype);
    if (chunk.samples_per_pixel != bands || chunk.width < columns || chunk.rows < rows || chunk.bytes.size() < size) {
        return gis::fail(chunk_error(what, index,
                                     "decoded chunk of " + std::to_string(chunk.width) + "x" +
                                         std::to_string(chunk.rows) + " pixels does not hold the " +
                                         std::to_string(columns) + "x" + std::to_string(rows) + " it covers"));
    }
    return static_cast<std::size_t>(size);
}

// The first `size` bytes of a chunk as samples of the dtype.
gis::RasterData chunk_samples(const formats::tiff::DecodedChunk& chunk, gis::DType dtype, std::size_t size) {
    gis::RasterData samples = gis::RasterData::zeros(dtype, size / gis::dtype_size(dtype));
    // The bytes are copied as they lie, so they must already be in the machine's byte order. The
    // size must come from chunk_bytes, which has shown that the chunk holds that many.
    std::visit([&](auto& values) { std::memcpy(values.data(), chunk.bytes.data(), size); }, samples.samples());
    return samples;
}

}  // namespace

namespace {

// Tile `index`, decoded, or from the cache when an earlier window decoded
// it; the decoder's errors as read_chunk gives them.
formats::tiff::TiffResult<formats::tiff::DecodedChunk> tile(formats::tiff::TiffDecoder& decoder, std::uint64_t index, DecodedChunkCache* cache) {
    if (cache == nullptr) return decoder.read_chunk(index);
    auto stored = decoder.stored_range(index);
    // Without a stored range there is no cache key, so the decoder is asked directly and its own
    // result or error is returned.
    if (!stored) return decoder.read_chunk(index);
    if (auto kept = cache->find(decoder.image_index(), *stored)) return std::move(*kept);
    auto chunk = decoder.read_chunk(index);
    // Only successful decodes are kept, so a failed tile is tried again by the next window.
    if (chunk) cache->keep(decoder.image_index(), *stored, *chunk);
    return chunk;
}

}  // namespace

// Works in whole tiles clipped to the image: budget checks, prefetch, decoding into the region,
// then the cut. A null cache means that tiles are decoded anew.
gis::GisResult<gis::RasterArray> read_tiled_window_array(formats::tiff::TiffDecoder& decoder, const gis::RasterInfo& info,
                                                         const gis::PixelWindow& window, DecodedChunkCache* cache) {
    const formats::tiff::ChunkLayout& layout = decoder.chunk_layout();
    const std::uint64_t tw = layout.chunk_width, th = layout.chunk_height;
    // Tested first because the tile sizes are divisors below.
    if (tw == 0 || th == 0) return gis::fail(GisError::invalid_raster("invalid_raster: TIFF reports zero tile size"));
    const std::uint64_t W = info.width, H = info.height, bands = info.band_count;
    const std::uint64_t x0 = static_cast<std::uint64_t>(window.col_off), y0 = static_cast<std::uint64_t>(window.row_off);
    // Rounds up: an image 1000 wide with tiles of 256 has 999 / 256 + 1 = 4 tiles across. The form
    // needs a width of at least 1.
    const std::uint64_t tiles_across = (W - 1) / tw + 1;
    const formats::tiff::ChunkSpan span = formats::tiff::chunk_span(layout, x0, y0, window.width, window.height);
    const std::uint64_t first_col = span.first_column, last_col = span.last_column;
    const std::uint64_t first_row = span.first_row, last_row = span.last_row;
    if (first_row > last_row || first_col > last_col) {
        return gis::fail(GisError::invalid_raster("invalid_raster: no tiles read for window"));
    }
    // The region starts at a tile corner and ends at a tile or image edge. For that image and
    // columns 300 to 799, tile columns 1 to 3 give 1000 - 256 = 744 columns.
    const std::uint64_t RW = std::min(W, (last_col + 1) * tw) - first_col * tw;
    const std::uint64_t RH = std::min(H, (last_row + 1) * th) - first_row * th;
    // Counted in doubles whatever the file's dtype, since that is how the region is held.
    QV_TRY(check_region(RW, RH, bands * sizeof(double)));
    // Edge tiles are decoded with their padding, which the region does not
    // hold.
    QV_TRY(check_work(decoder, span));
    std::vector<double> region(static_cast<std::size_t>(bands * RH * RW), 0.0);

    // Every tile the window meets and no earlier window decoded, announced
    // at once: a remote source fetches neighbours in the file together.
    std::vector<std::uint64_t> indices;
    for (std::uint64_t tr = first_row; tr <= last_row; ++tr) {
        for (std::uint64_t tc = first_col; tc <= last_col; ++tc) {
            const std::uint64_t index = tr * tiles_across + tc;
            if (cache != nullptr) {
                // The test uses holds, which neither copies the chunk nor changes its rank. If the
                // entry is evicted before its turn, the tile is simply decoded without having been
                // announced.
                if (auto stored = decoder.stored_range(index); stored && cache->holds(decoder.image_index(), *stored)) {
                    continue;
                }
            }
            indices.push_back(index);
        }
    }
    decoder.prefetch_chunks(indices);

    std::optional<gis::DType> dtype;
    for (std::uint64_t tr = first_row; tr <= last_row; ++tr) {
        for (std::uint64_t tc = first_col; tc <= last_col; ++tc) {
            const auto index = static_cast<std::uint32_t>(tr * tiles_across + tc);
            // The part of the tile inside the image: tile column 3 of a width of 1000 contributes
            // 1000 - 768 = 232 columns, and the rest is padding.
            const std::uint64_t dw = std::min(tw, W - tc * tw), dh = std::min(th, H - tr * th);
            auto chunk = tile(decoder, index, cache);
            if (!chunk) return gis::fail(chunk_error("tile", index, chunk.error().text()));
            // The dtype is settled once, after the first tile has been obtained, so a tile error
            // is reported before an unsupported dtype.
            if (!dtype) {
                auto layout_samples = decoder.sample_layout();
                if (!layout_samples) return gis::fail(chunk_error("tile", index, layout_samples.error().text()));
                auto first = window_dtype(*layout_samples);
                if (!first) return gis::fail(std::move(first).error());
                dtype = *first;
            }
            // Every chunk of one image shares its sample layout, so the dtype
            // fixed by the first tile holds for all.
            auto size = chunk_bytes(*chunk, *dtype, bands, dw, dh, "tile", index);
            if (!size) return gis::fail(std::move(size).error());
            const gis::RasterData samples = chunk_samples(*chunk, *dtype, *size);
            // Decoded tiles keep their padding: rows are the nominal width apart.
            const std::uint64_t stride = chunk->width;
            std::visit(
                [&](const auto& values) {
                    for (std::uint64_t b = 0; b < bands; ++b) {
                        for (std::uint64_t r = 0; r < dh; ++r) {
                            // Band plane, then region row, then region column. With first column
                            // 1, tile column 2 writes from column 256 of its rows.
                            double* out = region.data() + (b * RH + (tr - first_row) * th + r) * RW + (tc - first_col) * tw;
                            // Input samples are interleaved by pixel, so band b starts at sample b
                            // and recurs every `bands` samples: of 3 bands, band 1 sits at 1, 4,
                            // 7.
                            const auto* in = values.data() + r * stride * bands + b;
                            for (std::uint64_t c = 0; c < dw; ++c) out[c] = static_cast<double>(in[c * bands]);
                        }
                    }
                },
                samples.samples());
        }
    }
    auto array = gis::raster_values::f64_to_raster_data(*dtype, std::move(region), bands, RH, RW);
    if (!array) return gis::fail(std::move(array).error());
    // The window's place within the region is the remainder by the tile size: column 300 with
    // tiles of 256 becomes 44.
    const gis::PixelWindow inner{static_cast<std::int64_t>(x0 % tw), static_cast<std::int64_t>(y0 % th), window.width,
                                 window.height};
    return gis::raster_values::copy_window(*array, info.nodata_per_band, inner);
}

// Joins whole strips in the file's dtype, splits them into band planes and cuts the window from
// those. Columns outside the window are decoded too, since a strip spans the full width.
gis::GisResult<gis::RasterArray> read_striped_window_array(formats::tiff::TiffDecoder& decoder, const gis::RasterInfo& info,
                                                           const gis::PixelWindow& window) {
    // The decoder's strip height is RowsPerStrip held to the image height,
    // which cuts the image into the same strips.
    const std::uint64_t rps = decoder.chunk_layout().chunk_height;
    // The strip height divides the row offset below and must not be zero.
    if (rps == 0) return gis::fail(GisError::invalid_raster("invalid_raster: TIFF reports zero rows per strip"));
    const std::uint64_t W = info.width, H = info.height, bands = info.band_count;
    const std::uint64_t y0 = static_cast<std::uint64_t>(window.row_off);
    const formats::tiff::ChunkSpan span = formats::tiff::chunk_span(decoder.chunk_layout(), static_cast<std::uint64_t>(window.col_off),
                                                  y0, window.width, window.height);
    const std::uint64_t first_strip = span.first_row, last_strip = span.last_row;
    auto layout = decoder.sample_layout();
    if (!layout) return gis::fail(GisError::from_tiff(layout.error().text()));
    // The strips and their band-planar copy exist at once: each must fit.
    const std::uint64_t most_rows = std::min(H, (last_strip + 1) * rps) - first_strip * rps;
    QV_TRY(check_region(W, most_rows, bands * layout->bytes_per_sample()));

    std::vector<std::uint8_t> bytes;
    std::optional<gis::DType> dtype;
    std::uint64_t rows = 0;
    for (std::uint64_t s = first_strip; s <= last_strip; ++s) {
        auto chunk = decoder.read_chunk(s);
        if (!chunk) return gis::fail(chunk_error("strip", s, chunk.error().text()));
        if (!dtype) {
            auto first = window_dtype(*layout);
            if (!first) return gis::fail(std::move(first).error());
            dtype = *first;
        }
        // Strips are as wide as the image, so their rows follow each other.
        auto size = chunk_bytes(*chunk, *dtype, bands, W, chunk->rows, "strip", s);
        if (!size) return gis::fail(std::move(size).error());
        // chunk_bytes accepts a wider chunk, but its padding would shift the rows that follow in
        // the joined buffer.
        if (chunk->width != W) return gis::fail(chunk_error("strip", s, "decoded strip is not as wide as the image"));
        bytes.insert(bytes.end(), chunk->bytes.begin(), chunk->bytes.begin() + static_cast<std::ptrdiff_t>(*size));
        // Counts the rows actually decoded; the sum becomes the array's height and must match the
        // bytes joined.
        rows += chunk->rows;
    }
    // Reached without a dtype when the span held no strip and the loop did not run.
    if (!dtype) return gis::fail(GisError::invalid_raster("invalid_raster: no strips read"));

    gis::RasterData samples = gis::RasterData::zeros(*dtype, bytes.size() / gis::dtype_size(*dtype));
    std::visit([&](auto& values) { std::memcpy(values.data(), bytes.data(), bytes.size()); }, samples.samples());
    bytes = {};
    // The window copy works on band planes, so the interleaved samples are rearranged first.
    auto array = gis::RasterArray::create(gis::raster_values::deinterleave(std::move(samples), bands), bands, rows, W);
    if (!array) return gis::fail(std::move(array).error());
    // Strips begin at column 0, so the column offset stays as it is and only the row is reduced:
    // row 40 with 16 rows per strip is row 8 of the joined strips.
    const gis::PixelWindow inner{window.col_off, static_cast<std::int64_t>(y0 % rps), window.width, window.height};
    return gis::raster_values::copy_window(*array, info.nodata_per_band, inner);
}

}  // namespace qv::geo::raster_window
