// The shared rules of the verification captures' images: the size rule with
// its downscale line, bilinear resampling, tile layout, and the report
// folder with its PNG files, in a temporary working folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "formats/image/png_decode.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "viewer/capture/downscale_bilinear.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_image_fit.hpp"
#include "viewer/capture/ssgi_cornell_image.hpp"
#include "viewer/capture/tile_layout.hpp"

namespace qv::viewer::capture {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Builds a w x h image in the tests' common layout, four bytes a pixel, by repeating one pixel; a
// 5 x 3 tile comes to 60 bytes. Later tests use its size as well as its colour, since the tile and
// split checks compare byte counts.
std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, const Pixel& p) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Rows are packed without padding, so the byte index is (y * width + x) * 4: in a 9 wide image (4,
// 1) starts at byte 52. Nothing checks the bounds, so x and y must lie inside the image.
Pixel pixel_at(const ReportImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(ReportImageFit, LargeImagesAreScaledToTwoMillionPixelsKeepingTheAspect) {
    struct Case {
        std::uint32_t w, h, fitted_w, fitted_h;
    };
    // Both sides are multiplied by sqrt(2000000 / (w * h)) and truncated. For 3200 x 900 the
    // factor is 0.8333, giving 2666.67 and 750, so 2666 x 750. Exactly two million pixels, as in
    // 2000 x 1000, is still within the limit and stays as it is, and small images are not
    // enlarged.
    const Case cases[] = {
        {4000, 1000, 2828, 707},  {2000, 1000, 2000, 1000}, {3200, 900, 2666, 750},   {3840, 1440, 2309, 866},
        {5760, 3240, 1885, 1060}, {3200, 1000, 2529, 790},  {1414, 1414, 1414, 1414}, {1, 1, 1, 1},
        // A strip thinner than one pixel at the scale still keeps a row.
        {4294967295u, 1, 92681900, 1},
    };
    for (const Case& c : cases) {
        const auto [w, h] = fitted_report_size(c.w, c.h);
        EXPECT_EQ(w, c.fitted_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.fitted_h) << c.w << "x" << c.h;
    }
}

TEST(ReportImageFit, TheDownscaleLineNamesTheWrittenAndTheComposedSize) {
    // The caller's prefix comes first, then the written size, then the composed size in brackets.
    // The string has no newline; the captured output further down shows one after it.
    EXPECT_EQ(downscale_line("[P5.1] downscaled Cornell capture", 2828, 707, 4000, 1000),
              "[P5.1] downscaled Cornell capture to 2828x707 (from 4000x1000)");
}

TEST(DownscaleBilinear, HalvingAveragesEachTwoByTwoBlockAndEdgesClamp) {
    // 4 x 4 source: value 10 * (x + 4 y), alpha 255 - that.
    std::vector<std::uint8_t> source;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            // The largest value is 10 * 15 = 150, so neither it nor its alpha, 105, wraps in a
            // byte. The opposite slope in alpha shows that alpha is resampled like the colours and
            // not copied or set to 255.
            const auto v = static_cast<std::uint8_t>(10 * (x + 4 * y));
            source.insert(source.end(), {v, v, v, static_cast<std::uint8_t>(255 - v)});
        }
    // Pixel centres are mapped, so target 0 samples source position 0.5 * 2 - 0.5 = 0.5, halfway
    // between pixels 0 and 1. That makes each result the plain mean of four source pixels.
    const auto half = downscale_rgba8_bilinear(source, 4, 4, 2, 2);
    ASSERT_EQ(half.size(), 16u);
    // Block (0, 0) holds 0, 10, 40, 50: mean 25; the others step by 20 and 80.
    const std::uint8_t expected[4] = {25, 45, 105, 125};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(half[i * 4], expected[i]) << "block " << i;
        EXPECT_EQ(half[i * 4 + 3], 255 - expected[i]) << "alpha of block " << i;
    }
    // The same size is a copy; no area is nothing; a 2 x 1 source stretched
    // to 4 x 1 clamps at both ends (positions -0.25, 0.25, 0.75, 1.25).
    EXPECT_EQ(downscale_rgba8_bilinear(source, 4, 4, 4, 4), source);
    EXPECT_TRUE(downscale_rgba8_bilinear(source, 4, 4, 0, 2).empty());
    const std::vector<std::uint8_t> pair = {0, 0, 0, 0, 200, 200, 200, 200};
    // Position -0.25 clamps to the first pixel and gives 0, 0.25 gives 200 * 0.25 = 50, 0.75 gives
    // 150, and 1.25 clamps to the last pixel and gives 200.
    const auto wide = downscale_rgba8_bilinear(pair, 2, 1, 4, 1);
    ASSERT_EQ(wide.size(), 16u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[4], 50);
    EXPECT_EQ(wide[8], 150);
    EXPECT_EQ(wide[12], 200);
}

