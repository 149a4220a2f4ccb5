/*
 * Runs PNG data through decode_png, read_png_file and open_png_rows for RGBA, and through
 * read_png_grey16_file for 16-bit grey, comparing samples, error kinds and messages. Valid images
 * are written by libpng, interlaced ones by write_interlaced_png, while png_header_only supplies
 * headers that may claim far more pixels than their data holds. Such files separate what is
 * decided from the header from what needs pixel data, and keep tests of enormous sizes cheap. The
 * grey tests at the end repeat the questions of depth, colour, palette, interlacing and limits for
 * the other output format.
 */
#include "formats/image/png_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "formats/image/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::image {
namespace {

using testing::png_header_only;
using testing::write_interlaced_png;
using testing::write_test_png;

class PngDecodeTest : public qv::testing::TempDirTest {};

// Returns a vector so that a pixel compares directly with an expected list; x and y must lie
// inside the image, as nothing checks them.
std::vector<std::uint8_t> texel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(PngDecodeTest, EveryColourLayoutComesOutAsRgba8) {
    const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::vector<std::uint8_t> rgb = {10, 20, 30, 50, 60, 70};
    const std::vector<std::uint8_t> grey = {7, 200};
    const std::vector<std::uint8_t> grey_alpha = {7, 99, 200, 1};
    // 16-bit channels scale to 8 bits: 0x8080 is 128, 0xFFFF is 255.
    const std::vector<std::uint16_t> rgb16 = {0xFFFF, 0x8080, 0x0000, 0x0000, 0xFFFF, 0x8080};
    ASSERT_TRUE(write_test_png(path("rgba.png"), 2, 1, PNG_FORMAT_RGBA, rgba.data()));
    ASSERT_TRUE(write_test_png(path("rgb.png"), 2, 1, PNG_FORMAT_RGB, rgb.data()));
    ASSERT_TRUE(write_test_png(path("grey.png"), 2, 1, PNG_FORMAT_GRAY, grey.data()));
    ASSERT_TRUE(write_test_png(path("grey_alpha.png"), 2, 1, PNG_FORMAT_GA, grey_alpha.data()));
    // The LINEAR formats take 16-bit channels and store them at that depth. Expecting 128 for
    // 0x8080 means that only the depth is scaled: converting linear light to sRGB would give about
    // 188.
    ASSERT_TRUE(write_test_png(path("rgb16.png"), 2, 1, PNG_FORMAT_LINEAR_RGB, rgb16.data()));
    const struct {
        const char* file;
        std::vector<std::uint8_t> first, second;
    } cases[] = {
        {"rgba.png", {10, 20, 30, 40}, {50, 60, 70, 80}},
        {"rgb.png", {10, 20, 30, 255}, {50, 60, 70, 255}},
        {"grey.png", {7, 7, 7, 255}, {200, 200, 200, 255}},
        {"grey_alpha.png", {7, 7, 7, 99}, {200, 200, 200, 1}},
        {"rgb16.png", {255, 128, 0, 255}, {0, 255, 128, 255}},
    };
    for (const auto& c : cases) {
        auto image = read_png_file(path(c.file));
        ASSERT_TRUE(image.ok()) << c.file << ": " << image.error().display();
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 1u);
        EXPECT_EQ(texel(*image, 0, 0), c.first) << c.file;
        EXPECT_EQ(texel(*image, 1, 0), c.second) << c.file;
    }
}

