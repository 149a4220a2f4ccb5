/*
 * Writes small generated images with the PNG writer and judges the files by means independent of
 * it. The file's bytes are split into chunks, the IDAT data is joined and inflated with zlib to
 * expose each row's filter byte, and libpng decodes the file again to compare pixels. A second
 * implementation of the filter rules checks the adaptive choice. The remaining tests compare
 * direct writing with encoding ahead, and pin down error messages, causes and what is left on disk
 * after a refusal or failure.
 */
#include "formats/files/png_writer.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace qv::formats::files {
namespace {

using test_support::FileSizeLimit;
using test_support::noise_bytes;
using test_support::read_file;
using test_support::write_file;

// Holds only the type letters and the payload; length and CRC are checked while parsing and then
// dropped.
struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// PNG stores integers with the highest byte first: 0, 0, 1, 44 gives 256 + 44 = 300. The bytes are
// widened before shifting because a byte of 128 or more, promoted to int, would not fit after a
// shift by 24. The caller must provide four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Splits a PNG file into its chunks, checking the signature and every CRC.
std::vector<Chunk> parse_chunks(const std::vector<std::uint8_t>& file) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: 4 for the length, 4 for the type and 4 for the CRC.
    // An empty chunk such as IEND is therefore exactly 12 bytes long.
    while (at + 12 <= file.size()) {
        const std::uint32_t len = be32(&file[at]);
        // A length that runs past the end stops the loop, which leaves the position short of the
        // file size and fails the last check.
        if (at + 12 + len > file.size()) break;
        Chunk c{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                std::vector<std::uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + len)};
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4 and the count 4 + len.
        const uLong crc = crc32(0L, &file[at + 4], 4 + len);
        EXPECT_EQ(be32(&file[at + 8 + len]), crc) << "bad CRC on " << c.type;
        chunks.push_back(std::move(c));
        // With the 13 data bytes of IHDR, the position moves from 8 to 8 + 12 + 13 = 33.
        at += 12 + len;
    }
    EXPECT_EQ(at, file.size()) << "trailing bytes after the last chunk";
    return chunks;
}

// The IDAT chunks carry consecutive pieces of a single zlib stream, cut at arbitrary places. They
// must be joined in file order before inflating, as a piece alone is not a complete stream.
std::vector<std::uint8_t> idat_stream(const std::vector<Chunk>& chunks) {
    std::vector<std::uint8_t> z;
    for (const auto& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return z;
}

// The filtered scanlines, each a filter-type byte and its row.
std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& z, std::size_t expected) {
    std::vector<std::uint8_t> out(expected);
    // Goes in as the capacity of the buffer and comes back as the number of bytes produced. Too
    // much data makes uncompress fail, too little shows in the length comparison.
    uLongf len = expected;
    EXPECT_EQ(uncompress(out.data(), &len, z.data(), z.size()), Z_OK);
    EXPECT_EQ(len, expected);
    return out;
}

// Decodes with libpng into 8-bit RGBA.
std::vector<std::uint8_t> decode_png(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
    // libpng's simplified interface needs a zeroed structure with the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    // The format must be set between the two read calls: the buffer size below is computed from
    // it, and the final read converts the pixels to it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the same layout the writer takes. On failure
    // width and height keep the caller's values.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

std::vector<std::uint8_t> image_bytes(std::uint32_t w, std::uint32_t h) {
    // Smooth areas, edges and noise, so that the filters differ.
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    const auto noise = noise_bytes(px.size(), 7);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[(std::size_t{y} * w + x) * 4];
            // The product wraps at 256, which makes the edges: x = 28 gives 252, x = 29 gives 261
            // - 256 = 5.
            p[0] = static_cast<std::uint8_t>(x * 9);
            p[1] = static_cast<std::uint8_t>(y * 13);
            // The left half is flat and the right half noise. At width 17 the columns 0 to 7 are
            // flat; at width 1 the half is 0, so the only column is noise.
            p[2] = x < w / 2 ? 200 : noise[(std::size_t{y} * w + x) * 4];
            p[3] = static_cast<std::uint8_t>(255 - x - y);
        }
    }
    return px;
}

