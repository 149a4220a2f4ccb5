/*
 * Checks resize_lanczos3, which resamples an image held in memory, and resize_lanczos3_rows, which
 * pulls its source from an RgbaRowReader. Synthetic images from lanczos_fixture (flat, ramp,
 * checkerboard, hard edge) have results that can be worked out by hand. The row version is then
 * held to the in-memory one byte for byte, with OrderedRows as a source that counts the rows taken
 * and can fail at a chosen one.
 */
#include "formats/image/lanczos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

namespace qv::formats::image {
namespace {

// Calls colour_at(x, y) for each pixel, row by row, and stores four bytes at (y * width + x) * 4:
// in an image 9 wide, pixel (2, 1) starts at byte 44. The offset is widened to size_t before
// multiplying, so it can't wrap at 32 bits.
RgbaImage lanczos_fixture(std::uint32_t width, std::uint32_t height, auto&& colour_at) {
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> c = colour_at(x, y);
            std::copy(c.begin(), c.end(), image.pixels.begin() + (std::size_t{y} * width + x) * 4);
        }
    return image;
}

// There is no bounds check: x and y must lie inside the image.
std::array<std::uint8_t, 4> lanczos_texel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Lanczos3, AFlatImageStaysFlatAtAnySize) {
    const auto flat = lanczos_fixture(37, 23, [](auto, auto) { return std::array<std::uint8_t, 4>{46, 97, 26, 200}; });
    // Besides shrinking and keeping the size, two entries grow one axis while the other shrinks:
    // 37 to 100 with 23 to 7, and 37 to 5 with 23 to 64.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {18, 11}, {37, 23}, {100, 7}, {5, 64}};
    for (auto [w, h] : sizes) {
        const RgbaImage out = resize_lanczos3(flat, w, h);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.pixels.size(), std::size_t{w} * h * 4);
        // i counts bytes, so i / 4 is the pixel index: at w = 18, i = 80 is pixel 20, column 2 of
        // row 1. Equality is exact, so the kernel weights must add up to one even where the border
        // cuts the kernel.
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            ASSERT_EQ(lanczos_texel(out, static_cast<std::uint32_t>(i / 4 % w), static_cast<std::uint32_t>(i / 4 / w)),
                      (std::array<std::uint8_t, 4>{46, 97, 26, 200}))
                << w << "x" << h << " at " << i / 4;
    }
}

TEST(Lanczos3, TheSameSizeIsACopyAndAZeroSizeBecomesOne) {
    const auto noise = lanczos_fixture(9, 4, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 29 + y * 7), static_cast<std::uint8_t>(x * y),
                                           static_cast<std::uint8_t>(255 - x), static_cast<std::uint8_t>(y * 60)};
    });
    EXPECT_EQ(resize_lanczos3(noise, 9, 4).pixels, noise.pixels);
    const RgbaImage point = resize_lanczos3(noise, 0, 0);
    EXPECT_EQ(point.width, 1u);
    EXPECT_EQ(point.height, 1u);
}