TEST_F(PngDecodeTest, PaletteImagesExpandWithTheirTransparency) {
    // Entry 0 is opaque red and entry 1 is blue with alpha 128, so both colour and transparency
    // have to come through the lookup.
    const std::array<std::uint8_t, 8> palette = {255, 0, 0, 255, 0, 0, 255, 128};  // RGBA entries
    const std::array<std::uint8_t, 3> indices = {1, 0, 1};
    // The final 2 counts palette entries, not bytes: eight bytes at four per entry.
    ASSERT_TRUE(write_test_png(path("palette.png"), 3, 1, PNG_FORMAT_RGBA_COLORMAP, indices.data(), palette.data(), 2));
    auto image = read_png_file(path("palette.png"));
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(texel(*image, 0, 0), (std::vector<std::uint8_t>{0, 0, 255, 128}));
    EXPECT_EQ(texel(*image, 1, 0), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST_F(PngDecodeTest, DecodesFromMemoryRowsTopToBottom) {
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(write_test_png(path("column.png"), 1, 2, PNG_FORMAT_RGBA, rgba.data()));
    // The image is one pixel wide and two high, so a bottom-up decoder would return 5, 6, 7, 8
    // first.
    auto image = decode_png(qv::testing::read_file(path("column.png")));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->pixels, rgba);
}

TEST_F(PngDecodeTest, AHeaderOverTheLimitIsRefusedBeforeItsPixels) {
    // 100000 x 100000 RGBA would be 40 GB: the refusal comes from the
    // header, so the test finishes at once instead of reserving it.
    auto image = decode_png(png_header_only(100000, 100000));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(image.error().message(), "image is 100000x100000 pixels, over the limit of 16384 per side");
    // One side over is enough; the limit itself passes the header check,
    // and the missing rows then fail as data.
    EXPECT_EQ(decode_png(png_header_only(16385, 1)).error().message(),
              "image is 16385x1 pixels, over the limit of 16384 per side");
    // A row this wide needs 1 + 16384 * 4 = 65537 bytes after inflating, while the data holds
    // five.
    EXPECT_EQ(decode_png(png_header_only(16384, 1)).error().message(), "Not enough image data");
    // At 1 x 1 those same five bytes are a complete image: filter byte 0, then the pixel 1, 2, 3,
    // 4. This shows that the hand-made file itself is valid.
    auto one = decode_png(png_header_only(1, 1));
    ASSERT_TRUE(one.ok()) << one.error().display();
    EXPECT_EQ(one->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(PngDecodeTest, BrokenDataAndMissingFilesAreErrors) {
    const std::vector<std::uint8_t> rgba(16 * 16 * 4, 77);
    ASSERT_TRUE(write_test_png(path("ok.png"), 16, 16, PNG_FORMAT_RGBA, rgba.data()));
    std::vector<std::uint8_t> bytes = qv::testing::read_file(path("ok.png"));
    // The first half still holds the eight-byte signature, so the error must be about missing data
    // and not about the file type.
    bytes.resize(bytes.size() / 2);
    auto truncated = decode_png(bytes);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(truncated.error().message(), "unexpected end of PNG data");

    // Ten bytes are more than the signature's eight, so the refusal is due to the content and not
    // to a short input.
    const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    auto wrong = decode_png(not_png);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(), "Not a PNG file");

    auto missing = read_png_file(path("missing.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    ASSERT_NE(missing.error().io_error(), nullptr);
    EXPECT_EQ(missing.error().io_error()->kind_name(), "NotFound");
}

// Red encodes the column and green the row, so at the 11 x 9 used here no two pixels are equal and
// nothing wraps: pixel (3, 2) is 39, 34, 1, 250. A misplaced row or pixel therefore can't pass
// unnoticed.
std::vector<std::uint8_t> gradient_rgba(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 17),
                                     static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x - y)});
    return rgba;
}

TEST_F(PngDecodeTest, RowsComeOneAtATimeTopToBottomInterlacedOrNot) {
    const std::vector<std::uint8_t> rgba = gradient_rgba(11, 9);
    ASSERT_TRUE(write_test_png(path("plain.png"), 11, 9, PNG_FORMAT_RGBA, rgba.data()));
    // write_interlaced_png takes its pixels by value, so rgba stays intact as the reference for
    // both files.
    ASSERT_TRUE(write_interlaced_png(path("adam7.png"), 11, 9, rgba));
    for (const char* name : {"plain.png", "adam7.png"}) {
        auto rows = open_png_rows(path(name));
        ASSERT_TRUE(rows.ok()) << name << ": " << rows.error().display();
        ASSERT_EQ((*rows)->width(), 11u);
        ASSERT_EQ((*rows)->height(), 9u);
        // One buffer serves every call; it must hold exactly one row, width * 4 bytes.
        std::vector<std::uint8_t> row(11 * 4);
        for (std::uint32_t y = 0; y < 9; ++y) {
            ASSERT_TRUE((*rows)->read_row(row).ok()) << name << " row " << y;
            // A row is 11 * 4 = 44 bytes, so row y starts at y * 44 in the reference; the last
            // one, row 8, starts at 352.
            EXPECT_TRUE(std::equal(row.begin(), row.end(), rgba.begin() + y * 44)) << name << " row " << y;
        }
        // Asking beyond the last row must fail the same way whether rows are decoded as they come
        // or taken from an image held whole.
        const auto past = (*rows)->read_row(row);
        ASSERT_FALSE(past.ok());
        EXPECT_EQ(past.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(read_png_file(path(name))->pixels, rgba) << name;
    }
}

TEST_F(PngDecodeTest, AnInterlacedImageTooLargeToHoldWholeIsRefusedFromItsHeader) {
    // Interlaced rows are finished only by the last pass, so such an image is
    // held whole; past 1 GiB of RGBA it is refused, whatever limit per side
    // the caller allows.
    qv::testing::write_file(path("adam7.png"), png_header_only(20000, 20000, true));
    // The raised limit of 20000 lets both sides pass the per-side check, which would otherwise
    // answer first at 16384. What remains is the total: 20000 * 20000 * 4 = 1600000000 bytes, over
    // 1073741824.
    auto rows = open_png_rows(path("adam7.png"), 20000);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(rows.error().message(),
              "interlaced image is 20000x20000 pixels, over the limit of 1073741824 bytes for images decoded whole");
    // The same header without interlacing passes: its rows come one by one.
    qv::testing::write_file(path("plain.png"), png_header_only(20000, 20000, false));
    // The data holds a single pixel, so opening can only succeed if it decodes no row yet.
    EXPECT_TRUE(open_png_rows(path("plain.png"), 20000).ok());
}

}  // namespace
}  // namespace qv::formats::image

