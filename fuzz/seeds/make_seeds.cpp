// Writes the seed corpus of every fuzz target: small valid files made by the
// engine's own writers and the tests' file builders, and for each format a
// file whose header claims an enormous size (the readers must refuse it
// from the header, before reserving memory for it).
//
//   quarvex_fuzz_seeds OUTPUT_FOLDER     (writes OUTPUT_FOLDER/<target>/<name>)
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/tiff_builder.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/compiled_frame.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/image/image_fixtures.hpp"
#include "mesh/files/obj_write.hpp"
#include "terrain/material_vt/store_fixture.hpp"
#include "repro/provenance/manifest.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/cache/depth_rle.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The root of the corpus. put() writes below it, so main sets it before the first seed function
// runs.
fs::path g_out;
// Holds the files of writers that can only write to a path. They are read back and stored with
// put(), and main removes the folder at the end.
fs::path g_scratch;

// Ends the program with status 1. Being noreturn, it may close a function that has a return value,
// as in jpeg_with_size.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_seeds: %s\n", what.c_str());
    std::exit(1);
}

// Unwraps a result or ends the program with `what` as the message. The result is taken by value so
// that its content can be moved out. When its value type is void nothing is returned, so the same
// helper serves calls that only succeed or fail.
template <class R>
auto need(R result, const char* what) {
    if (!result) fail(what);
    if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*result);
}

// Stores one seed as <target>/<name> below the output folder. The folder may already exist, and a
// file of the same name is replaced, so the program can be run again over an old corpus.
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(g_out / target);
    std::ofstream file(g_out / target / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that could not be opened is already in a failed state here, so the one test covers
    // the open as well as the write.
    if (!file) fail("cannot write " + target + "/" + name);
}

