// The reflection scene's two pictures against host references: the albedo
// rows (sky gradient, floor gradient, the stripe's glow over the stored
// bytes) recomputed here from their formulas, with a few bytes predicted
// by hand; and the band widths and grey levels of the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "viewer/ssr_scene/albedo_picture.hpp"
#include "viewer/ssr_scene/band_picture.hpp"

namespace qv::viewer::ssr_scene {
namespace {

using Texel = std::array<std::uint8_t, 4>;

std::uint8_t to_byte(float v) {
    const float c = std::min(std::max(v, 0.0f), 1.0f);
    return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

// Row y of the albedo picture, from the formulas in single precision.
Texel reference_row(const SsrScenePreset& p, int y) {
    const float size = 1024.0f;
    float h = std::round(std::min(std::max(p.floor_horizon, 0.0f), 1.0f) * size);
    h = std::min(h, 1023.0f);
    const float fy = static_cast<float>(y);
    float colour[3];
    for (int c = 0; c < 3; ++c) {
        if (fy < h) {
            const float t = std::min(std::max(std::pow(fy / h, 0.9f), 0.0f), 1.0f);
            colour[c] = p.background_top[c] + t * (p.background_bottom[c] - p.background_top[c]);
        } else {
            const float t = std::min((fy - h) / (size - h), 1.0f);
            colour[c] = p.floor.color_top[c] + t * (p.floor.color_bottom[c] - p.floor.color_top[c]);
        }
    }
    Texel out{to_byte(colour[0]), to_byte(colour[1]), to_byte(colour[2]), 255};
    const float centre = size * p.stripe.center_y;
    const float w0 = std::max(size * p.stripe.half_thickness, 1.0f);
    const float d = std::fabs(fy - centre) / w0;
    if (d < 1.0f) {
        const float k = (1.0f - d) * (1.0f - d) * p.stripe.glow_strength;
        const float along = std::min(fy / size, 1.0f);
        for (int c = 0; c < 3; ++c) {
            const float g = k * (p.stripe.inner_color[c] + along * (p.stripe.outer_color[c] - p.stripe.inner_color[c]));
            const float x = static_cast<float>(out[c]) / 255.0f;
            out[c] = to_byte(x * (1.0f - k) + g);
        }
    }
    return out;
}

Texel texel(const std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* t = picture.data() + (std::size_t{y} * width + x) * 4;
    return {t[0], t[1], t[2], t[3]};
}

// Every row one colour across the width, and that colour the reference's.
void expect_rows_match_reference(const SsrScenePreset& preset) {
    const std::vector<std::uint8_t> picture = albedo_picture(preset);
    ASSERT_EQ(picture.size(), std::size_t{1024} * 1024 * 4);
    int mismatched = 0;
    for (std::uint32_t y = 0; y < 1024; ++y) {
        const Texel expected = reference_row(preset, static_cast<int>(y));
        for (std::uint32_t x : {0u, 1u, 511u, 1023u}) {
            if (texel(picture, 1024, x, y) != expected && mismatched++ < 5)
                ADD_FAILURE() << "row " << y << " column " << x;
        }
        const std::uint8_t* row = picture.data() + std::size_t{y} * 4096;
        for (std::uint32_t x = 1; x < 1024; ++x)
            if (!std::equal(row, row + 4, row + 4 * x) && mismatched++ < 5) ADD_FAILURE() << "row " << y << " not flat";
    }
    EXPECT_EQ(mismatched, 0);
}

TEST(SsrAlbedoPicture, DefaultPictureByteForByte) {
    const SsrScenePreset preset;
    const std::vector<std::uint8_t> picture = albedo_picture(preset);
    // Horizon round(0.58 * 1024) = 594; stripe centre 0.68 * 1024 = 696.32,
    // half height 20.48 rows.
    EXPECT_EQ(albedo_horizon_row(preset), 594u);
    // Row 0 is background_top: round(255 * (0.04, 0.07, 0.12)).
    EXPECT_EQ(texel(picture, 1024, 0, 0), (Texel{10, 18, 31, 255}));
    // The horizon row starts the floor at color_top: round(255 * (0.16, 0.15, 0.13)).
    EXPECT_EQ(texel(picture, 1024, 300, 594), (Texel{41, 38, 33, 255}));
    // The row above it is the last of the sky, near background_bottom
    // (t = (593 / 594)^0.9): round(255 * (0.24, 0.42, 0.62)) less a little.
    EXPECT_EQ(texel(picture, 1024, 300, 593), (Texel{61, 107, 158, 255}));
    // The stripe centre (row 696, k = 1.5 (1 - 0.32 / 20.48)^2 = 1.4535):
    // red and green glow past 1 and clamp; blue is
    // 30/255 (1 - k) + k (0.95 - 0.7 * 696/1024) = 0.636, byte 162.
    EXPECT_EQ(texel(picture, 1024, 700, 696), (Texel{255, 255, 162, 255}));
    for (int y : {0, 593, 594, 696, 1023}) EXPECT_EQ(texel(picture, 1024, 0, y), reference_row(preset, y)) << y;
    expect_rows_match_reference(preset);
}

struct PictureCase {
    const char* name;
    std::function<void(SsrScenePreset&)> change;
};

const PictureCase kPictureCases[] = {
    {"horizon_at_the_top", [](SsrScenePreset& p) { p.floor_horizon = 0.0f; }},
    {"horizon_at_the_bottom", [](SsrScenePreset& p) { p.floor_horizon = 1.0f; }},
    {"horizon_beyond_the_picture", [](SsrScenePreset& p) { p.floor_horizon = 7.0f; }},
    {"thin_stripe", [](SsrScenePreset& p) { p.stripe.half_thickness = 0.0f; }},
    {"weak_glow", [](SsrScenePreset& p) { p.stripe.glow_strength = 0.5f; }},
    {"stripe_across_the_horizon", [](SsrScenePreset& p) { p.stripe = {0.58f, 0.1f, {0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.0f}, 3.0f}; }},
};

class SsrAlbedoPictureCases : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SsrAlbedoPictureCases, RowsMatchTheReference) {
    SsrScenePreset preset;
    GetParam().change(preset);
    expect_rows_match_reference(preset);
}

INSTANTIATE_TEST_SUITE_P(Cases, SsrAlbedoPictureCases, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SsrAlbedoPicture, HorizonZeroPaintsTheFloorGradientEverywhere) {
    SsrScenePreset preset;
    preset.floor_horizon = 0.0f;
    preset.stripe.center_y = -1.0f;  // out of the picture
    preset.floor.color_top = {1.0f, 0.0f, 0.5f};
    preset.floor.color_bottom = {0.0f, 1.0f, 0.5f};
    const std::vector<std::uint8_t> picture = albedo_picture(preset);
    // t = y / 1024: red falls and green rises by 255 / 1024 a row.
    for (std::uint32_t y : {0u, 1u, 256u, 512u, 1023u}) {
        const float t = static_cast<float>(y) / 1024.0f;
        EXPECT_EQ(texel(picture, 1024, 9, y), (Texel{to_byte(1.0f - t), to_byte(t), 128, 255})) << y;
    }
    EXPECT_EQ(texel(picture, 1024, 0, 512), (Texel{128, 128, 128, 255}));
}

TEST(SsrAlbedoPicture, HorizonOneLeavesOneFloorRow) {
    SsrScenePreset preset;
    preset.floor_horizon = 1.0f;
    preset.stripe.center_y = -1.0f;
    preset.background_top = {0.0f, 0.0f, 1.0f};
    preset.background_bottom = {0.0f, 0.0f, 1.0f};
    preset.floor.color_top = {1.0f, 0.0f, 0.0f};
    const std::vector<std::uint8_t> picture = albedo_picture(preset);
    int sky = 0, floor = 0;
    for (std::uint32_t y = 0; y < 1024; ++y) {
        const Texel t = texel(picture, 1024, 5, y);
        sky += t == Texel{0, 0, 255, 255};
        floor += t == Texel{255, 0, 0, 255};
    }
    EXPECT_EQ(sky, 1023);
    EXPECT_EQ(floor, 1);
    EXPECT_EQ(texel(picture, 1024, 5, 1023), (Texel{255, 0, 0, 255}));
}

TEST(SsrAlbedoPicture, StrongGlowDarkensBeforeAddingAndClamps) {
    // A mid-grey floor under a stripe centred on row 512 (d = 0, k = glow).
    SsrScenePreset preset;
    preset.floor_horizon = 0.0f;
    preset.floor.color_top = preset.floor.color_bottom = {0.5f, 0.5f, 0.5f};
    preset.stripe.center_y = 0.5f;
    struct Case {
        float glow;
        Rgb colour;
        Texel centre;
    };
    // x = 128 / 255 under the stripe; the result is x (1 - k) + k colour.
    const Case cases[] = {
        {0.5f, {0.0f, 0.0f, 0.0f}, {64, 64, 64, 255}},   // half the grey
        {1.0f, {0.2f, 0.4f, 1.0f}, {51, 102, 255, 255}},  // the glow colour alone
        {1.5f, {0.0f, 0.0f, 0.0f}, {0, 0, 0, 255}},      // darkened below zero, clamped
        {1.5f, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},  // 1.25 and more, clamped
        {1.5f, {0.5f, 0.5f, 0.5f}, {127, 127, 127, 255}},  // x (1 - k) + k 0.5 = 0.498
    };
    for (const Case& c : cases) {
        preset.stripe.glow_strength = c.glow;
        preset.stripe.inner_color = preset.stripe.outer_color = c.colour;
        const std::vector<std::uint8_t> picture = albedo_picture(preset);
        EXPECT_EQ(texel(picture, 1024, 0, 512), c.centre) << c.glow;
        EXPECT_EQ(texel(picture, 1024, 0, 512), reference_row(preset, 512)) << c.glow;
        // Outside the stripe the grey is untouched.
        EXPECT_EQ(texel(picture, 1024, 0, 100), (Texel{128, 128, 128, 255}));
    }
}

TEST(SsrBandPicture, BandWidths) {
    struct Case {
        std::uint32_t count, width;
    };
    for (const Case& c : {Case{0, 256}, Case{1, 256}, Case{3, 85}, Case{4, 64}, Case{8, 32}, Case{256, 1},
                          Case{300, 1}, Case{0xFFFFFFFFu, 1}})
        EXPECT_EQ(band_width(c.count), c.width) << c.count;
}

// The columns' grey levels of row `y`.
std::vector<std::uint8_t> band_row(const std::vector<std::uint8_t>& picture, std::uint32_t y) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t x = 0; x < 256; ++x) {
        const Texel t = texel(picture, 256, x, y);
        EXPECT_EQ(t[0], t[1]);
        EXPECT_EQ(t[0], t[2]);
        EXPECT_EQ(t[3], 255);
        out.push_back(t[0]);
    }
    return out;
}