// --- filters as the PNG format defines them, to judge the adaptive choice
int paeth(int a, int b, int c) {
    // The estimate is left + above - upper left, and the neighbour nearest to it wins. For a = 50,
    // b = 60, c = 40 the estimate is 70 with distances 20, 10 and 30, so b is returned. Ties must
    // go to a, then b, then c, because decoders use the same order.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Sums the sizes of the filtered bytes of one row, the usual measure for choosing a filter. The
// type must be 1 to 4, as every value other than 1, 2 and 3 is treated as Paeth. For the first row
// the caller passes a row of zeros as prev.
std::uint64_t filter_cost(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t len) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < len; ++i) {
        // The left neighbour is the same channel of the previous pixel, 4 bytes back. The first
        // pixel has none and uses zeros.
        const int a = i >= 4 ? cur[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
        // The average is taken in int, so the sum cannot wrap: 200 and 100 give 150, where an
        // 8-bit sum would give 22.
        const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth(a, b, c);
        // Filtered bytes are differences modulo 256, counted by their distance from zero. A byte
        // of 3 predicted as 5 gives -2, stored as 254, which costs 256 - 254 = 2.
        const unsigned v = static_cast<std::uint8_t>(cur[i] - pred);
        sum += v < 128 ? v : 256 - v;
    }
    return sum;
}

class PngWriterTest : public test_support::TempDirTest {};

TEST_F(PngWriterTest, OnePixelRoundTripsWithEitherSetting) {
    const std::vector<std::uint8_t> px = {10, 20, 30, 40};
    // The settings are, in order, the fast flag, the filter and, where given, the opaque flag.
    for (const PngWriteSettings settings : {PngWriteSettings{true, PngFilter::None},
                                            PngWriteSettings{false, PngFilter::Adaptive}}) {
        const auto file = path("one.png");
        ASSERT_TRUE(write_png_rgba8_with_settings(file, px, 1, 1, settings).ok());
        const auto chunks = parse_chunks(read_file(file));
        ASSERT_FALSE(chunks.empty());
        ASSERT_EQ(chunks[0].type, "IHDR");
        const std::vector<std::uint8_t> ihdr = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
        EXPECT_EQ(chunks[0].data, ihdr);  // 1x1, depth 8, colour type 6, no interlace
        std::uint32_t w = 0, h = 0;
        EXPECT_EQ(decode_png(file, w, h), px);
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 1u);
    }
}

// An opaque write is the file of the same image with every alpha 255,
// through every filter rule (the filters see the opaque rows), and leaves
// the caller's buffer as it was.
TEST_F(PngWriterTest, AnOpaqueWriteIsTheFileOfTheImageWithFullAlpha) {
    const std::uint32_t w = 37, h = 9;
    const auto px = noise_bytes(std::size_t{w} * h * 4, 5);
    std::vector<std::uint8_t> full = px;
    // Alpha is the fourth byte of each pixel, so the walk starts at index 3.
    for (std::size_t i = 3; i < full.size(); i += 4) full[i] = 255;
    for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Paeth, PngFilter::Adaptive}) {
        SCOPED_TRACE(static_cast<int>(filter));
        const auto opaque = path("opaque.png"), expected = path("expected.png");
        // The same noisy pixels with the opaque flag set; the control below has the alpha already
        // filled in and the flag off.
        ASSERT_TRUE(write_png_rgba8_with_settings(opaque, px, w, h, {true, filter, true}).ok());
        ASSERT_TRUE(write_png_rgba8_with_settings(expected, full, w, h, {true, filter, false}).ok());
        EXPECT_EQ(read_file(opaque), read_file(expected));
        std::uint32_t dw = 0, dh = 0;
        EXPECT_EQ(decode_png(opaque, dw, dh), full);
    }
    // The noise is generated again from the same arguments, which gives the original bytes to
    // compare with.
    EXPECT_EQ(px, noise_bytes(std::size_t{w} * h * 4, 5));
}

TEST_F(PngWriterTest, OnlyImageChunksAreWritten) {
    // Large and noisy enough for the data to span several IDAT chunks.
    const std::uint32_t w = 300, h = 200;
    // 300 x 200 pixels are 240000 bytes, and noise hardly compresses.
    const auto px = noise_bytes(std::size_t{w} * h * 4, 3);
    const auto file = path("noise.png");
    ASSERT_TRUE(write_png_rgba8_with_settings(file, px, w, h, {false, PngFilter::Adaptive}).ok());
    const auto chunks = parse_chunks(read_file(file));
    // IHDR, at least two IDAT chunks and IEND. This also makes sure that front, back and the loop
    // between them have something to check.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
    std::uint32_t dw = 0, dh = 0;
    EXPECT_EQ(decode_png(file, dw, dh), px);
}