TEST(TileLayout, TileKLandsAtItsColumnAndRowAndTheRestStaysZero) {
    // Five distinct 3 x 2 tiles in a 3 x 2 grid: the sixth cell stays zero.
    constexpr std::uint32_t w = 3, h = 2;
    std::vector<std::vector<std::uint8_t>> tiles;
    // Red runs from 40 to 200 and green holds the tile's index, so two swapped tiles cannot
    // compare equal. No tile contains a zero alpha, which keeps them distinct from the empty cell.
    for (std::uint8_t k = 0; k < 5; ++k) tiles.push_back(filled(w, h, {static_cast<std::uint8_t>(40 * (k + 1)), k, 7, 255}));
    auto image = compose_tiles(tiles, w, h, 3, 2);
    ASSERT_TRUE(image.ok()) << image.error().message();
    ASSERT_EQ(image->width, 9u);
    ASSERT_EQ(image->height, 4u);
    for (std::uint32_t y = 0; y < image->height; ++y)
        for (std::uint32_t x = 0; x < image->width; ++x) {
            // Integer division finds the cell, row by row: pixel (7, 3) lies in row 3 / 2 = 1 and
            // column 7 / 3 = 2, so k = 5, the cell without a tile. Its alpha is expected to be
            // zero too.
            const std::uint32_t k = (y / h) * 3 + x / w;
            const Pixel expected = k < 5 ? Pixel{static_cast<std::uint8_t>(40 * (k + 1)), static_cast<std::uint8_t>(k), 7, 255}
                                         : Pixel{0, 0, 0, 0};
            EXPECT_EQ(pixel_at(*image, x, y), expected) << "(" << x << ", " << y << ")";
        }
}

TEST(TileLayout, ASideBySidePairSplitsExactlyAtTheTileWidth) {
    constexpr std::uint32_t w = 5, h = 3;
    const std::vector<std::vector<std::uint8_t>> pair = {filled(w, h, {255, 0, 0, 255}), filled(w, h, {0, 0, 255, 255})};
    auto image = compose_tiles(pair, w, h, 2, 1);
    ASSERT_TRUE(image.ok()) << image.error().message();
    for (std::uint32_t y = 0; y < h; ++y) {
        // Columns 4 and 5 are the two sides of the seam; an offset wrong by one pixel would put
        // the other tile's colour in one of them.
        EXPECT_EQ(pixel_at(*image, w - 1, y), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(pixel_at(*image, w, y), (Pixel{0, 0, 255, 255}));
    }
}

TEST(TileLayout, TilesThatDoNotFitAreRefused) {
    // The second tile is one row short: 2 x 1 x 4 = 8 bytes where a 2 x 2 tile needs 16. The
    // message counts tiles from 0, hence tile 1.
    const std::vector<std::vector<std::uint8_t>> two = {filled(2, 2, {1, 1, 1, 1}), filled(2, 1, {1, 1, 1, 1})};
    auto wrong_size = compose_tiles(two, 2, 2, 2, 1);
    ASSERT_FALSE(wrong_size.ok());
    EXPECT_EQ(wrong_size.error().message(), "tile 1 holds 8 bytes, expected 16");
    // The short tile is still in the list, yet the message is about the grid, so the tile count is
    // checked before the tile sizes.
    auto too_many = compose_tiles(two, 2, 2, 1, 1);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error().message(), "2 tiles do not fit a 1 x 1 grid");
    // Two columns of 4294967295 pixels exceed a 32-bit width. With no tiles passed, neither the
    // tile count nor a tile's size can be the reason for the refusal.
    auto too_large = compose_tiles({}, 4294967295u, 4294967295u, 2, 1);
    ASSERT_FALSE(too_large.ok());
}