namespace qv::formats::image {
namespace {

class PngGrey16Test : public qv::testing::TempDirTest {};

TEST_F(PngGrey16Test, KeepsSixteenBitsAndWidensLowerDepths) {
    // 0x1234 has two different bytes: a detour through 8 bits would bring it back as 0x1212.
    const std::vector<std::uint16_t> deep = {0, 1, 0x1234, 65535};
    const std::vector<std::uint8_t> shallow = {0, 1, 128, 255};
    ASSERT_TRUE(write_test_png(path("deep.png"), 2, 2, PNG_FORMAT_LINEAR_Y, deep.data()));
    ASSERT_TRUE(write_test_png(path("shallow.png"), 4, 1, PNG_FORMAT_GRAY, shallow.data()));

    const auto from_deep = read_png_grey16_file(path("deep.png"));
    ASSERT_TRUE(from_deep.ok()) << from_deep.error().message();
    EXPECT_EQ(from_deep->width, 2u);
    EXPECT_EQ(from_deep->height, 2u);
    EXPECT_EQ(from_deep->samples, deep);

    const auto from_shallow = read_png_grey16_file(path("shallow.png"));
    ASSERT_TRUE(from_shallow.ok());
    // Multiplying by 257 repeats the byte in both halves of the sample: 1 becomes 0x0101 and 255
    // becomes 65535, so black and white keep the ends of the range.
    EXPECT_EQ(from_shallow->samples, (std::vector<std::uint16_t>{0, 257, 128 * 257, 65535}));
}

TEST_F(PngGrey16Test, ColourReducesToLuminanceAndAlphaIsDropped) {
    // Pure red, green and blue, then a grey whose channels agree.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 90, 90, 90, 7};
    // The alphas are 0, 128, 255 and 7. The red pixel is fully transparent, so weighting by alpha
    // would turn it black instead of leaving its luminance.
    ASSERT_TRUE(write_test_png(path("colour.png"), 4, 1, PNG_FORMAT_RGBA, rgba.data()));
    const auto read = read_png_grey16_file(path("colour.png"));
    ASSERT_TRUE(read.ok()) << read.error().message();
    ASSERT_EQ(read->samples.size(), 4u);
    // The tolerance of 8 leaves room for rounded weights: red is expected near 13933 of 65535.
    EXPECT_NEAR(read->samples[0], 0.2126 * 65535, 8);
    EXPECT_NEAR(read->samples[1], 0.7152 * 65535, 8);
    EXPECT_NEAR(read->samples[2], 0.0722 * 65535, 8);
    // The weights add up to one, so a grey must come back exactly: 90 * 257 = 23130.
    EXPECT_EQ(read->samples[3], 90 * 257);

    // Palette entries (with transparency) expand to their colours' grey.
    const std::array<std::uint8_t, 8> palette = {90, 90, 90, 255, 255, 255, 255, 200};
    // Index 1 is white with alpha 200; blending it over black would give 200 * 257 = 51400, not
    // the expected 65535.
    const std::array<std::uint8_t, 3> indices = {1, 0, 1};
    ASSERT_TRUE(write_test_png(path("palette.png"), 3, 1, PNG_FORMAT_RGBA_COLORMAP, indices.data(), palette.data(), 2));
    const auto paletted = read_png_grey16_file(path("palette.png"));
    ASSERT_TRUE(paletted.ok()) << paletted.error().message();
    EXPECT_EQ(paletted->samples, (std::vector<std::uint16_t>{65535, 90 * 257, 65535}));
}

TEST_F(PngGrey16Test, InterlacedImagesAndLimitsAsForRgba) {
    std::vector<std::uint8_t> rgba;
    // Each of the 45 pixels has its own index as its grey, so a pixel left unfilled or misplaced
    // by a pass shows up at its position.
    for (int i = 0; i < 9 * 5; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                             static_cast<std::uint8_t>(i), 255});
    ASSERT_TRUE(write_interlaced_png(path("interlaced.png"), 9, 5, rgba));
    const auto read = read_png_grey16_file(path("interlaced.png"));
    ASSERT_TRUE(read.ok()) << read.error().message();
    for (std::size_t i = 0; i < read->samples.size(); ++i) EXPECT_EQ(read->samples[i], i * 257) << i;

    // The file has just been decoded without trouble, so only the limit can refuse it. Width 9 is
    // over 8 while height 5 is not: one side is enough.
    const auto refused = read_png_grey16_file(path("interlaced.png"), 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(refused.error().message(), "image is 9x5 pixels, over the limit of 8 per side");
    EXPECT_EQ(read_png_grey16_file(path("missing.png")).error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace qv::formats::image