// The text is copied by its length, not up to a terminator, so zero bytes inside it reach the
// file; the padded HDR seed depends on that.
void put_text(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened comes back as empty bytes, not as an error.
Bytes read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

fs::path scratch(const std::string& name) { return g_scratch / name; }

// Overwrites four bytes in place, lowest first whatever the byte order of the host. The buffer
// must already reach at + 4, for nothing is grown here. The value 100000 (0x186A0) becomes A0 86
// 01 00.
void put_u32_le(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The eight-byte form of put_u32_le, with the same need for room up to at + 8.
void put_u64_le(Bytes& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---- Radiance HDR

std::string hdr_header(const std::string& resolution) {
    // The empty line ends the header fields and the resolution line follows it, so the pixel data
    // starts right after the last newline. "-Y 2 +X 3" means two rows of three pixels.
    return "#?RADIANCE\n# seed\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n" + resolution + "\n";
}

void hdr_seeds() {
    // Six RGBE pixels of four bytes. The red byte starts at 100, so no pixel can be taken for the
    // 2, 2 marker of a run-length encoded scanline. An exponent of 128 scales by 1/256, which
    // makes the first red 100/256, about 0.39.
    std::string flat = hdr_header("-Y 2 +X 3");
    for (int i = 0; i < 6; ++i) flat += std::string{char(100 + i), char(50), char(20 * i), char(128)};
    put_text("hdr", "flat_3x2.hdr", flat);

    // Two run-length encoded scanlines of 8 pixels: per channel a run of 8
    // (128 + 8, value) for R, literals for G, runs of 4 for B and E.
    std::string rle = hdr_header("-Y 2 +X 8");
    for (int row = 0; row < 2; ++row) {
        // The marker 2, 2 and then the scanline width, high byte first: 0, 8 is 8. The braces
        // build the string from a list of characters, which is what keeps the zero byte.
        rle += std::string{2, 2, 0, 8};
        rle += std::string{char(128 + 8), char(90 + row)};
        // A count of at most 128 announces literal bytes: 8, then the eight green values
        // themselves.
        rle += std::string{8, 1, 2, 3, 4, 5, 6, 7, 8};
        // Blue takes two runs of four to fill the eight pixels, 10 and then 20.
        rle += std::string{char(128 + 4), 10, char(128 + 4), 20};
        // The exponent channel is a single run of eight with the value 129, twice the scale of the
        // flat seed. With it the four channels of the scanline are complete.
        rle += std::string{char(128 + 8), char(129)};
    }
    put_text("hdr", "rle_8x2.hdr", rle);
    // The header claims 10000000000 pixels and 64 bytes follow it.
    put_text("hdr", "huge_100000x100000.hdr", hdr_header("-Y 100000 +X 100000") + std::string(64, '\0'));
}

// ---- OpenEXR

void write_rgba_exr(const fs::path& path, Imf::Compression compression, bool tiled) {
    // Writes one small image, tiled or in scanlines. OpenEXR completes a file, its offset table
    // included, when the file object is destroyed. Each object lives only in its branch, so the
    // file is whole by the time the function returns and exr_seeds reads it.
    constexpr int kWidth = 4, kHeight = 3;
    std::vector<Imf::Rgba> pixels;
    // Red climbs from 0 to 1.1 while blue falls from 2.0 to 0.9, so both go past 1. The alpha
    // given here is not stored, as the files are opened with WRITE_RGB.
    for (int i = 0; i < kWidth * kHeight; ++i) pixels.emplace_back(0.1f * i, 1.0f, 2.0f - 0.1f * i, 1.0f);
    if (tiled) {
        // Tiles of 2 x 2 over a 4 x 3 image make two across and two down, and the lower two hold
        // one row instead of two.
        Imf::TiledRgbaOutputFile file(path.c_str(), kWidth, kHeight, 2, 2, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                                      Imf::WRITE_RGB, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression);
        // The strides are counted in pixels, not bytes: 1 to the next pixel, kWidth to the next
        // row.
        file.setFrameBuffer(pixels.data(), 1, kWidth);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::RgbaOutputFile file(path.c_str(), kWidth, kHeight, Imf::WRITE_RGB, 1.0f, Imath::V2f(0, 0), 1.0f,
                                 Imf::INCREASING_Y, compression);
        file.setFrameBuffer(pixels.data(), 1, kWidth);
        file.writePixels(kHeight);
    }
}

void exr_seeds() {
    // One scratch path serves all three variants, so each file is read back before the next call
    // overwrites it.
    const fs::path path = scratch("seed.exr");
    write_rgba_exr(path, Imf::ZIP_COMPRESSION, true);
    put("exr", "tiled_zip_4x3.exr", read_file(path));
    write_rgba_exr(path, Imf::RLE_COMPRESSION, false);
    put("exr", "scanline_rle_4x3.exr", read_file(path));
    write_rgba_exr(path, Imf::NO_COMPRESSION, false);
    // The uncompressed file is kept in memory as the starting point of the oversized one below.
    const Bytes small = read_file(path);
    put("exr", "scanline_4x3.exr", small);

    // The same file with data and display windows of 100000 x 100000.
    Bytes huge = small;
    for (const std::string name : {"dataWindow", "displayWindow"}) {
        // An EXR attribute is its name, a zero byte, its type, a zero byte, a four-byte size and
        // then the value. Searching with both zero bytes keeps the names from matching as part of
        // a longer word.
        const std::string tag = name + std::string(1, '\0') + "box2i" + std::string(1, '\0');
        const auto at = std::search(huge.begin(), huge.end(), tag.begin(), tag.end());
        if (at == huge.end()) fail("EXR header has no " + name);
        // Steps over the tag and the size field to the first of the box's four integers: xMin,
        // yMin, xMax, yMax.
        const std::size_t box = static_cast<std::size_t>(at - huge.begin()) + tag.size() + 4;
        // The upper corner of a box belongs to it, so 99999 with a lower corner of 0 means 100000
        // columns; the 4 x 3 file had 3 and 2 here.
        put_u32_le(huge, box + 8, 99999);
        put_u32_le(huge, box + 12, 99999);
    }
    put("exr", "huge_100000x100000.exr", huge);
}

// ---- PNG and JPEG

void png_seeds() {
    // The alpha values cover opaque, 128, 0 and 4, so that fully and partly transparent pixels
    // both occur.
    const std::uint8_t rgba[3 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                          9, 9, 9, 255, 200, 100, 50, 255, 1, 2, 3, 4};
    const fs::path path = scratch("seed.png");
    // As with the EXR seeds, each variant overwrites the same scratch file and must be read back
    // before the next is written.
    if (!qv::formats::image::testing::write_test_png(path.string(), 3, 2, PNG_FORMAT_RGBA, rgba)) fail("PNG writer");
    put("png", "rgba_3x2.png", read_file(path));
    // One 16-bit sample a pixel, from the lowest possible value, 0, to the highest, 65535.
    const std::uint16_t grey16[4] = {0, 1000, 40000, 65535};
    if (!qv::formats::image::testing::write_test_png(path.string(), 2, 2, PNG_FORMAT_LINEAR_Y, grey16)) fail("PNG writer");
    put("png", "grey16_2x2.png", read_file(path));
    // Pixels here are positions in the palette below, which has two entries of three bytes; 0 and
    // 1 are therefore the only indices that fit it.
    const std::uint8_t indices[4] = {0, 1, 1, 0};
    const std::uint8_t palette[2 * 3] = {10, 20, 30, 200, 100, 0};
    if (!qv::formats::image::testing::write_test_png(path.string(), 2, 2, PNG_FORMAT_RGB_COLORMAP, indices, palette, 2))
        fail("PNG writer");
    put("png", "palette_2x2.png", read_file(path));
    // Five pixels a side is not a multiple of the 8 x 8 pattern that PNG interlacing repeats, so
    // the passes have uneven sizes.
    if (!qv::formats::image::testing::write_interlaced_png(path.string(), 5, 5, Bytes(5 * 5 * 4, 40))) fail("PNG writer");
    put("png", "interlaced_5x5.png", read_file(path));
    put("png", "huge_100000x100000.png", qv::formats::image::testing::png_header_only(100000, 100000));
}

// The JPEG's first start-of-frame marker gets these dimensions.
Bytes jpeg_with_size(Bytes bytes, std::uint16_t width, std::uint16_t height) {
    // Takes the first byte pair that looks like a baseline (C0) or progressive (C2) frame marker,
    // without walking the segments. After the marker come two bytes of length and one of
    // precision, then the height and the width, high byte first, which gives the offsets 5 to 8.
    // The side 65500 is 0xFFDC and is stored as FF DC. The loop's bound keeps offset 8 inside the
    // file.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    }
    fail("JPEG without a start-of-frame marker");
}

void jpeg_seeds() {
    const fs::path path = scratch("seed.jpg");
    if (!qv::formats::image::testing::write_test_jpeg(path.string(), 8, 8, 200, 50, 10)) fail("JPEG writer");
    // Both encoded files are kept in memory, because the two oversized seeds below are copies of
    // them with other dimensions.
    const Bytes baseline = read_file(path);
    put("jpeg", "baseline_8x8.jpg", baseline);
    // Neither side is a multiple of 8: the 9 x 7 pixels take two blocks across and one down, both
    // only partly covered by the image.
    if (!qv::formats::image::testing::write_test_jpeg(path.string(), 9, 7, 10, 200, 90, true)) fail("JPEG writer");
    const Bytes progressive = read_file(path);
    put("jpeg", "progressive_9x7.jpg", progressive);
    // libjpeg itself stops at 65500 a side: the largest claim that reaches
    // the engine's own size check.
    put("jpeg", "huge_65500x65500.jpg", jpeg_with_size(baseline, 65500, 65500));
    put("jpeg", "huge_progressive_65500x65500.jpg", jpeg_with_size(progressive, 65500, 65500));
}

// ---- GeoTIFF

using qv::formats::tiff::testing::TiffBuilder;
using namespace qv::formats::tiff::testing::tiff_tags;

// The values repeat base to base + 6, so a base of 100 gives 100, 101 and so on to 106, then 100
// again. A tile of size 16 comes to 1024 bytes.
Bytes float_tile(std::uint32_t size, float base) {
    Bytes out;
    for (std::uint32_t i = 0; i < size * size; ++i) {
        const float v = base + static_cast<float>(i % 7);
        std::uint32_t bits;
        // Copies the bit pattern of the float, so that the shifts below put out its bytes lowest
        // first on a host of either byte order.
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

// Makes a zlib stream. compressBound gives the worst-case length to reserve, and compress then
// replaces `length` with the length really used.
Bytes deflated(const Bytes& raw) {
    uLongf length = compressBound(raw.size());
    Bytes out(length);
    if (compress(out.data(), &length, raw.data(), raw.size()) != Z_OK) fail("zlib");
    // Without this the unused part of the worst-case buffer would follow the stream as zero bytes
    // and be counted in the tile's size.
    out.resize(length);
    return out;
}

// A geographic GeoTIFF of `levels` images (each half the previous), 16 x 16
// tiles; `tile` makes the stored bytes of tile i of a level.
Bytes build_cog(bool big_endian, bool bigtiff, std::uint16_t compression, std::uint16_t bits, std::uint16_t format,
                std::uint16_t predictor, std::uint32_t width, std::uint32_t levels,
                const std::function<Bytes(std::uint32_t level, std::uint32_t tile)>& tile) {
    constexpr std::uint32_t kTile = 16;
    // The tiles are made once, before any directory, since their sizes go into the directories and
    // make() runs twice.
    std::vector<std::vector<Bytes>> data(levels);
    for (std::uint32_t level = 0, w = width; level < levels; ++level, w = std::max(1u, w / 2)) {
        // Rounds up, so a partly covered tile counts in full: 32 pixels need 2 tiles across, 16
        // need 1, 8 also need 1. The images are square, hence across times across tiles.
        const std::uint32_t across = (w + kTile - 1) / kTile;
        for (std::uint32_t i = 0; i < across * across; ++i) data[level].push_back(tile(level, i));
    }
    // Writes the directories of all levels for tile data that starts at file offset `at`, moving
    // `at` on by each tile's size. Levels and tiles are visited in the same order as in the loop
    // that appends the data at the end; the two orders have to stay alike, or the offsets would
    // point at other tiles.
    const auto make = [&](std::uint64_t at) {
        TiffBuilder b(big_endian, bigtiff);
        for (std::uint32_t level = 0, w = width; level < levels; ++level, w = std::max(1u, w / 2)) {
            std::vector<std::uint64_t> offsets, sizes;
            for (const Bytes& t : data[level]) {
                offsets.push_back(at);
                sizes.push_back(t.size());
                at += t.size();
            }
            b.ifd()
                .longs(kWidth, {w})
                .longs(kHeight, {w})
                .shorts(kBits, {bits})
                .shorts(kCompression, {compression})
                .longs(kTileWidth, {kTile})
                .longs(kTileLength, {kTile})
                .long8s(kTileOffsets, offsets)
                .long8s(kTileByteCounts, sizes)
                .shorts(kSampleFormat, {format})
                .shorts(kPredictor, {predictor});
            // Only the first, full-size image carries the georeference and the nodata value. Pixel
            // (0, 0) is tied to 10 degrees east and 46 degrees north at 0.01 degrees a pixel, and
            // the single geo key sets the coordinate system to EPSG 4326.
            if (level == 0) {
                b.doubles(kPixelScale, {0.01, 0.01, 0})
                    .doubles(kTiepoint, {0, 0, 0, 10.0, 46.0, 0})
                    .shorts(kGeoKeys, {1, 1, 0, 1, 2048, 0, 1, 4326})
                    .ascii(kNodata, std::string("-9999") + '\0');
            }
        }
        return b.build();
    };
    // The tile offsets depend on the size of the directories that hold them. A first build with
    // offsets from 0 measures that size, and the second is made with the real start.
    Bytes file = make(0);
    // Leaves 16 bytes of slack after the measured size. The second build must not outgrow the
    // first by more than that, as the resize below would then cut off its end.
    const std::uint64_t start = file.size() + 16;
    file = make(start);
    // Fills the gap up to `start` with zeros, so that the first tile lands exactly on the offset
    // written for it.
    file.resize(start);
    for (const auto& level : data)
        for (const Bytes& t : level) file.insert(file.end(), t.begin(), t.end());
    return file;
}

void cog_seeds() {
    // Gives each tile its own base, so a mixed-up tile shows in the values: tile 3 of level 0 runs
    // from 3 to 9, tile 0 of level 1 from 100 to 106.
    const auto plain = [](std::uint32_t level, std::uint32_t i) { return float_tile(16, 100.0f * level + i); };
    // Width 32 with two levels: four tiles for the 32 x 32 image and one for the 16 x 16 image,
    // uncompressed.
    put("cog_file", "float32_le_two_levels.tif", build_cog(false, false, 1, 32, 3, 1, 32, 2, plain));
    put("cog_file", "float32_be_bigtiff.tif", build_cog(true, true, 1, 32, 3, 1, 16, 1, plain));
    put("cog_file", "float32_deflate.tif",
        build_cog(false, false, 8, 32, 3, 1, 16, 1, [&](auto l, auto i) { return deflated(plain(l, i)); }));
    // int16 with horizontal differencing, deflated.
    put("cog_file", "int16_predictor2_deflate.tif", build_cog(false, false, 8, 16, 2, 2, 16, 1, [](auto, auto) {
            Bytes raw;
            // The predictor stores each sample as the difference from its left neighbour, and the
            // first of a row as it is. Row 2 is stored as 6, 1, 1 and so on, and decodes to 6, 7,
            // 8 up to 21.
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const std::uint16_t d = x == 0 ? static_cast<std::uint16_t>(y * 3) : 1;
                    raw.push_back(static_cast<std::uint8_t>(d));
                    raw.push_back(static_cast<std::uint8_t>(d >> 8));
                }
            }
            return deflated(raw);
        }));
    // The engine's own height codec inside the TIFF.
    put("cog_file", "qvxz_tiles.tif", build_cog(false, false, 65003, 32, 3, 1, 16, 1, [](auto, auto) {
            // Each row of the tile rises from 50 to 65.
            std::vector<float> heights(16 * 16);
            for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = 50.0f + static_cast<float>(i % 16);
            qv::formats::height_codec::EncodeOptions options;
            options.epsilon = 0.01f;
            // The same side as the TIFF tile, so the container inside the tile is made of a single
            // tile of its own.
            options.tile_size = 16;
            return need(qv::formats::height_codec::encode::encode_dem_with_threads(heights, 16, 16, options, 1), "QVXZ");
        }));
    // 2^31 tiles (65536 x 32768 of them, 16 x 16 each) whose location arrays
    // claim every one: refused from the header, the arrays never reserved.
    {
        // A BigTIFF of one directory: the image is 1048576 pixels wide and 524288 high, and no
        // tile data is added to it.
        TiffBuilder b(false, true);
        b.ifd()
            .longs(kWidth, {65536u * 16u})
            .longs(kHeight, {32768u * 16u})
            .shorts(kBits, {32})
            .shorts(kSampleFormat, {3})
            .longs(kTileWidth, {16})
            .longs(kTileLength, {16})
            .claimed(kTileOffsets, 16, std::uint64_t{1} << 31, 16)
            .claimed(kTileByteCounts, 16, std::uint64_t{1} << 31, 16);
        put("cog_file", "huge_2pow31_tiles.tif", b.build());
    }

    // One tile alone: five layout bytes (compression, sample type, width-1,
    // height-1, predictor and byte order), as the target reads them, then
    // the stored tile.
    const auto layout = [](std::uint8_t compression, std::uint8_t type, std::uint8_t w, std::uint8_t h,
                           std::uint8_t predictor, const Bytes& stored) {
        // The sides are stored less one: a side of 4 becomes the byte 3. A side of 0 would wrap
        // round to 255, so callers pass at least 1.
        Bytes out{compression, type, static_cast<std::uint8_t>(w - 1), static_cast<std::uint8_t>(h - 1), predictor};
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    };
    // Sixteen floats, 64 bytes, shared by the first three tile seeds so that they differ only in
    // how the tile is stored.
    const Bytes f32 = float_tile(4, 7.0f);
    put("cog_tile", "none_float32_4x4", layout(0, 6, 4, 4, 0, f32));
    put("cog_tile", "deflate_float32_4x4", layout(2, 6, 4, 4, 0, deflated(f32)));
    // The stored bytes are the same as in the seed before; only the predictor byte differs, so the
    // decoder undoes a prediction that was not applied. The heights come out changed, but the
    // sizes agree.
    put("cog_tile", "deflate_float32_pred3_4x4", layout(2, 6, 4, 4, 2, deflated(f32)));
    // The fifth byte carries the predictor and the byte order together. The 32 bytes of 1 are
    // sixteen 16-bit samples of 0x0101, which read the same in both byte orders.
    put("cog_tile", "deflate_int16_pred2_be_4x4", layout(2, 3, 4, 4, 0x81, deflated(Bytes(32, 1))));
    // LZW: clear, the 16 literal bytes 0..15, end of information, 9 bits each.
    {
        // 256 is the clear code and 257 the end code. With so few codes after the clear the code
        // width stays at 9 bits, so the loop below need not widen it.
        std::vector<std::uint32_t> codes{256};
        for (std::uint32_t i = 0; i < 16; ++i) codes.push_back(i);
        codes.push_back(257);
        Bytes lzw;
        std::uint64_t acc = 0;
        int bits = 0;
        for (const std::uint32_t code : codes) {
            // Codes are packed with the highest bit first. `bits` counts the bits not yet written,
            // the lowest ones of acc; older bits move up and drop out of the 64, which does no
            // harm as the cast to a byte keeps only the eight wanted.
            acc = (acc << 9) | code;
            bits += 9;
            while (bits >= 8) {
                lzw.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        // The 18 codes make 162 bits, 20 full bytes and 2 bits over. Those two go to the top of a
        // last byte, with zeros below them.
        if (bits) lzw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
        put("cog_tile", "lzw_uint8_4x4", layout(1, 0, 4, 4, 0, lzw));
    }
    {
        // A flat 8 x 8 tile: the height 3.5 throughout.
        std::vector<float> heights(8 * 8, 3.5f);
        qv::formats::height_codec::EncodeOptions options;
        options.epsilon = 0.01f;
        options.tile_size = 8;
        put("cog_tile", "qvxz_float32_8x8",
            layout(4, 6, 8, 8, 0, need(qv::formats::height_codec::encode::encode_dem_with_threads(heights, 8, 8, options, 1), "QVXZ")));
    }
}

// ---- QVXZ height containers

void reseal_qvxz_header(Bytes& bytes) {
    // Recomputes the checksum of a container whose header was edited. The length at byte 32,
    // lowest byte first, is that of the datum text after the 64-byte header, so `bytes` must hold
    // at least 64 plus that many bytes. The last byte is widened before its shift because 24
    // places would overflow a signed int from 128 up.
    const std::uint32_t datum_length = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | std::uint32_t{bytes[35]} << 24;
    // The sum is taken over a copy whose own checksum field, bytes 52 to 55, is zero; a field
    // cannot be part of the sum it holds.
    Bytes header(bytes.begin(), bytes.begin() + 64);
    std::memset(header.data() + 52, 0, 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, header.data(), 64);
    // Carries the same sum on over the datum text, so the header and the datum are covered by one
    // value.
    crc = crc32(crc, bytes.data() + 64, datum_length);
    put_u32_le(bytes, 52, static_cast<std::uint32_t>(crc));
}

void height_container_seeds() {
    // Makes smooth hills on a slope: waves of at most 30 around 120, plus 0.2 for each column. The
    // corner (0, 0) is exactly 120, since the sine is 0 there.
    const auto grid = [](std::uint32_t w, std::uint32_t h) {
        std::vector<float> v(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                v[std::size_t{y} * w + x] = 120.0f + 30.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + 0.2f * x;
        return v;
    };
    const auto encode = [](const std::vector<float>& v, std::uint32_t w, std::uint32_t h, std::uint16_t tile,
                           bool progressive, const std::string& datum) {
        // Encodes with one thread and an error bound of 0.05; the tile side, the progressive form
        // and the datum are what the seeds vary.
        qv::formats::height_codec::EncodeOptions options;
        options.epsilon = 0.05f;
        options.tile_size = tile;
        options.progressive = progressive;
        options.height_datum = datum;
        return need(qv::formats::height_codec::encode::encode_dem_with_threads(v, w, h, options, 1), "QVXZ");
    };
    // Tiles of 8 over 20 x 12 heights make three across and two down, with the last column 4 wide
    // and the last row 4 high.
    put("height_container", "hills_20x12_progressive.qvxz", encode(grid(20, 12), 20, 12, 8, true, "EGM2008"));
    put("height_container", "hills_16x16_flat.qvxz", encode(grid(16, 16), 16, 16, 16, false, ""));
    std::vector<float> holes = grid(9, 9);
    // Every fifth height is missing, 17 of the 81. As 9 is not a multiple of 5, the holes shift
    // from row to row instead of forming columns.
    for (std::size_t i = 0; i < holes.size(); i += 5) holes[i] = NAN;
    const Bytes with_nodata = encode(holes, 9, 9, 4, true, "");
    put("height_container", "nodata_9x9.qvxz", with_nodata);
    // Derived from the container just made, so the base layer is also seen together with missing
    // heights.
    put("height_container", "base_only_9x9.qvxz", need(qv::formats::height_codec::encode::base_only_stream(with_nodata), "base"));
    // Heights that escape the lattices in every row, the escape rows of the
    // page decoders: whole metres above 512 at epsilon 0.05 (each odd one
    // misses the base lattice by a rounding) and centimetres (those half way
    // between two fine heights). Behind a mode byte, so that the target
    // recomputes the CRCs of whatever the fuzzer makes of them.
    const auto resealed = [](Bytes container) {
        // Puts the mode byte 0 in front. The container then starts at offset 1, which is why these
        // seeds are named .bin.
        container.insert(container.begin(), std::uint8_t{0});
        return container;
    };
    {
        std::vector<float> metres(40 * 40), centimetres(24 * 24);
        std::uint32_t state = 53;
        int walk = 700;
        for (std::size_t i = 0; i < metres.size(); ++i) {
            // A fixed linear congruential sequence, wrapping at 2^32, so each run writes the same
            // heights.
            state = state * 1664525u + 1013904223u;
            // The top three bits give 0 to 7 and so a step of -3 to 4 metres. The clamp holds the
            // walk between 520 and 1000, above the 512 that the escapes need.
            walk = std::clamp(walk + static_cast<int>(state >> 29) - 3, 520, 1000);
            metres[i] = static_cast<float>(walk);
            // Only the first 576 of the 1600 steps feed the smaller grid. It adds -15 to 20
            // centimetres in steps of 5: a walk of 700 with the three bits at 5 gives 70010 / 100,
            // that is 700.10.
            if (i < centimetres.size())
                centimetres[i] = static_cast<float>(walk * 100 + 5 * (static_cast<int>(state >> 26 & 7) - 3)) / 100.0f;
        }
        put("height_container", "escapes_metres_40x40_progressive.bin", resealed(encode(metres, 40, 40, 16, true, "")));
        put("height_container", "escapes_metres_40x40_flat.bin", resealed(encode(metres, 40, 40, 16, false, "")));
        put("height_container", "escapes_centimetres_24x24_progressive.bin",
            resealed(encode(centimetres, 24, 24, 8, true, "EGM96")));
        // One hole inside the first row and one in the last column of row 7, which is also the
        // last row of the first row of tiles.
        centimetres[5] = NAN;
        centimetres[24 * 7 + 23] = NAN;
        put("height_container", "escapes_centimetres_nodata_24x24_flat.bin",
            resealed(encode(centimetres, 24, 24, 8, false, "")));
    }
    // A header claiming 100000 x 100000 heights in 64-sample tiles: its page
    // count and offsets agree with that grid, the file holds none of it.
    {
        // Starts from a real container, so that the header fields not overwritten below keep valid
        // values.
        Bytes huge = encode(grid(4, 4), 4, 4, 64, false, "");
        // Keeps the 64-byte header alone; the pages are cut off.
        huge.resize(64);
        put_u32_le(huge, 12, 100000);
        put_u32_le(huge, 16, 100000);
        // 100000 / 64 is 1562.5, so 1563 tiles a side and 2442969 pages. The offset at byte 44
        // must agree with that: 64 bytes of header and 64 for each page, 156350080.
        const std::uint32_t pages = 1563u * 1563u;
        put_u32_le(huge, 28, pages);
        put_u64_le(huge, 44, 64 + std::uint64_t{64} * pages);
        // Has to come after the last edit, as the checksum covers the fields changed above; a
        // stale one would give the reader another reason to refuse the file.
        reseal_qvxz_header(huge);
        put("height_container", "huge_100000x100000.qvxz", huge);
    }
}

// ---- material page stores

void vt_store_seeds() {
    using namespace qv::terrain::material_vt::testing;
    put("vt_store", "one_page_per_family.qvvt", build_store(one_page_per_family()));
    StoreSpec spec;
    // An 8 x 8 texture whose finest level is two pages across and two down, with one page for the
    // level above it: five pages in all.
    spec.virtual_width = spec.virtual_height = 8;
    spec.family_count = 1;
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x) {
            StorePage page;
            page.x = x;
            page.y = y;
            // Fills the four pages with 0, 1, 2 and 3, so that they can be told apart by content.
            page.fill = static_cast<std::uint8_t>(x + 2 * y);
            spec.pages.push_back(page);
        }
    // The page of mip 1 keeps the default position and fill of StorePage.
    StorePage coarse;
    coarse.mip = 1;
    spec.pages.push_back(coarse);
    put("vt_store", "mips_8x8.qvvt", build_store(spec));
    // Begins with the valid store of the first seed and changes only its claims: the virtual size
    // and the page count, 2^58 - 1. The list of pages stays as short as it was.
    StoreSpec huge = one_page_per_family();
    huge.virtual_width = huge.virtual_height = 100000;
    huge.page_count = (std::uint64_t{1} << 58) - 1;
    put("vt_store", "huge_page_count.qvvt", build_store(huge));
}

// ---- compiled frames, provenance manifests

void compiled_frame_seeds() {
    using qv::terrain::frame_compiler::CompiledFrame;
    const auto compile = [](std::string_view camera, std::string_view scene, std::uint32_t samples) {
        // Compiles the texts with fixed leading numbers, so only the camera, the scene and the
        // sample count vary.
        auto frame = CompiledFrame::compile_texts(3, 42, samples, camera, scene);
        if (!frame) fail("compiled frame: " + frame.error().full_text());
        // The seed is the text the compiled frame writes of itself, not the text given here, so
        // spacing and member order follow the frame's own canonical form.
        return frame->canonical_text();
    };
    put_text("compiled_frame", "minimal.json", compile("{}", "{}", 1));
    put_text("compiled_frame", "full.json", compile(R"({"fov":45.0})", R"({"title":"valley","label_fade_frames":4,
        "labels":[{"layer_id":"peaks","label_id":"k2","visible":true,"appearance_frame":1,"payload":{"h":8611}},
                  {"layer_id":"lakes","label_id":"l1","visible":true}],
        "clipmap":{"ring_count":3,"morph_range":0.25,"terrain_span":1000,"camera_distance":900},
        "virtual_texture":{"virtual_size_px":[1024,1024],"tile_size":256,"max_mip_levels":4,
            "render_size":[512,512],"terrain_span":1000,"camera_mode":"orbit","camera_target":[0,0,0],
            "camera_distance":500,"fov_deg":45,"sources":[{"family_slot":0,"material_index":1}]}})", 16));
}

void provenance_seeds() {
    using namespace qv::repro::provenance;
    // A fixed 32-byte seed; the manifests have to be sealed with the same one on each run.
    const Bytes seed(32, 7);
    // The map and image the target verifies against.
    const SourceMap map{3, 2, {0, 5, 5, 9, 0, 5}};
    // Eight fixed bytes stand for the rendered image; only the first of the two manifests is
    // sealed over them.
    const Bytes image{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<ContributingTile> tiles;
    // Tiles for both nonzero sources of the map, 9 and 5, with source 5 present in two family
    // slots. The list is deliberately short of any sorting: source 9 comes first.
    for (const auto [slot, source] : {std::pair{0u, 9u}, std::pair{0u, 5u}, std::pair{1u, 5u}}) {
        ContributingTile t;
        // Gives each tile a hash of its own by repeating one byte: 0xA9, 0xA5 and 0xA6 for the
        // three.
        t.content_hash.fill(static_cast<std::uint8_t>(0xA0 + source + slot));
        t.family_slot = slot;
        t.source_id = source;
        t.tile_x = slot;
        tiles.push_back(t);
    }
    const auto text = [](qv::Result<std::string> r) {
        if (!r) fail("provenance: " + r.error().full_text());
        return *r;
    };
    // The two manifests differ only in the image argument: with image bytes for the schema 2 seed,
    // without for schema 1.
    put_text("provenance_manifest", "schema2.json", text(seal_provenance(map, tiles, seed, std::span<const std::uint8_t>(image))));
    put_text("provenance_manifest", "schema1.json", text(seal_provenance(map, tiles, seed, std::nullopt)));
}

// ---- glTF and GLB files

std::string base64(const Bytes& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Takes three bytes at a time into a 24-bit group and writes it as four characters. A group
    // short of bytes is filled with zero bits and its missing characters become '=': the single
    // byte "M" gives "TQ==".
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (i + 1 < in.size()) v |= std::uint32_t{in[i + 1]} << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[v & 63] : '=';
    }
    return out;
}

Bytes glb(std::string json, Bytes bin) {
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    // Laid out after the padding above, since a GLB chunk must be a multiple of 4 long: a JSON
    // text of 10 bytes has become 12, with spaces, and the binary part is filled with zeros. The
    // file is a 12-byte header and two chunks, each with 8 bytes of length and type in front.
    Bytes out(12 + 8 + json.size() + 8 + bin.size());
    std::memcpy(out.data(), "glTF", 4);
    put_u32_le(out, 4, 2);
    // The total length counts the header and both chunks, and out already has its final size here.
    put_u32_le(out, 8, static_cast<std::uint32_t>(out.size()));
    put_u32_le(out, 12, static_cast<std::uint32_t>(json.size()));
    // The chunk type is the ASCII text "JSON" read as a little-endian number; the one of the
    // second chunk is "BIN" with a zero byte.
    put_u32_le(out, 16, 0x4E4F534A);
    std::memcpy(out.data() + 20, json.data(), json.size());
    // The second chunk starts after the file header, the first chunk's 8 bytes and its padded
    // text.
    const std::size_t at = 20 + json.size();
    put_u32_le(out, at, static_cast<std::uint32_t>(bin.size()));
    put_u32_le(out, at + 4, 0x004E4942);
    std::memcpy(out.data() + at + 8, bin.data(), bin.size());
    return out;
}

void gltf_seeds() {
    // Three corners, their normals, uvs and tangents, indices 0 1 2, and one
    // sparse substitution (index 2, position (0, 2, 0)).
    const float floats[] = {0, 0, 0, 1, 0, 0, 0, 1, 0,  0, 0, 1, 0, 0, 1, 0, 0, 1,  0, 0, 1, 0, 0, 1,
                            1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, -1,  0, 2, 0};
    // The first three are the triangle's indices; the fourth is the index that the sparse accessor
    // replaces.
    const std::uint16_t shorts[] = {0, 1, 2, 2};
    // 39 floats and 4 shorts, 156 + 8 = 164 bytes. The byte offsets in the document's buffer views
    // count on exactly this layout: the indices at 156, the sparse index at 162.
    Bytes bin(sizeof floats + sizeof shorts);
    std::memcpy(bin.data(), floats, sizeof floats);
    std::memcpy(bin.data() + sizeof floats, shorts, sizeof shorts);
    const auto document = [&](const std::string& buffer) {
        // The same scene for all three seeds; only the buffer entry is passed in. The parent node
        // mirrors x by its scale of -1 and the child adds a move and a quarter turn. The second
        // mesh draws the sparse accessor as triangles (mode 4) and the plain positions as lines
        // (mode 1).
        return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
               R"("nodes":[{"mesh":0,"scale":[-1,2,1],"children":[1]},{"mesh":1,"translation":[1,2,3],"rotation":[0,0,0.70710678,0.70710678]}],)"
               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2,"TANGENT":3},"indices":4,"material":0}]},)"
               R"({"primitives":[{"attributes":{"POSITION":5},"mode":4},{"attributes":{"POSITION":0},"mode":1}]}],)"
               R"("materials":[{"name":"m","pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":)"
               R"({"KHR_texture_transform":{"offset":[0.5,0],"rotation":1,"scale":[2,2],"texCoord":1}}}},)"
               R"("alphaMode":"MASK","alphaCutoff":0.25,"extensions":{"KHR_materials_unlit":{}}},{}],)"
               R"("textures":[{"source":0}],"images":[{"uri":"never-opened.png"}],)"
               R"("buffers":[)" + buffer + R"(],)"
               R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},)"
               R"({"buffer":0,"byteOffset":72,"byteLength":24},{"buffer":0,"byteOffset":96,"byteLength":48},)"
               R"({"buffer":0,"byteOffset":156,"byteLength":6},{"buffer":0,"byteOffset":144,"byteLength":12},)"
               R"({"buffer":0,"byteOffset":162,"byteLength":2}],)"
               R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
               R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},)"
               R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},)"
               R"({"bufferView":3,"componentType":5126,"count":3,"type":"VEC4"},)"
               R"({"bufferView":4,"componentType":5123,"count":3,"type":"SCALAR"},)"
               R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":1,)"
               R"("indices":{"bufferView":6,"componentType":5123},"values":{"bufferView":5}}}]})";
    };
    const std::string length = std::to_string(bin.size());
    put_text("gltf", "two_nodes_data_uri.gltf",
             document(R"({"byteLength":)" + length + R"(,"uri":"data:application/octet-stream;base64,)" + base64(bin) +
                      "\"}"));
    // The buffer entry has no uri here, which in a GLB means the data of the binary chunk.
    put("gltf", "two_nodes.glb", glb(document(R"({"byteLength":)" + length + "}"), bin));
    // Sizes no file holds: the container, its binary chunk and the buffer.
    Bytes huge = glb(document(R"({"byteLength":1099511627776})"), bin);
    // Overwrites the total length in the GLB header; the buffer's claim in the JSON above is 2^40
    // bytes.
    put_u32_le(huge, 8, 0xFFFFFFF0u);
    put("gltf", "huge_claims.glb", huge);
}