// Each test runs with a temporary working folder, the captures' base.
class ReportFilesTest : public qv::testing::TempDirTest {
protected:
    ReportFilesTest() : TempDirTest("report-files") {}
    // The base class goes first because dir_ has to exist before it can be entered. The old folder
    // is saved before the change, as TearDown needs it to return. The working folder belongs to
    // the whole process, so these tests must not run in parallel threads of one process.
    void SetUp() override {
        TempDirTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    // The reverse of SetUp: the process leaves the temporary folder before the base class tears
    // down.
    void TearDown() override {
        std::filesystem::current_path(previous_);
        TempDirTest::TearDown();
    }
    std::filesystem::path previous_;
};

TEST_F(ReportFilesTest, TheReportFolderIsMadeWithItsParentsAndMayExist) {
    // The path is relative, so the reports land under whatever the working folder is at the time
    // of the write.
    EXPECT_EQ(report_path("p5_meta.json"), "reports/p5/p5_meta.json");
    ASSERT_TRUE(ensure_report_directory().ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "reports" / "p5"));
    EXPECT_TRUE(ensure_report_directory().ok());
}

TEST_F(ReportFilesTest, AFileInThePlaceOfTheFolderIsTheSystemsError) {
    // A regular file named reports blocks the creation of reports/p5 below it. The error must then
    // carry the system's own code, not just the Io kind.
    qv::testing::write_text(dir_ / "reports", "not a folder");
    auto made = ensure_report_directory();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(made.error().os_code().has_value());
}

TEST_F(ReportFilesTest, ReportPngsUseDefaultCompressionAndAdaptiveFilters) {
    ASSERT_TRUE(ensure_report_directory().ok());
    // A gradient, where the row filters make a difference.
    ReportImage image{{}, 40, 30};
    // Red reaches 6 * 39 = 234 and green 8 * 29 = 232 without wrapping, while x * y wraps on
    // purpose of the cast: 39 * 29 = 1131 is stored as 107.
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(8 * y),
                                                     static_cast<std::uint8_t>(x * y), 255});
    ASSERT_TRUE(write_report_image("gradient.png", image).ok());
    const auto written = qv::testing::read_file(dir_ / "reports/p5/gradient.png");
    auto decoded = formats::image::decode_png(written);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 30u);
    // PNG is lossless, so the decoded pixels must match exactly. This alone would hold under other
    // settings too, which is why the file's bytes are compared next.
    EXPECT_EQ(decoded->pixels, image.pixels);
    // Byte for byte the writer's default-compression, adaptive-filter file,
    // which the snapshot settings (fastest, no filter) do not give.
    auto with = [&](formats::files::PngWriteSettings settings, const char* name) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a lambda that returns the bytes. The comparison files go straight into the
        // temporary folder, beside reports.
        EXPECT_TRUE(formats::files::write_png_rgba8_with_settings(name, image.pixels, 40, 30, settings).ok());
        return qv::testing::read_file(dir_ / name);
    };
    EXPECT_EQ(written, with({false, formats::files::PngFilter::Adaptive}, "adaptive.png"));
    EXPECT_NE(written, with({true, formats::files::PngFilter::None}, "snapshot.png"));
}

