/*
 * Writes JPEG files into a temporary directory, decodes them through read_jpeg_file (whole image)
 * and open_jpeg_rows (one row per call), and compares pixels, error kinds and messages. The
 * oversized inputs are small valid files whose frame header is rewritten by claim_jpeg_side, so a
 * refusal has to come from the claimed size. Results are tested with ok() under an ASSERT before
 * the value or error is used, because a failed ASSERT leaves the test at that point.
 */
#include "formats/image/jpeg_decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "formats/image/image_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::formats::image {
namespace {

class JpegDecodeTest : public qv::testing::TempDirTest {};

using testing::claim_jpeg_side;

TEST_F(JpegDecodeTest, DecodesToRgbaWithOpaqueAlpha) {
    ASSERT_TRUE(testing::write_test_jpeg(path("flat.jpg"), 24, 8, 200, 100, 50));
    auto image = read_jpeg_file(path("flat.jpg"));
    ASSERT_TRUE(image.ok()) << image.error().display();
    EXPECT_EQ(image->width, 24u);
    EXPECT_EQ(image->height, 8u);
    ASSERT_EQ(image->pixels.size(), 24u * 8 * 4);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        // Lossy: a flat colour comes back within a step or two.
        EXPECT_NEAR(image->pixels[i], 200, 2);
        EXPECT_NEAR(image->pixels[i + 1], 100, 2);
        EXPECT_NEAR(image->pixels[i + 2], 50, 2);
        EXPECT_EQ(image->pixels[i + 3], 255);
    }
}

TEST_F(JpegDecodeTest, AFrameOverTheLimitIsRefusedFromItsHeader) {
    ASSERT_TRUE(testing::write_test_jpeg(path("small.jpg"), 8, 8, 1, 2, 3));
    std::vector<std::uint8_t> bytes = qv::testing::read_file(path("small.jpg"));
    // Relies on the default marker 0xC0, which fits the baseline file written above; in a
    // progressive file the header is marked 0xC2.
    ASSERT_TRUE(claim_jpeg_side(bytes, 20000));
    qv::testing::write_file(path("huge.jpg"), bytes);
    auto image = read_jpeg_file(path("huge.jpg"));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message(), "image is 20000x20000 pixels, over the limit of 16384 per side");
}

TEST_F(JpegDecodeTest, BrokenStreamsAndMissingFilesAreErrors) {
    qv::testing::write_text(path("text.jpg"), "not a jpeg at all");
    auto broken = read_jpeg_file(path("text.jpg"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidData);
    EXPECT_NE(broken.error().message().find("JPEG"), std::string::npos) << broken.error().message();

    auto missing = read_jpeg_file(path("missing.jpg"));
    ASSERT_FALSE(missing.ok());
    // io_error() is a pointer, so the null check must be an ASSERT: the next statement
    // dereferences it.
    ASSERT_NE(missing.error().io_error(), nullptr);
    EXPECT_EQ(missing.error().io_error()->kind_name(), "NotFound");
}

TEST_F(JpegDecodeTest, ProgressiveImagesDecodeRowByRowWithinTheWholeImageBudget) {
    ASSERT_TRUE(testing::write_test_jpeg(path("progressive.jpg"), 24, 8, 200, 100, 50, true));
    auto rows = open_jpeg_rows(path("progressive.jpg"));
    ASSERT_TRUE(rows.ok()) << rows.error().display();
    std::vector<std::uint8_t> row(24 * 4);
    for (std::uint32_t y = 0; y < 8; ++y) {
        ASSERT_TRUE((*rows)->read_row(row).ok()) << y;
        // Pixel 23 is the last of 24, its bytes 92 to 95 closing the 96-byte row, so a row cut
        // short would show here.
        EXPECT_NEAR(row[4 * 23], 200, 2);
        EXPECT_NEAR(row[4 * 23 + 2], 50, 2);
        EXPECT_EQ(row[4 * 23 + 3], 255);
    }
    // The eight rows are used up; one more request is a caller's mistake, not damaged data.
    EXPECT_EQ((*rows)->read_row(row).error().kind(), ErrorKind::InvalidArgument);

    // A progressive image keeps all its coefficients while it decodes:
    // 16384 x 16384 in three full-size components would take 1.5 GiB.
    std::vector<std::uint8_t> bytes = qv::testing::read_file(path("progressive.jpg"));
    // The RGBA output would be 16384 x 16384 x 4 = 1073741824 bytes, exactly the limit and not
    // over it. The refusal therefore depends on counting coefficients: three components of 2 bytes
    // each make 1610612736.
    ASSERT_TRUE(claim_jpeg_side(bytes, 16384, 0xC2));
    qv::testing::write_file(path("huge.jpg"), bytes);
    auto huge = open_jpeg_rows(path("huge.jpg"));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(huge.error().message(),
              "progressive image is 16384x16384 pixels, over the limit of 1073741824 bytes for images decoded whole");
}

}  // namespace
}  // namespace qv::formats::image