TEST_F(PngWriterTest, FixedFilterIsAppliedToEveryRow) {
    const std::uint32_t w = 17, h = 9;
    const auto px = image_bytes(w, h);
    for (const PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        // The speed setting may change the compression but not the filter, so both values must
        // give the same filter bytes.
        for (const bool fast : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "filter " << int(filter) << " fast " << fast);
            const auto file = path("fixed.png");
            ASSERT_TRUE(write_png_rgba8_with_settings(file, px, w, h, {fast, filter}).ok());
            // Each row is one filter byte plus its pixels: at width 17 that is 1 + 68 = 69 bytes,
            // 621 for all 9 rows.
            const auto raw = inflate_all(idat_stream(parse_chunks(read_file(file))), h * (1 + w * 4));
            // The enumerators are compared as numbers, so their values must stay equal to the
            // filter type bytes of the PNG format.
            for (std::uint32_t y = 0; y < h; ++y) EXPECT_EQ(raw[y * (1 + w * 4)], static_cast<std::uint8_t>(filter));
            std::uint32_t dw = 0, dh = 0;
            EXPECT_EQ(decode_png(file, dw, dh), px);
        }
    }
}

// Rows of one pixel have no left neighbour at all, rows of two only one:
// every filter still predicts from zeros there.
TEST_F(PngWriterTest, NarrowImagesRoundTripWithEveryFilter) {
    for (const std::uint32_t w : {1u, 2u}) {
        // Several rows are needed so that the filters that look upwards also meet a row above that
        // is not zero.
        const std::uint32_t h = 6;
        const auto px = image_bytes(w, h);
        for (const PngFilter filter :
             {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth, PngFilter::Adaptive}) {
            SCOPED_TRACE(::testing::Message() << "width " << w << " filter " << int(filter));
            const auto file = path("narrow.png");
            ASSERT_TRUE(write_png_rgba8_with_settings(file, px, w, h, {true, filter}).ok());
            std::uint32_t dw = 0, dh = 0;
            EXPECT_EQ(decode_png(file, dw, dh), px);
            EXPECT_EQ(dw, w);
            EXPECT_EQ(dh, h);
        }
    }
}

TEST_F(PngWriterTest, AdaptiveFilterPicksACheapestOfTheFourPerRow) {
    const std::uint32_t w = 40, h = 12;
    auto px = image_bytes(w, h);
    const std::size_t stride = std::size_t{w} * 4;
    // Row 3 repeats row 2, so Up filters it to zeros and nothing else can.
    std::copy_n(&px[2 * stride], stride, &px[3 * stride]);
    const auto file = path("adaptive.png");
    ASSERT_TRUE(write_png_rgba8_with_settings(file, px, w, h, {false, PngFilter::Adaptive}).ok());
    const auto raw = inflate_all(idat_stream(parse_chunks(read_file(file))), h * (1 + stride));

    // Stands in for the row above the first one.
    const std::vector<std::uint8_t> zeros(stride, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t chosen = raw[y * (1 + stride)];
        // These checks end the test early because the cost function gives a meaningful result only
        // for types 1 to 4.
        ASSERT_GE(chosen, 1) << "row " << y << " must not be left unfiltered";
        ASSERT_LE(chosen, 4) << "row " << y;
        const std::uint8_t* cur = &px[y * stride];
        // Prediction uses the original bytes of the row above, not its filtered ones, so both
        // pointers go into the source image.
        const std::uint8_t* prev = y == 0 ? zeros.data() : cur - stride;
        std::uint64_t best = UINT64_MAX;
        for (int t = 1; t <= 4; ++t) best = std::min(best, filter_cost(t, cur, prev, stride));
        // Costs are compared instead of types, so when two filters are equally cheap either choice
        // passes.
        EXPECT_EQ(filter_cost(chosen, cur, prev, stride), best) << "row " << y;
    }
    // Only Up reaches cost 0 on the repeated row, so here the type itself is certain.
    EXPECT_EQ(raw[3 * (1 + stride)], 2);  // Up
    std::uint32_t dw = 0, dh = 0;
    EXPECT_EQ(decode_png(file, dw, dh), px);
}

