// A TIFF decoder over any byte source: positioned on one image of the
// file's directory chain at a time, it answers what the image's tags say
// (every tag value read lazily, bounded by the source's length and a
// budget) and decodes its strips or tiles: 8-, 16-, 32- and 64-bit samples,
// one or many per pixel, interleaved (chunky) or one plane per band, either
// byte order, classic TIFF or BigTIFF, uncompressed, LZW, JPEG, deflate or
// PackBits, with either predictor. Decoded chunks come out as little-endian
// samples in the chunk's own arrangement.
//
// Hostile files: the chunk tables must lie inside the file as far as the
// image's chunk grid reaches them (checked when an image is entered, before
// anything is read from them); a chunk's decoded size is held to
// kMaxChunkBytes before it is allocated; a directory chain that comes back
// to a directory already visited is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/chunk_table.hpp"
#include "formats/tiff/tiff_directory.hpp"

namespace qv::formats::tiff {

namespace tag {
inline constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259,
                               kPhotometric = 262, kImageDescription = 270, kStripOffsets = 273,
                               kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279,
                               kXResolution = 282, kYResolution = 283, kPlanarConfiguration = 284,
                               kResolutionUnit = 296, kPredictor = 317, kTileWidth = 322, kTileLength = 323,
                               kTileOffsets = 324, kTileByteCounts = 325, kExtraSamples = 338,
                               kSampleFormat = 339, kJpegTables = 347;
}

// The largest decoded strip or tile.
inline constexpr std::uint64_t kMaxChunkBytes = 256ull << 20;

// How the image is cut into chunks: strips are chunks as wide as the image.
struct ChunkLayout {
    bool tiled = false;
    std::uint32_t chunk_width = 0;   // tile width, or the image width
    std::uint32_t chunk_height = 0;  // tile length, or rows per strip (at most the image height)
    std::uint32_t chunks_across = 0;
    std::uint32_t chunks_down = 0;
    std::uint64_t chunks_per_plane = 0;
};

// What decoding the image's samples needs, checked when first asked for.
struct SampleLayout {
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t bits_per_sample = 8;  // the same for every sample
    std::uint16_t sample_format = 1;    // 1 unsigned, 2 signed, 3 floating point
    std::uint16_t compression = 1;
    std::uint16_t predictor = 1;
    std::uint16_t planar_configuration = 1;  // 1 interleaved, 2 one plane per band
    std::uint16_t photometric = 1;
    std::uint32_t bytes_per_sample() const { return bits_per_sample / 8u; }
    // Samples of one pixel stored in one chunk.
    std::uint32_t samples_per_chunk_pixel() const { return planar_configuration == 2 ? 1u : samples_per_pixel; }
};

// One decoded chunk: little-endian samples, row by row, `samples_per_pixel`
// of them per pixel (1 for a planar chunk), `rows` rows of `width` pixels
// (a striped image's last strip holds only the rows left).
struct DecodedChunk {
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::uint32_t samples_per_pixel = 1;
    std::uint32_t bytes_per_sample = 1;
    std::vector<std::uint8_t> bytes;
};

// One chunk's bytes as stored in the file, read but not yet decoded.
struct StoredChunk {
    std::uint64_t index = 0;
    std::uint64_t decoded_bytes = 0;
    std::vector<std::uint8_t> bytes;
};

class TiffDecoder {
public:
    // Reads the header and enters the first image. The source is borrowed
    // and must outlive the decoder.
    static TiffResult<TiffDecoder> open(ByteSource& source);

    bool big_endian() const noexcept { return header_.big_endian; }
    bool bigtiff() const noexcept { return header_.bigtiff; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const ChunkLayout& chunk_layout() const noexcept { return layout_; }
    const TiffDirectory& directory() const noexcept { return directory_; }
    // Index of the current image in the chain (0 is the first).
    std::uint32_t image_index() const noexcept { return image_index_; }

    // The current image's tag, absent or its value read now.
    TiffResult<std::optional<TiffValue>> tag_value(std::uint16_t tag);
    bool has_tag(std::uint16_t tag) const noexcept { return directory_.find(tag) != nullptr; }

    // Moves to the next image of the chain: false (staying put) when there
    // is none; an error for a chain that loops or a broken directory.
    TiffResult<bool> next_image();

    TiffResult<SampleLayout> sample_layout();
    // Chunks of the image: chunks_per_plane, times the band count for planar
    // images. Chunk i of plane p is number p * chunks_per_plane + i.
    TiffResult<std::uint64_t> chunk_count();
    // The bytes chunk `index` decodes to, from the header alone: an index
    // past the chunks is Malformed, a size past kMaxChunkBytes Unsupported
    // "TIFF chunk of WxR pixels exceeds the 268435456-byte decode limit" (the
    // errors read_chunk gives before it allocates). Readers ask before they
    // allocate an output the chunk would go into.
    TiffResult<std::uint64_t> decoded_chunk_bytes(std::uint64_t index);
    TiffResult<DecodedChunk> read_chunk(std::uint64_t index);
    // read_chunk in two steps, with its errors in its order: reading the
    // stored bytes uses the source (one caller at a time); decoding them only
    // reads the decoder, so chunks fetched one after another may be decoded
    // on several threads at once, while nothing else uses the decoder.
    TiffResult<StoredChunk> fetch_chunk(std::uint64_t index);
    // Where chunk `index`'s stored bytes lie, as fetch_chunk reads them, with
    // its errors before the read.
    TiffResult<ByteRange> stored_range(std::uint64_t index);
    // The stored bytes of these chunks, as fetch_chunk would read them,
    // announced to the source (ByteSource::prefetch) before they are
    // fetched. A chunk whose bytes fetch_chunk would refuse is left out: its
    // fetch reports the error.
    void prefetch_chunks(std::span<const std::uint64_t> indices);
    TiffResult<DecodedChunk> decode_chunk(const StoredChunk& stored) const;

private:
    TiffDecoder(ByteSource& source, TiffHeader header) : source_(&source), header_(header), chain_(source, header) {}
    // Enters the chain's next directory.
    TiffResult<void> enter();

    ByteSource* source_;
    TiffHeader header_;
    TiffDirectoryChain chain_;
    TiffDirectory directory_;
    std::uint32_t image_index_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    ChunkLayout layout_;
    ChunkTable offsets_;
    ChunkTable byte_counts_;
    std::optional<SampleLayout> samples_;
    std::optional<std::vector<std::uint8_t>> jpeg_tables_;
};

}  // namespace qv::formats::tiff