TEST(SsrBandPicture, BrightAndDarkInTurn) {
    // 0.9 * 255 = 229.5 and 0.1 * 255 = 25.5, truncated.
    constexpr std::uint8_t B = 229, D = 25;
    struct Case {
        std::uint32_t count;
        std::function<std::uint8_t(std::uint32_t)> column;
    };
    const Case cases[] = {
        {4, [](std::uint32_t x) { return x < 64 || (x >= 128 && x < 192) ? B : D; }},
        {0, [](std::uint32_t) { return B; }},
        {1, [](std::uint32_t) { return B; }},
        {300, [](std::uint32_t x) { return x % 2 ? D : B; }},
        {3, [](std::uint32_t x) { return x < 85 || (x >= 170 && x < 255) ? B : D; }},
    };
    for (const Case& c : cases) {
        SsrScenePreset preset;
        preset.stripe_count = c.count;
        const std::vector<std::uint8_t> picture = band_picture(preset);
        ASSERT_EQ(picture.size(), std::size_t{256} * 256 * 4);
        for (std::uint32_t y : {0u, 128u, 255u}) {
            const std::vector<std::uint8_t> row = band_row(picture, y);
            for (std::uint32_t x = 0; x < 256; ++x)
                ASSERT_EQ(row[x], c.column(x)) << "count " << c.count << " column " << x << " row " << y;
        }
    }
}

TEST(SsrBandPicture, GreyLevelsAreClampedAndTruncated) {
    struct Case {
        float bright, dark;
        std::uint8_t b, d;
    };
    for (const Case& c : {Case{1.5f, -0.2f, 255, 0}, Case{1.0f, 0.0f, 255, 0}, Case{0.999f, 0.004f, 254, 1}}) {
        SsrScenePreset preset;
        preset.stripe_count = 2;
        preset.stripe_bright_intensity = c.bright;
        preset.stripe_dark_intensity = c.dark;
        const std::vector<std::uint8_t> row = band_row(band_picture(preset), 7);
        EXPECT_EQ(row[0], c.b) << c.bright;
        EXPECT_EQ(row[127], c.b) << c.bright;
        EXPECT_EQ(row[128], c.d) << c.dark;
        EXPECT_EQ(row[255], c.d) << c.dark;
    }
}

}  // namespace
}  // namespace qv::viewer::ssr_scene