// ---- terrain pass blobs

void pass_blob_seeds() {
    using namespace qv::terrain::cache;
    // The payload is as long as the sizes in the header say, 16 x 1 x 1 bytes.
    put("pass_blob", "prepared.blob", encode_blob({BlobKind::Prepared, 16, 1, 1}, Bytes(16, 0xAB)));
    Bytes depth(4 * 4 * 2 * 4, 0);
    // Words 0 to 9 are 1.0 and the other 22 are 0.5, as IEEE bit patterns. That makes two runs,
    // and the change falls in the middle of a row of four.
    for (std::size_t i = 0; i < depth.size(); i += 4) put_u32_le(depth, i, i < 40 ? 0x3F800000u : 0x3F000000u);
    put("pass_blob", "shadow_4x4x2.blob",
        encode_blob({BlobKind::ShadowDepth32, 4, 4, 2}, need(encode_depth_rle(depth), "depth runs")));
    // Four pixels of 4 bytes here and two pixels of 8 bytes in the next seed: both payloads are 16
    // bytes.
    put("pass_blob", "rgba8_2x2.blob", encode_blob({BlobKind::Rgba8, 2, 2, 1}, Bytes(16, 0x7F)));
    put("pass_blob", "rgba16f_2x1.blob", encode_blob({BlobKind::Rgba16Float, 2, 1, 1}, Bytes(16, 0x3C)));
    // A shadow blob claiming 65536 x 65536 x 65536 words in a single run.
    Bytes one_run(8, 0);
    // The claim comes to 2^48 words, against a payload of eight bytes. The run's length is the
    // largest its four bytes can hold.
    put_u32_le(one_run, 0, 0xFFFFFFFFu);
    put("pass_blob", "huge_shadow.blob", encode_blob({BlobKind::ShadowDepth32, 65536, 65536, 65536}, one_run));
}