TEST_F(PngWriterTest, ZlibStreamDeclaresTheCompressionLevel) {
    // FLEVEL of the zlib header: 0 for the fastest algorithm, 2 for level 6.
    const auto px = image_bytes(8, 8);
    const struct {
        bool fast;
        // The level sits in the top two bits and the low bits make the header a multiple of 31:
        // 0x7801 is 31 x 991 and 0x789C is 31 x 996. Changing the level therefore changes the
        // whole byte.
        std::uint8_t flg;
    } cases[] = {{true, 0x01}, {false, 0x9C}};
    for (const auto& c : cases) {
        const auto file = path("level.png");
        ASSERT_TRUE(write_png_rgba8_with_settings(file, px, 8, 8, {c.fast, PngFilter::None}).ok());
        const auto z = idat_stream(parse_chunks(read_file(file)));
        ASSERT_GE(z.size(), 2u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], c.flg) << "fast " << c.fast;
    }
}

// The output may depend only on pixels, size and settings. Anything that varies between runs, such
// as a timestamp, would break this.
TEST_F(PngWriterTest, EqualInputGivesIdenticalFiles) {
    const auto px = image_bytes(33, 21);
    for (const PngWriteSettings settings : {PngWriteSettings{true, PngFilter::None},
                                            PngWriteSettings{false, PngFilter::Adaptive}}) {
        ASSERT_TRUE(write_png_rgba8_with_settings(path("a.png"), px, 33, 21, settings).ok());
        ASSERT_TRUE(write_png_rgba8_with_settings(path("b.png"), px, 33, 21, settings).ok());
        EXPECT_EQ(read_file(path("a.png")), read_file(path("b.png")));
    }
}

TEST_F(PngWriterTest, AnImageEncodedAheadIsWrittenAsTheSameFile) {
    const auto px = image_bytes(33, 21);
    for (const PngWriteSettings settings :
         {PngWriteSettings{true, PngFilter::None, true}, PngWriteSettings{false, PngFilter::Adaptive, false},
          PngWriteSettings{true, PngFilter::Paeth, true}}) {
        ASSERT_TRUE(write_png_rgba8_with_settings(path("direct.png"), px, 33, 21, settings).ok());
        // Encoding alone needs no path; the result carries size, settings and data, from which the
        // file can be written later.
        const auto encoded = encode_png_rgba8(px, 33, 21, settings);
        ASSERT_TRUE(encoded.ok()) << encoded.error().full_text();
        EXPECT_EQ(encoded->width, 33u);
        EXPECT_EQ(encoded->height, 21u);
        // The settings travel with the encoded image, so a holder can tell how it was made.
        EXPECT_TRUE(encoded->settings == settings);
        ASSERT_TRUE(write_encoded_png(path("ahead.png"), *encoded).ok());
        EXPECT_EQ(read_file(path("ahead.png")), read_file(path("direct.png")));
        // The same bytes in memory.
        EXPECT_EQ(encoded_png_file_bytes(*encoded), read_file(path("direct.png")));
    }
}