TEST_F(ReportFilesTest, OnlyAScaledDownImagePrintsTheDownscaleLine) {
    ASSERT_TRUE(ensure_report_directory().ok());
    struct Case {
        std::uint32_t w, h;
        std::string line;
    };
    const Case cases[] = {
        {4000, 1000, "[P5.1] downscaled Grid capture to 2828x707 (from 4000x1000)\n"},
        {2000, 1000, ""},
    };
    for (const Case& c : cases) {
        ReportImage image{filled(c.w, c.h, {10, 20, 30, 255}), c.w, c.h};
        ::testing::internal::CaptureStdout();
        auto written = write_fitted_report_image("grid.png", std::move(image), "[P5.1] downscaled Grid capture");
        // The capture is ended before the assertions below: a fatal one returns from the test, and
        // a capture left open would break the next CaptureStdout.
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(written.ok()) << written.error().message();
        EXPECT_EQ(out, c.line);
        // Both cases write the same file name, so the second also shows that an earlier report is
        // replaced.
        auto decoded = formats::image::read_png_file("reports/p5/grid.png");
        ASSERT_TRUE(decoded.ok()) << decoded.error().message();
        EXPECT_EQ(decoded->width, written->width);
        EXPECT_EQ(decoded->height, written->height);
        // The first case must shrink to 2828 * 707 = 1999396 pixels, just under the limit; an
        // empty line means that the size was kept.
        EXPECT_EQ(written->width * std::uint64_t{written->height}, c.line.empty() ? c.w * std::uint64_t{c.h} : 2828u * 707u);
        // A flat image stays flat through the resampling.
        EXPECT_EQ(decoded->pixels, filled(written->width, written->height, {10, 20, 30, 255}));
    }
}

TEST(SsgiCornellImage, EachRowIsTheOffRowThenTheOnRow) {
    const std::uint32_t w = 3, h = 2;
    const auto off = filled(w, h, {1, 2, 3, 255});
    auto on = filled(w, h, {200, 100, 50, 255});
    // Marks one byte, the red of pixel 1 * 3 + 1 = 4, so that a shifted row or column in the right
    // half would show even though the rest is flat.
    on[4 * 4] = 9;  // row 1, column 1 of the on image
    auto split = combine_ssgi_split_image(off, on, w, h);
    ASSERT_TRUE(split.ok()) << split.error().message();
    EXPECT_EQ(split->width, 6u);
    EXPECT_EQ(split->height, 2u);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < 2 * w; ++x) {
            const std::uint8_t* p = &split->pixels[(std::size_t{y} * 2 * w + x) * 4];
            // Columns 0 to 2 come from the off image; from column 3 on, w is subtracted to get the
            // on image's column, so x = 4 reads its column 1.
            const std::uint8_t* from = x < w ? &off[(std::size_t{y} * w + x) * 4] : &on[(std::size_t{y} * w + x - w) * 4];
            EXPECT_TRUE(std::equal(p, p + 4, from)) << x << "," << y;
        }
    // The marked pixel moves from column 1 to column 3 + 1 = 4 of a row that is now 6 wide.
    EXPECT_EQ(split->pixels[(std::size_t{1} * 6 + 4) * 4], 9);
    // An on image of 8 bytes, where 3 x 2 pixels need 24, is an error and not a partly filled
    // image.
    EXPECT_FALSE(combine_ssgi_split_image(off, std::vector<std::uint8_t>(8), w, h).ok());
}

TEST_F(ReportFilesTest, TheSsgiCornellImageKeepsTheSizeRule) {
    ASSERT_TRUE(ensure_report_directory().ok());
    struct Case {
        std::uint32_t w, h, written_w, written_h;
        std::string out;
    };
    // 2000 x 1100 is 2.2 million pixels, so the factor is 0.9535 and 1906.9 x 1048.8 truncates to
    // 1906 x 1048. The downscale line comes before the line naming the written file, and that
    // second line is printed in both cases.
    const Case cases[] = {
        {2000, 1100, 1906, 1048,
         "[P5.2] downscaled SSGI Cornell capture to 1906x1048 (from 2000x1100)\n"
         "[P5] Wrote reports/p5/p5_ssgi_cornell.png\n"},
        {1000, 1000, 1000, 1000, "[P5] Wrote reports/p5/p5_ssgi_cornell.png\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        auto written = write_ssgi_cornell_image({filled(c.w, c.h, {40, 80, 120, 255}), c.w, c.h});
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(written.ok()) << written.error().message();
        EXPECT_EQ(out, c.out);
        auto decoded = formats::image::read_png_file("reports/p5/p5_ssgi_cornell.png");
        ASSERT_TRUE(decoded.ok()) << decoded.error().message();
        EXPECT_EQ(decoded->width, c.written_w);
        EXPECT_EQ(decoded->height, c.written_h);
    }
}

}  // namespace
}  // namespace qv::viewer::capture