// ---- render-cache store records

void render_cache_seeds() {
    using namespace qv::repro::render_cache;
    // A real store in the scratch folder, opened only to have it write the metadata files that
    // become the seeds.
    const fs::path root = scratch("store");
    auto store = need(ContentStore::open(root, 1u << 20, true), "store");
    const auto blob = bytes_of("seed content");
    const auto leaf = need(store.put_derivation(leaf_key(blob), blob, "leaf", 1.5, {},
                                                LeafDerivation{PassKey(qv::foundation::crypto::sha256(blob))}),
                           "leaf entry");
    // Fetches the meta.json the store wrote for an entry. The entry must have been put before, or
    // the seed would be an empty text.
    const auto meta_text = [&](const PassKey& key) {
        const Bytes bytes = read_file(store.entry_dir(key) / "meta.json");
        return std::string(bytes.begin(), bytes.end());
    };
    put_text("cache_meta", "leaf_meta.json", meta_text(leaf.key));
    const auto derived = pass_key("terrain.forward", bytes_of("pipeline"), bytes_of("uniforms"),
                                  std::vector<InputKey>{}, bytes_of("caps"), bytes_of("engine"));
    // The key and the material come from the same pass_key call, so the entry is stored with the
    // material its key was derived from.
    const auto pass = need(store.put_measured(derived.key, bytes_of("pass output"), derived.material, 2.0), "pass entry");
    put_text("cache_meta", "pass_meta.json", meta_text(pass.key));

    // The access log: the first byte is where the target cuts it.
    const std::string a = leaf.key.to_hex(), b = pass.key.to_hex();
    // The literal is split after \x05 because a hex escape takes in as many hex digits as follow
    // and would swallow the timestamp. The records vary in their form: a plain one, one with a
    // plus sign and a CRLF ending, and a last one without a newline.
    put_text("access_log", "records.log",
             "\x05" "1700000000000\t" + a + "\n+1700000000001\t" + b + "\r\n17\t" + a);
    // Lines that are nearly records: plain words, text after the key, an empty line. The two long
    // numbers are 2^64 - 1, the largest 64-bit timestamp, and 2^64, which no longer fits.
    put_text("access_log", "skipped_lines.log",
             "\x20" "not a record\n1700000000000\t" + a + " trailing\n\n18446744073709551615\t" + b +
                 "\n18446744073709551616\t" + a + "\n");
}