TEST(Lanczos3, OneAxisChangedLeavesTheOtherUntouched) {
    // Each row its own grey: halving the width must not mix rows.
    const auto rows = lanczos_fixture(64, 3, [](std::uint32_t, std::uint32_t y) {
        // Gives 10, 110 and 210, far enough apart that a small share of a neighbouring row would
        // change the result.
        const auto v = static_cast<std::uint8_t>(10 + 100 * y);
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const RgbaImage out = resize_lanczos3(rows, 32, 3);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) EXPECT_EQ(lanczos_texel(out, x, y)[0], 10 + 100 * y);
}

TEST(Lanczos3, ALinearRampStaysLinearAwayFromTheBorders) {
    // The kernel reproduces straight lines exactly: halving a ramp of slope
    // 2 per pixel gives slope 4 per pixel, centred on the source pairs.
    const auto ramp = lanczos_fixture(128, 2, [](std::uint32_t x, std::uint32_t) {
        // The largest x is 127, giving 254, so the ramp never wraps.
        const auto v = static_cast<std::uint8_t>(2 * x);
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const RgbaImage half = resize_lanczos3(ramp, 64, 1);
    // Output x covers source pixels 2x and 2x + 1, with values 4x and 4x + 2 and mean 4x + 1: x =
    // 10 averages 40 and 42 to 41. The kernel reaches three output pixels each way, so three
    // columns at each end are skipped.
    for (std::uint32_t x = 3; x < 61; ++x) EXPECT_NEAR(lanczos_texel(half, x, 0)[0], 4.0 * x + 1.0, 1.0) << x;
}

TEST(Lanczos3, ShrinkingAveragesDetailAndEnlargingKeepsEdgesInRange) {
    // A one-pixel checkerboard has no detail left at half size: mid grey.
    const auto checker = lanczos_fixture(32, 32, [](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = (x + y) % 2 ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const RgbaImage half = resize_lanczos3(checker, 16, 16);
    for (std::uint32_t y = 2; y < 14; ++y)
        for (std::uint32_t x = 2; x < 14; ++x) EXPECT_NEAR(lanczos_texel(half, x, y)[0], 128, 2) << x << "," << y;

    // A hard edge rings when enlarged; the overshoot saturates instead of
    // wrapping round (a wrapped -3 would read 253 on the dark side).
    const auto edge = lanczos_fixture(16, 1, [](std::uint32_t x, std::uint32_t) {
        // The edge lies between source pixels 7 and 8; enlarged four times, it falls between
        // output pixels 31 and 32.
        const std::uint8_t v = x < 8 ? 0 : 255;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const RgbaImage wide = resize_lanczos3(edge, 64, 1);
    for (std::uint32_t x = 0; x < 28; ++x) EXPECT_LE(lanczos_texel(wide, x, 0)[0], 20) << x;
    for (std::uint32_t x = 36; x < 64; ++x) EXPECT_GE(lanczos_texel(wide, x, 0)[0], 235) << x;
    // Across the transition the values may only rise, so ringing is tolerated beside the edge but
    // not within it.
    for (std::uint32_t x = 28; x < 35; ++x) EXPECT_LE(lanczos_texel(wide, x, 0)[0], lanczos_texel(wide, x + 1, 0)[0]) << x;
    EXPECT_LT(lanczos_texel(wide, 31, 0)[0], 128);
    EXPECT_GT(lanczos_texel(wide, 32, 0)[0], 128);
    // The outermost pixels are more than three source pixels from the edge, beyond the kernel's
    // reach, so they must be exact.
    EXPECT_EQ(lanczos_texel(wide, 0, 0)[0], 0);
    EXPECT_EQ(lanczos_texel(wide, 63, 0)[0], 255);
}

// Rows of an image in memory handed out in order, like a decoder's, failing
// at `fail_at` like a broken file.
class OrderedRows final : public RgbaRowReader {
public:
    // The default fail_at is a row number the small fixtures never reach, so such a reader only
    // stops at the end of the image.
    OrderedRows(const RgbaImage& image, std::uint32_t fail_at = UINT32_MAX) : image_(image), fail_at_(fail_at) {
        width_ = image.width;
        height_ = image.height;
    }
    Result<void> read_row(std::span<std::uint8_t> row) override {
        // Neither error advances next_, so a repeated call gives the same answer. With fail_at 5,
        // rows 0 to 4 are delivered and the sixth call fails.
        if (next_ == fail_at_) return unexpected(Error::invalid_data("broken row " + std::to_string(next_)));
        if (next_ >= height_) return unexpected(Error::invalid_argument("read past the last row"));
        // The copy length is taken from the caller's span, which must be exactly one row, width *
        // 4 bytes.
        std::copy_n(image_.pixels.begin() + std::ptrdiff_t{next_} * width_ * 4, row.size(), row.begin());
        ++next_;
        return {};
    }
    std::uint32_t rows_read() const { return next_; }

private:
    // Held by reference, so the image must outlive the reader.
    const RgbaImage& image_;
    std::uint32_t fail_at_;
    std::uint32_t next_ = 0;
};

TEST(Lanczos3Rows, ResamplesRowsAsTheyArriveExactlyAsTheWholeImage) {
    const auto noise = lanczos_fixture(61, 47, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 37 + y * 11),
                                           static_cast<std::uint8_t>((x * y) ^ 0x5A), static_cast<std::uint8_t>(y * 5),
                                           static_cast<std::uint8_t>(255 - x * 3)};
    });
    // Shrinking by large and fractional factors, growing, one axis alone,
    // the same size (rows copied as they come).
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{15, 11}, {1, 1}, {40, 30}, {130, 100}, {61, 13}, {61, 47}};
    for (auto [w, h] : sizes) {
        OrderedRows rows(noise);
        auto streamed = resize_lanczos3_rows(rows, w, h);
        ASSERT_TRUE(streamed.ok()) << w << "x" << h << ": " << streamed.error().display();
        // Equality is exact: both functions must round alike, whether the source is whole or
        // arrives in rows.
        EXPECT_EQ(streamed->pixels, resize_lanczos3(noise, w, h).pixels) << w << "x" << h;
    }
    // Each source row is read once: a row asked for again would be read
    // past the end and fail the resize.
    OrderedRows rows(noise);
    // Growing 47 rows to 200 makes a source row count towards several output rows, so the resizer
    // must keep what it still needs.
    ASSERT_TRUE(resize_lanczos3_rows(rows, 20, 200).ok());
    EXPECT_EQ(rows.rows_read(), 47u);
}

TEST(Lanczos3Rows, ASourceFailureEndsTheResizeWithItsError) {
    const auto flat = lanczos_fixture(8, 32, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; });
    // The first size equals the source's and takes the path that copies rows; the second
    // resamples. Both must pass the reader's error on unchanged.
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{8, 32}, {4, 8}}) {
        OrderedRows rows(flat, 5);
        const auto resized = resize_lanczos3_rows(rows, w, h);
        ASSERT_FALSE(resized.ok()) << w << "x" << h;
        EXPECT_EQ(resized.error().kind(), ErrorKind::InvalidData);
        EXPECT_EQ(resized.error().message(), "broken row 5");
    }
}

}  // namespace
}  // namespace qv::formats::image
