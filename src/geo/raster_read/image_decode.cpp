#include "geo/raster_read/image_decode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "formats/files/decode_budget.hpp"

namespace qv::geotiff::raster_read {

namespace {

using gis::GisError;

GisError decoder_error(const tiff::TiffError& error) { return GisError::from_tiff(error.text()); }

// Refuses a table that names fewer chunks than the image has: such a file
// would fail at its first missing chunk, after the output was allocated.
gis::GisResult<void> check_table(const tiff::TiffDecoder& decoder, std::uint16_t tag, const char* name,
                                 std::uint64_t chunks) {
    const tiff::TiffEntry* entry = decoder.directory().find(tag);
    const std::uint64_t entries = entry ? entry->count : 0;
    if (entries >= chunks) return {};
    return gis::fail(GisError::invalid_raster(std::string("TIFF ") + name + " table holds " + std::to_string(entries) +
                                              " entries, the image has " + std::to_string(chunks) + " chunks"));
}

// Copies one decoded chunk into its place in the interleaved image.
void place_chunk(const tiff::DecodedChunk& chunk, std::uint64_t index, const tiff::TiffDecoder& decoder,
                 std::uint32_t samples_per_pixel, std::uint8_t* image) {
    const tiff::ChunkLayout& layout = decoder.chunk_layout();
    const std::uint64_t plane = index / layout.chunks_per_plane;
    const std::uint64_t within = index % layout.chunks_per_plane;
    const std::uint64_t x0 = within % layout.chunks_across * layout.chunk_width;
    const std::uint64_t y0 = within / layout.chunks_across * layout.chunk_height;
    const std::uint64_t width = decoder.width();
    const std::uint64_t rows = std::min<std::uint64_t>(chunk.rows, decoder.height() - y0);
    const std::uint64_t columns = std::min<std::uint64_t>(chunk.width, width - x0);
    const std::size_t sample = chunk.bytes_per_sample;
    const std::size_t pixel = sample * samples_per_pixel;
    const std::size_t chunk_row = std::size_t{chunk.width} * chunk.samples_per_pixel * sample;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = chunk.bytes.data() + r * chunk_row;
        std::uint8_t* dst = image + ((y0 + r) * width + x0) * pixel;
        if (chunk.samples_per_pixel == samples_per_pixel) {
            std::memcpy(dst, src, columns * pixel);
            continue;
        }
        // One plane of a separated image: every pixel takes one sample.
        dst += plane * sample;
        for (std::uint64_t c = 0; c < columns; ++c) std::memcpy(dst + c * pixel, src + c * sample, sample);
    }
}

}  // namespace

gis::GisResult<gis::DType> decoded_dtype(const tiff::SampleLayout& s) {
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

gis::GisResult<gis::RasterData> decode_image(tiff::TiffDecoder& decoder) {
    auto layout = decoder.sample_layout();
    if (!layout) return gis::fail(decoder_error(layout.error()));
    const std::uint32_t spp = layout->samples_per_pixel;
    const std::uint64_t bytes_per_pixel = std::uint64_t{spp} * layout->bytes_per_sample();
    if (auto fits = formats::check_decoded_size("TIFF image", decoder.width(), decoder.height(), bytes_per_pixel);
        !fits) {
        return gis::fail(GisError::invalid_raster(
            "TIFF image of " + std::to_string(decoder.width()) + "x" + std::to_string(decoder.height()) +
            " pixels of " + std::to_string(bytes_per_pixel) + " bytes each exceeds the decode budget of " +
            std::to_string(formats::kMaxDecodedImageBytes) + " bytes"));
    }
    auto chunks = decoder.chunk_count();
    if (!chunks) return gis::fail(decoder_error(chunks.error()));
    const bool tiled = decoder.chunk_layout().tiled;
    QV_TRY(check_table(decoder, tiled ? tiff::tag::kTileOffsets : tiff::tag::kStripOffsets,
                       tiled ? "TileOffsets" : "StripOffsets", *chunks));
    QV_TRY(check_table(decoder, tiled ? tiff::tag::kTileByteCounts : tiff::tag::kStripByteCounts,
                       tiled ? "TileByteCounts" : "StripByteCounts", *chunks));
    auto dtype = decoded_dtype(*layout);
    if (!dtype) return gis::fail(std::move(dtype).error());

    const std::size_t count = std::size_t{decoder.width()} * decoder.height() * spp;
    gis::RasterData image = gis::RasterData::zeros(*dtype, count);
    auto* bytes = std::visit([](auto& samples) { return reinterpret_cast<std::uint8_t*>(samples.data()); },
                             image.samples());
    for (std::uint64_t index = 0; index < *chunks; ++index) {
        auto chunk = decoder.read_chunk(index);
        if (!chunk) return gis::fail(decoder_error(chunk.error()));
        place_chunk(*chunk, index, decoder, spp, bytes);
    }
    // Decoded chunks are little-endian; so is every machine this runs on.
    static_assert(std::endian::native == std::endian::little);
    return image;
}

}  // namespace qv::geotiff::raster_read
