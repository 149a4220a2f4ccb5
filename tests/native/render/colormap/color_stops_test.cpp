/*
 * Bakes lists of colour stops into palettes of 256 RGBA entries and checks the entries, the stored
 * stops and the error messages. Entry i samples the domain at min + i / 255 * (max - min) and
 * blends the two stops around that point; outside the stops the end colour is repeated. The stops
 * are sorted by value before they are blended, so callers may pass them in another order. Input is
 * checked in a fixed order, and the first failure alone is reported.
 */
#include "render/colormap/color_stops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::render::colormap {
namespace {

std::array<int, 4> palette_entry(const BakedColormap& baked, std::size_t i) {
    return {baked.palette[4 * i], baked.palette[4 * i + 1], baked.palette[4 * i + 2], baked.palette[4 * i + 3]};
}

// A bake that succeeds yields "<ok>", which equals none of the expected messages, so an input that
// is wrongly accepted fails the comparison and shows why.
std::string bake_error(std::vector<ColorStop> stops, float min, float max) {
    auto baked = bake_color_stops(std::move(stops), min, max);
    return baked.ok() ? "<ok>" : baked.error().message();
}

TEST(ColorStops, BlackToWhiteBakesEveryGreyLevel) {
    auto baked = bake_color_stops({{0.0f, "#000000"}, {1.0f, "#FFFFFF"}}, 0.0f, 1.0f);
    ASSERT_TRUE(baked.ok());
    ASSERT_EQ(baked->palette.size(), 1024u);
    // Entry i samples i / 255, and that share of the way from 0 to 255 is i itself.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(palette_entry(*baked, i), (std::array<int, 4>{i, i, i, 255})) << i;
}

TEST(ColorStops, StopsAreSortedStablyAndKeepTheirText) {
    auto baked = bake_color_stops({{1.0f, "#FF0000"}, {0.0f, " #0000ff"}}, 0.0f, 1.0f);
    ASSERT_TRUE(baked.ok());
    EXPECT_EQ(palette_entry(*baked, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(palette_entry(*baked, 255), (std::array<int, 4>{255, 0, 0, 255}));
    ASSERT_EQ(baked->stops.size(), 2u);
    // The stops come back sorted but with their text untouched, leading space and letter case
    // included, although the parser ignores both.
    EXPECT_EQ(baked->stops[0].color, " #0000ff");
    EXPECT_EQ(baked->stops[1].color, "#FF0000");
}

TEST(ColorStops, EqualStopsMakeAHardStepTakingTheEarlierColourAtTheStep) {
    auto baked = bake_color_stops(
        {{0.0f, "#000000"}, {0.5f, "#FF0000"}, {0.5f, "#0000FF"}, {1.0f, "#FFFFFF"}}, 0.0f, 1.0f);
    ASSERT_TRUE(baked.ok());
    EXPECT_EQ(palette_entry(*baked, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(palette_entry(*baked, 127), (std::array<int, 4>{254, 0, 0, 255}));  // 127/255 of the way to 0.5
    // Entry 128 samples 128/255 = 0.50196, which is 1/255 of the way from 0.5 to 1: blue has moved
    // one level towards white.
    EXPECT_EQ(palette_entry(*baked, 128), (std::array<int, 4>{1, 1, 255, 255}));
    EXPECT_EQ(palette_entry(*baked, 255), (std::array<int, 4>{255, 255, 255, 255}));

    // A sample exactly at the doubled stop lies in the segment before it: red.
    const float step = (128.0f / 255.0f) * (1.0f - 0.0f) + 0.0f;  // what entry 128 samples
    // The stop has to equal the sample bit for bit, so its value is computed with the same float
    // expression instead of being written as a decimal.
    auto exact = bake_color_stops({{0.0f, "#000000"}, {step, "#FF0000"}, {step, "#0000FF"}, {1.0f, "#FFFFFF"}},
                                  0.0f, 1.0f);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(palette_entry(*exact, 128), (std::array<int, 4>{255, 0, 0, 255}));
    // The next entry is 1/127 of the way from the step to 1, and 255 / 127 = 2.008 rounds to 2.
    EXPECT_EQ(palette_entry(*exact, 129), (std::array<int, 4>{2, 2, 255, 255}));
}

TEST(ColorStops, AWiderDomainRepeatsTheEndColoursExactly) {
    auto baked = bake_color_stops({{0.25f, "#102030"}, {0.75f, "#405060"}}, 0.0f, 1.0f);
    ASSERT_TRUE(baked.ok());
    // 63/255 = 0.247 still lies before the first stop, while 64/255 = 0.251 lies past it. At the
    // other end 192/255 = 0.753 is the first sample beyond 0.75.
    for (int i = 0; i <= 63; ++i) EXPECT_EQ(palette_entry(*baked, i), (std::array<int, 4>{16, 32, 48, 255})) << i;
    for (int i = 192; i < 256; ++i) EXPECT_EQ(palette_entry(*baked, i), (std::array<int, 4>{64, 80, 96, 255})) << i;
}

TEST(ColorStops, ColourTextsParseOrFailWithTheirOwnMessage) {
    const struct {
        const char* text;
        std::string expected;  // "r,g,b" or the error message
    } cases[] = {
        {"  ##ff8000 ", "255,128,0"},
        {"#AbCdEf", "171,205,239"},
        {"000000", "0,0,0"},
        {"#ff80", "HTML color must be #RRGGBB, got: #ff80"},
        {"#ff8000ff", "HTML color must be #RRGGBB, got: #ff8000ff"},
        {"", "HTML color must be #RRGGBB, got: #"},
        {"#ff80zz", "Invalid hex color: invalid digit found in string"},
        {"#+f8000", "Invalid hex color: invalid digit found in string"},
        {"#\xC3\xA9\xC3\xA9\xC3\xA9", "Invalid hex color: invalid digit found in string"},  // six bytes, not ASCII
    };
    // Spaces around the text and any number of leading # are dropped, then exactly six bytes must
    // remain. The length message shows the text with one # put back, so the empty string reads as
    // "#". Length is tested before digits: six bytes that are no hex digits, a plus sign among
    // them, get the digit message.
    for (const auto& c : cases) {
        auto color = parse_html_color(c.text);
        const std::string got = color.ok() ? std::to_string((*color)[0]) + "," + std::to_string((*color)[1]) + "," +
                                                 std::to_string((*color)[2])
                                           : color.error().message();
        EXPECT_EQ(got, c.expected) << c.text;
        if (color.ok()) {
            // The text has no place for alpha, so eight digits are refused and each parsed colour
            // is opaque.
            EXPECT_EQ((*color)[3], 255);
        }
    }
}

TEST(ColorStops, ChecksRunInTheirOrderAndTheFirstFailureIsReported) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Most inputs here break more than one rule, and the expected text tells which check comes
    // first: the number of stops, then finite stop values, a finite domain, min below max, and the
    // colours last.
    EXPECT_EQ(bake_error({}, 0, 1), "stops must not be empty");
    EXPECT_EQ(bake_error({{0, "#zzzzzz"}}, 5, 5), "stops must contain at least two entries");
    // A NaN has no place in an ascending order, so such a stop is refused; the infinite domain in
    // the same call goes unreported.
    EXPECT_EQ(bake_error({{nan, "#000000"}, {1, "#000000"}}, inf, 0), "stop values must be finite numbers");
    EXPECT_EQ(bake_error({{0, "#000000"}, {-inf, "#000000"}}, 0, 1), "stop values must be finite numbers");
    EXPECT_EQ(bake_error({{0, "#000000"}, {1, "#000000"}}, 0, inf), "domain values must be finite");
    EXPECT_EQ(bake_error({{0, "#000000"}, {1, "#000000"}}, nan, 1), "domain values must be finite");
    EXPECT_EQ(bake_error({{0, "bad"}, {1, "#000000"}}, 5, 5), "domain min must be < max");
    EXPECT_EQ(bake_error({{0, "#000000"}, {1, "#000000"}}, 2, 1), "domain min must be < max");
    // Colours are parsed in sorted order: the stop at 0 is looked at first.
    EXPECT_EQ(bake_error({{1, "#12"}, {0, "#gggggg"}}, 0, 1), "Invalid hex color: invalid digit found in string");
}

}  // namespace
}  // namespace qv::render::colormap