// Request lines: both forms, the envelope's faults, members and escapes.
void ipc_request_seeds() {
    put_text("ipc_request", "get_stats_object.txt", R"({"cmd":"get_stats"})");
    put_text("ipc_request", "get_stats_array.txt", R"(["get_stats"])");
    put_text("ipc_request", "extra_members.txt", R"({"x":1,"cmd":"get_stats","extra":[1,{"a":null}]})");
    put_text("ipc_request", "missing_cmd.txt", R"({})");
    put_text("ipc_request", "duplicate_cmd.txt", R"({"cmd":"close","cmd":"close"})");
    // Differs from the valid name only in its capital letters.
    put_text("ipc_request", "unknown_variant.txt", R"({"cmd":"Get_Stats"})");
    put_text("ipc_request", "bare_string.txt", R"("get_stats")");
    put_text("ipc_request", "remove_vector_overlay.txt", R"(["remove_vector_overlay",1])");
    put_text("ipc_request", "remove_vector_overlay_bad_id.txt", R"({"cmd":"remove_vector_overlay","id":1.5})");
    put_text("ipc_request", "load_overlay.txt", R"({"cmd":"load_overlay","name":"a","path":"b.png","extent":[0,0,1,1],"opacity":0.5,"z_order":-2})");
    // A complete request with a second one on the same line.
    put_text("ipc_request", "trailing.txt", R"({"cmd":"get_stats"} {"cmd":"close"})");
    // In a raw string the backslashes reach the file, so the decoder sees the escapes themselves:
    // a surrogate pair, which is one character (U+1F600), a newline and an accented letter.
    put_text("ipc_request", "escapes.txt", R"({"cmd":"get_stats","s":"\ud83d\ude00\n\u00e9"})");
    // The 200 brackets are never closed. The text is nested deeply and broken as well, unlike the
    // GeoJSON seed of the same name, which closes them.
    put_text("ipc_request", "deep_nesting.txt", R"({"cmd":"get_stats","x":)" + std::string(200, '[') + "}");
    put_text("ipc_request", "cam_lookat_array.txt", R"(["cam_lookat",[0,5,10],[0,0,0]])");
    put_text("ipc_request", "set_observation.txt", R"({"cmd":"set_observation","year":2024,"month":6,"day":21,"hour":12,"minute":0,"second":0,"latitude_deg":46.5,"longitude_deg":7.5})");
    // A month of 300 is past the calendar and also past what one byte can hold.
    put_text("ipc_request", "set_observation_bad_month.txt", R"(["set_observation",2024,300,21,12,0,0,46.5,7.5])");
    put_text("ipc_request", "snapshot_array.txt", R"(["snapshot","out.png",1920,1080])");
    put_text("ipc_request", "set_terrain_pbr.txt", R"({"cmd":"set_terrain_pbr","hdr_rotate":90,"msaa":4,"height_ao":{},"sky":{"enabled":true},"volumetrics":{"density_volumes":[{},{"preset":"x","resolution":[8,8,8]}]},"tonemap":{"operator":"aces"}})");
    // Gives the same setting under two spellings in one request, hdr_rotate and hdr_rotate_deg.
    put_text("ipc_request", "set_terrain_pbr_duplicate.txt", R"({"cmd":"set_terrain_pbr","hdr_rotate":90,"hdr_rotate_deg":90})");
    // Each vertex is a row of eight numbers; the array form below ends its row in -0.0.
    put_text("ipc_request", "add_vector_overlay.txt", R"({"cmd":"add_vector_overlay","id":3,"name":"roads","vertices":[[1,2,3,0,0.5,1,1,7],[4,5,6,1,1,1,1,0]],"indices":[0,1],"primitive":"lines","drape":true})");
    put_text("ipc_request", "add_vector_overlay_array.txt", R"(["add_vector_overlay",null,"roads",[[1,2,3,0,0.5,1,1,-0.0]],[0]])");
    put_text("ipc_request", "load_point_cloud.txt", R"(["load_point_cloud","a.laz",2,1000,"rgb"])");
    put_text("ipc_request", "add_label.txt", R"({"cmd":"add_label","id":7,"text":"Peak","world_pos":[1,2,3],"color":[1,0,0,1],"offset":[0,4]})");
    put_text("ipc_request", "add_curved_label_null_center.txt", R"({"cmd":"add_curved_label","text":"a","polyline":[[0,0,0],[1,1,1]],"center_on_path":null})");
    put_text("ipc_request", "add_callout_array.txt", R"(["add_callout",null,"Here",[1,2,3],[4,5]])");
    // The seed is 2^64 - 1, which a double cannot hold exactly, so a decoder that reads numbers as
    // doubles would change it.
    put_text("ipc_request", "set_declutter_algorithm.txt", R"({"cmd":"set_declutter_algorithm","algorithm":"annealing","seed":18446744073709551615,"max_iterations":100})");
    put_text("ipc_request", "pick_at.txt", R"(["pick_at",10,20,true,false])");
    put_text("ipc_request", "set_scene_review_state.txt", R"({"cmd":"set_scene_review_state","state":{"base_state":{"labels":[{"text":"x"}],"scatter_batches":[{}]},"review_layers":[{"id":"roads","vector_overlays":[{"name":"r","vertices":[[0,0,0,1,1,1,1,0]],"indices":[0]}]}],"variants":[{"id":"dusk","active_layer_ids":["roads"]}],"active_variant_id":"dusk"}})");
}