TEST_F(PngWriterTest, EncodingAheadRefusesWhatTheWriterRefuses) {
    const struct {
        std::uint32_t width, height;
        std::size_t bytes;
        const char* text;
    } cases[] = {
        {3, 2, 25, "PNG writer requires tight RGBA8 buffer: expected 24 bytes, got 25"},
        {0, 5, 0, "failed to encode RGBA8 PNG: invalid image dimensions 0x5: width and height must be between 1 and "
                  "2147483647"},
    };
    for (const auto& c : cases) {
        const auto encoded = encode_png_rgba8(std::vector<std::uint8_t>(c.bytes), c.width, c.height, {});
        ASSERT_FALSE(encoded.ok());
        EXPECT_EQ(encoded.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(encoded.error().full_text(), c.text);
    }
    // The encoded image is empty, yet the error is about the path: the file is created before the
    // data matters.
    const auto missing = write_encoded_png(path("no/such/dir/x.png"), EncodedPng{1, 1, {}, {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "failed to create output PNG at " + path("no/such/dir/x.png"));
}

TEST_F(PngWriterTest, ReplacesALargerFileEntirely) {
    const auto file = path("old.png");
    // The old content is far longer than the new file, so bytes left behind it would show both in
    // the size and as trailing data in the chunk parser.
    write_file(file, std::vector<std::uint8_t>(100000, 0xAB));
    const std::vector<std::uint8_t> px = {1, 2, 3, 4};
    ASSERT_TRUE(write_png_rgba8_with_settings(file, px, 1, 1, {true, PngFilter::None}).ok());
    const auto bytes = read_file(file);
    EXPECT_LT(bytes.size(), 200u);
    EXPECT_EQ(parse_chunks(bytes).back().type, "IEND");
}

TEST_F(PngWriterTest, NewFileGetsPermissionsFromTheCreationMask) {
    // The creation mask belongs to the whole process. It is put back before any assertion, because
    // a failing ASSERT returns at once and would leave it changed for later tests.
    const mode_t old = ::umask(027);
    const auto result = write_png_rgba8_with_settings(path("mode.png"), std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1, {});
    ::umask(old);
    ASSERT_TRUE(result.ok());
    struct stat st {};
    ASSERT_EQ(::stat(path("mode.png").c_str(), &st), 0);
    // The mask 027 takes write from the group and everything from others: 0666 becomes 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PngWriterTest, RefusesBadSizesBeforeCreatingTheFile) {
    const struct {
        std::uint32_t width, height;
        std::size_t bytes;
        const char* message;
    } cases[] = {
        {1, 1, 3, "PNG writer requires tight RGBA8 buffer: expected 4 bytes, got 3"},
        {3, 2, 25, "PNG writer requires tight RGBA8 buffer: expected 24 bytes, got 25"},
        // 2^31 x 2^31 = 2^62 pixels, one more than the limit
        {0x80000000u, 0x80000000u, 0, "image dimensions overflow when computing buffer size"},
    };
    for (const auto& c : cases) {
        const auto file = path("refused.png");
        const auto result = write_png_rgba8_with_settings(file, std::vector<std::uint8_t>(c.bytes), c.width, c.height, {});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(result.error().message(), c.message);
        // These refusals are the writer's own and wrap no other error, unlike those of the
        // encoder.
        EXPECT_EQ(result.error().cause(), nullptr);
        // The checks on the buffer must come before the file is opened, or a refused call would
        // create or empty the target.
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(PngWriterTest, ZeroSizedImageIsRefusedByTheEncoder) {
    for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
        // A zero side makes the expected length 0, so the empty buffer is accepted and the refusal
        // comes one step later, wrapped in the encoder's message.
        const auto result = write_png_rgba8_with_settings(path("empty.png"), {}, w, h, {});
        ASSERT_FALSE(result.ok());
        // A size PNG cannot store stays a refused value behind the encoder's
        // message.
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(result.error().message(), "failed to encode RGBA8 PNG");
        ASSERT_NE(result.error().cause(), nullptr);
        // There is exactly one level below the outer message.
        EXPECT_EQ(result.error().cause()->cause(), nullptr);
        EXPECT_EQ(result.error().full_text(), "failed to encode RGBA8 PNG: invalid image dimensions " +
                                                  std::to_string(w) + "x" + std::to_string(h) +
                                                  ": width and height must be between 1 and 2147483647");
    }
}

TEST_F(PngWriterTest, MissingDirectoryReportsTheOperatingSystemError) {
    const auto file = path("no/such/dir/x.png");
    const auto result = write_png_rgba8_with_settings(file, std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "failed to create output PNG at " + file);
    // The full text joins the messages from the outermost to the cause with a colon, while
    // message() gives the outermost alone.
    EXPECT_EQ(result.error().full_text(),
              "failed to create output PNG at " + file + ": No such file or directory (os error 2)");
    // The system's error itself is kept below the writer's message.
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    // Stops the test here if there is no cause, since the next line reads through the pointer.
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_EQ(result.error().cause()->os_code(), ENOENT);
}

TEST_F(PngWriterTest, FailedWriteIsAnEncodeErrorAndLeavesThePartialFile) {
    // 64 x 64 pixels are 16384 bytes of noise, which cannot be compressed below the limit of 1000
    // bytes, so the write is sure to fail midway.
    const auto px = noise_bytes(64 * 64 * 4, 11);
    const auto file = path("partial.png");
    // Declared outside the block so that it outlives the limit, which applies to the write only.
    Result<void> result;
    {
        FileSizeLimit limit(1000);
        result = write_png_rgba8_with_settings(file, px, 64, 64, {true, PngFilter::None});
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full_text(), "failed to encode RGBA8 PNG: File too large (os error 27)");
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    // The system's code survives under the encoder's message, so a caller can tell a size limit
    // from other write errors.
    EXPECT_EQ(result.error().cause()->os_code(), EFBIG);
    // The file stays after the failure, so its existence does not prove that a write succeeded.
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qv::formats::files
