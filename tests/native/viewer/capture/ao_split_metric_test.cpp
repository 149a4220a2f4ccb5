// The highlight check of the ambient-occlusion split on tiny images whose
// brightest pixels are placed by hand.
#include "viewer/capture/ao_split_metric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::viewer::capture {
namespace {

// Four bytes per pixel with an opaque alpha. As the luminance weights add up to 1, a grey of value
// v has a luminance of about v / 255.
std::vector<std::uint8_t> grey_image(std::size_t pixels, std::uint8_t value) {
    std::vector<std::uint8_t> out(pixels * 4, value);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

void set_grey(std::vector<std::uint8_t>& image, std::size_t pixel, std::uint8_t value) {
    for (int c = 0; c < 3; ++c) image[pixel * 4 + c] = value;
}

TEST(AoSplitMetric, LuminanceWeighsTheRawBytes) {
    // The second and third pixels have alphas of 0 and 7, which must not affect the result. The
    // green byte 51 must count as 51 / 255 = 0.2, with no gamma decoding.
    const std::vector<std::uint8_t> image = {255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 255, 7, 0, 51, 0, 255};
    const std::vector<float> l = pixel_luminances(image, 2, 2);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(l[1], 0.2126f);
    EXPECT_FLOAT_EQ(l[2], 0.0722f);
    EXPECT_FLOAT_EQ(l[3], 0.7152f * 51.0f / 255.0f);
}

TEST(AoSplitMetric, TheHighlightsAreOnePercentOfThePixelsAndAtLeastOne) {
    struct Case {
        std::size_t pixels, count;
    };
    // 160 x 90 = 14400 pixels.
    const Case cases[] = {{0, 0},     {1, 1},     {99, 1},     {100, 1},      {101, 2},
                          {200, 2},   {201, 3},   {1000, 10},  {14400, 144},  {14401, 145}};
    // The count is a hundredth rounded up: 100 pixels give 1, 101 give 2 and 14401 give 145. An
    // empty image gives 0, not the minimum of 1.
    for (const Case& c : cases) EXPECT_EQ(highlight_pixel_count(c.pixels), c.count) << c.pixels;
}

TEST(AoSplitMetric, OneHundredPixelsCompareTheSingleBrightestPixelOfTheImageWithout) {
    std::vector<std::uint8_t> without = grey_image(100, 100);
    std::vector<std::uint8_t> with = grey_image(100, 0);
    // Pixel 37 is the brightest in the first image, so it alone is compared: 250 - 200 = 50. The
    // other pixels differ by 100 and would show up if they were counted.
    set_grey(without, 37, 250);
    set_grey(with, 37, 200);
    EXPECT_NEAR(highlight_luminance_delta(without, with, 10, 10), 50.0f / 255.0f, 1e-6f);

    // Of two equally bright pixels the first in pixel order is the one.
    set_grey(without, 20, 250);
    // Pixels 20 and 37 now tie at 250. Taking pixel 20 gives 250 - 230 = 20, while taking 37 would
    // still give 50.
    set_grey(with, 20, 230);
    EXPECT_NEAR(highlight_luminance_delta(without, with, 10, 10), 20.0f / 255.0f, 1e-6f);
}

TEST(AoSplitMetric, TheMeanRunsOverEveryHighlight) {
    // 201 pixels: three highlights, at pixels 5, 6 and 200.
    std::vector<std::uint8_t> without = grey_image(201, 10);
    // Copied before the highlights are painted, so this image holds 10 at those pixels until they
    // are set below. The differences are then 0, 30 and 60, with a mean of 30.
    std::vector<std::uint8_t> with = without;
    for (std::size_t p : {5u, 6u, 200u}) set_grey(without, p, 240);
    set_grey(with, 5, 240);
    set_grey(with, 6, 210);
    set_grey(with, 200, 180);
    // Darkening elsewhere does not count.
    set_grey(with, 0, 0);
    EXPECT_NEAR(highlight_luminance_delta(without, with, 201, 1), 90.0f / 3.0f / 255.0f, 1e-6f);
}

TEST(AoSplitMetric, IdenticalImagesPassAndNoPixelsFail) {
    const std::vector<std::uint8_t> image = grey_image(100, 90);
    const float same = highlight_luminance_delta(image, image, 10, 10);
    EXPECT_EQ(same, 0.0f);
    EXPECT_EQ(specular_preservation_text(same), "PASS (delta=0.0000)");
    // With no highlights there is no mean to take. NaN stands for that case and must read as a
    // failure, not as a perfect match.
    const float none = highlight_luminance_delta({}, {}, 0, 0);
    EXPECT_TRUE(std::isnan(none));
    EXPECT_EQ(specular_preservation_text(none), "FAIL (delta=NaN)");
}

TEST(AoSplitMetric, APictureShortOfItsSizeFailsInsteadOfBeingReadPastItsEnd) {
    const std::vector<std::uint8_t> whole = grey_image(100, 90);
    const std::vector<std::uint8_t> short_by_one = grey_image(99, 90);
    // Either image may be the short one, and two empty images still fall short of the stated 10 x
    // 10. Each case gives NaN, which the verdict text turns into a failure.
    EXPECT_TRUE(std::isnan(highlight_luminance_delta(short_by_one, whole, 10, 10)));
    EXPECT_TRUE(std::isnan(highlight_luminance_delta(whole, short_by_one, 10, 10)));
    EXPECT_TRUE(std::isnan(highlight_luminance_delta({}, {}, 10, 10)));
}

TEST(AoSplitMetric, TheVerdictAllowsOneHundredthAndPrintsFourDecimals) {
    struct Case {
        float delta;
        const char* text;
    };
    // 0.00999, 0.01 and 0.01001 all print as 0.0100, yet the last one fails. The verdict must
    // therefore come from the unrounded delta.
    const Case cases[] = {
        {0.01f, "PASS (delta=0.0100)"},
        {0.00999f, "PASS (delta=0.0100)"},
        {0.01001f, "FAIL (delta=0.0100)"},
        {0.19607843f, "FAIL (delta=0.1961)"},
        {INFINITY, "FAIL (delta=inf)"},
    };
    for (const Case& c : cases) EXPECT_EQ(specular_preservation_text(c.delta), c.text) << c.delta;
}

}  // namespace
}  // namespace qv::viewer::capture