// ---- Wavefront OBJ and MTL

void obj_seeds() {
    // A face of four corners, which has to be split to give triangles.
    put_text("obj", "quad_fan.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    put_text("obj", "corners_and_groups.obj",
             "# every corner form\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
             "usemtl red\ng walls\no box\nf 1 2 3\nf 1/1 2/2 3/1\nf 2//1 4//1 3//1\ng\no\nf -4/-2/-1 -3/-1/-1 -2/-2/-1\n");
    // Names a library in the parent folder, a device file that never ends, and the file's own
    // name.
    put_text("obj", "mtllib_outside.obj", "mtllib ../x.mtl\nmtllib /dev/zero\nmtllib self.mtl\nv 0 0 0\n");
    // Numbers at the edge of the syntax and the range: 1e40 is too large for a float and -1e-50
    // too small, "1e" lacks its exponent digits, and the face line ends in CRLF.
    put_text("obj", "numbers.obj", "v 1e40 -1e-50 nan\nv inf -Infinity 1.\nv .5 +2 1e\nf 1 2 3\r\n");
    // The lowest 32-bit integer, whose negation does not fit in 32 bits; negative OBJ indices
    // count back from the last vertex.
    put_text("obj", "bad_index.obj", "v 0 0 0\nf 1 2 -2147483648\n");
    // A colour before the first newmtl, colours with too few numbers, a material without a name
    // and the name red used twice.
    put_text("obj", "library.mtl",
             "Kd 1 1 1\nnewmtl red\nKd 1\nKa 0.1 0.2 0.3\nKs\nmap_Kd -s red.png\nnewmtl\nnewmtl red\n");
    qv::mesh::TriangleMesh mesh;
    // Values that test how numbers are written: a negative zero, a very large and a very small
    // coordinate.
    mesh.positions = {{0, 0, 0}, {1, 0.5f, -0.0f}, {0, 1, 1e20f}, {1e-7f, 1, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    const auto written = scratch("written.obj");
    // Puts triangle 1 in the material, both triangles in the group and triangle 0 in the object.
    // The export writes the .mtl beside the .obj, and the last line of this function picks that
    // file up.
    need(qv::mesh::files::export_obj_with_metadata(written.string(), mesh, {{.name = "red"}}, {{"red", {1}}},
                                                  {{"g", {0, 1}}}, {{"o", {0}}}),
         "write the OBJ seed");
    put("obj", "written.obj", read_file(written));
    put("obj", "written.mtl", read_file(scratch("written.mtl")));
}

}  // namespace

// ---- GeoJSON vector sources

void geojson_read_seeds() {
    // As ogr2ogr writes a CSV of two roads (GDAL 3.6): named layer, the OGC
    // CRS84 name, floats for integers.
    put_text("geojson_read", "gdal_roads.geojson", R"({
"type": "FeatureCollection",
"name": "roads",
"crs": { "type": "name", "properties": { "name": "urn:ogc:def:crs:OGC:1.3:CRS84" } },
"features": [
{ "type": "Feature", "properties": { "name": "a", "lanes": 2.0 }, "geometry": { "type": "Point", "coordinates": [ 1.0, 2.0 ] } },
{ "type": "Feature", "properties": { "name": "b", "lanes": 2.5 }, "geometry": { "type": "LineString", "coordinates": [ [ 0.0, 0.0 ], [ 3.0, 4.0 ] ] } }
]
}
)");
    // Unusual but well-formed: a MultiPolygon with a null property, a nested empty collection next
    // to a coordinate of 1e308, close to the limit of a double, and a feature whose properties are
    // an array and whose geometry is null.
    put_text("geojson_read", "mixed.geojson",
             R"({"type":"FeatureCollection","name":"x","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::3857"}},)"
             R"("features":[{"type":"Feature","id":1,"properties":{"name":"p","id":null},"geometry":{"type":"MultiPolygon",)"
             R"("coordinates":[[[[0,0],[4,0],[4,4],[0,0]]]]}},{"type":"Feature","geometry":{"type":"GeometryCollection",)"
             R"("geometries":[{"type":"Point","coordinates":[1e308,-5,7]},{"type":"GeometryCollection","geometries":[]}]}},)"
             R"({"type":"Feature","properties":[1],"geometry":null}]})");
    put_text("geojson_read", "bare_point.geojson", R"({"type": "Point", "coordinates": [1, 2]})");
    put_text("geojson_read", "feature_web_id.geojson",
             R"({"type":"Feature","crs":{"properties":{"name":"http://www.opengis.net/def/crs/EPSG/0/4326"}},"bbox":[0,0,1,1]})");
    // Both the type and a property occur twice, the property once as an integer and once as a
    // fraction.
    put_text("geojson_read", "repeated_names.geojson", R"({"type":"Point","type":"Feature","properties":{"a":1,"a":2.5}})");
    put_text("geojson_read", "deep_nesting.geojson",
             "{\"type\":\"Point\",\"coordinates\":" + std::string(200, '[') + std::string(200, ']') + "}");
}

// ---- Overpass JSON payloads

void osm_features_seeds() {
    // An answer of the map-feature query: a closed building way, an open
    // road, a tagged node, an untagged corner, a relation.
    put_text("osm_features", "answer.json",
             R"({"version":0.6,"elements":[)"
             R"({"type":"node","id":1,"lat":52.5,"lon":13.4},{"type":"node","id":2,"lat":52.5,"lon":13.5},)"
             R"({"type":"node","id":3,"lat":52.6,"lon":13.5,"tags":{"building":"yes"}},)"
             R"({"type":"way","id":10,"nodes":[1,2,3,1],"tags":{"building":"yes","name":"a"}},)"
             R"({"type":"way","id":11,"nodes":[1,3],"tags":{"highway":"primary"}},)"
             R"({"type":"relation","id":20,"members":[],"tags":{"type":"multipolygon"}}]})");
    // Ways the parser passes over or counts: missing nodes, bad references.
    put_text("osm_features", "incomplete.json",
             R"({"elements":[{"type":"node","id":-9223372036854775808,"lat":0,"lon":0},)"
             R"({"type":"way","nodes":[1],"tags":{"building":"no"}},{"type":"way","nodes":[1,2.5,3],"tags":{"a":1}},)"
             R"({"type":"way","tags":{}},{"type":"area"},7,{"type":3},)"
             R"({"type":"way","nodes":[-9223372036854775808,-9223372036854775808],"tags":{"building":true}}]})");
    // Refused as a whole: a node without a valid id, a wanted way without nodes.
    put_text("osm_features", "bad_node.json", R"({"elements":[{"type":"node","id":1.5,"lat":1,"lon":2}]})");
    put_text("osm_features", "way_without_nodes.json", R"({"elements":[{"type":"way","tags":{"building":"yes"}}]})");
    // The tag's value is 400 arrays deep and properly closed, so the depth alone is what is out of
    // the ordinary.
    put_text("osm_features", "deep_tags.json",
             "{\"elements\":[{\"type\":\"node\",\"id\":1,\"lat\":1,\"lon\":2,\"tags\":{\"a\":" +
                 std::string(400, '[') + std::string(400, ']') + "}}]}");
}

// ---- CityJSON city models

void cityjson_seeds() {
    // A Solid house of two levels of detail with heights, tags and a web CRS
    // name; a roof with a hole; a MultiSurface wall in a transformed frame.
    put_text("cityjson", "house_solid.city.json", R"({"type":"CityJSON","version":"2.0",)"
             R"("metadata":{"referenceSystem":"https://www.opengis.net/def/crs/EPSG/0/7415","geographicalExtent":[0,0,0,10,10,8]},)"
             R"("vertices":[[0,0,0],[10,0,0],[10,10,0],[0,10,0],[0,0,8],[10,0,8],[10,10,8],[0,10,8]],)"
             R"("CityObjects":{"h1":{"type":"Building","attributes":{"measuredHeight":8,"h_maaiveld":0,"building":"house",)"
             R"("building:colour":"#a0522d"},"geometry":[{"type":"Solid","lod":"1.2","boundaries":[[[[0,3,2,1]],[[4,5,6,7]]]]},)"
             R"({"type":"Solid","lod":2,"boundaries":[[[[0,3,2,1]],[[4,5,6,7]],[[0,1,5,4]],[[1,2,6,5]],[[2,3,7,6]],[[3,0,4,7]]]]}]}}})");
    // The stored integers are scaled and then moved: 10000 * 0.001 + 155000 is 155010, and the
    // roof lies at height 5. The outer ring repeats its first vertex while the ring of the hole
    // does not, so both ways of closing a ring occur.
    put_text("cityjson", "roof_hole.city.json", R"({"type":"CityJSON","version":"1.1",)"
             R"("metadata":{"referenceSystem":"urn:ogc:def:crs:EPSG::28992"},)"
             R"("transform":{"scale":[0.001,0.001,0.001],"translate":[155000,463000,0]},)"
             R"("vertices":[[0,0,5000],[10000,0,5000],[10000,10000,5000],[0,10000,5000],)"
             R"([3000,3000,5000],[6000,3000,5000],[6000,6000,5000],[3000,6000,5000]],)"
             R"("CityObjects":{"b":{"type":"BuildingPart","geometry":[{"type":"MultiSurface","lod":"2.2",)"
             R"("boundaries":[[[0,1,2,3,0],[4,5,6,7]]]}]},"x":{"type":"Bridge"}}})");
    // The wall stands in the plane x = 2, and its corners are listed so that two edges cross.
    // Beside it are a ring of two vertices and a surface with no ring; the height is a text, not a
    // number.
    put_text("cityjson", "crossing_wall.city.json", R"({"type":"CityJSON","vertices":[[2,0,0],[2,4,3],[2,4,0],[2,0,3],[0,0,0]],)"
             R"("CityObjects":{"w":{"type":"Building","attributes":{"roof:shape":" Gabled ","height":"12"},)"
             R"("geometry":[{"type":"CompositeSurface","boundaries":[[[0,1,2,3]],[[0,4]],[]]}]}}})");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // An array and not a pointer to a literal, because mkdtemp writes the name it has chosen over
    // the six X's.
    char scratch_template[] = "/tmp/quarvex-fuzz-seeds-XXXXXX";
    if (!::mkdtemp(scratch_template)) fail("no scratch folder");
    g_scratch = scratch_template;
    // Each function writes to target folders of its own and makes its scratch files itself, so the
    // order of these calls does not matter.
    hdr_seeds();
    exr_seeds();
    png_seeds();
    jpeg_seeds();
    cog_seeds();
    height_container_seeds();
    vt_store_seeds();
    compiled_frame_seeds();
    provenance_seeds();
    gltf_seeds();
    pass_blob_seeds();
    render_cache_seeds();
    ipc_request_seeds();
    geojson_read_seeds();
    obj_seeds();
    osm_features_seeds();
    cityjson_seeds();
    // Comes after the last seed function, as several of them read their files back from this
    // folder.
    fs::remove_all(g_scratch);
    return 0;
}
