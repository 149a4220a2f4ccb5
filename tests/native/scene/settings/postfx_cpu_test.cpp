// The host post-processing of a read-back frame: which buffers it refuses,
// when each effect runs, and what each one does to a picture, predicted from
// the picture's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/settings/ambient_fill.hpp"
#include "scene/settings/bloom_filter.hpp"
#include "scene/settings/postfx_cpu.hpp"
#include "frame_images.hpp"

namespace qv::scene::settings {
namespace {

using testing::Frame;
using testing::Rgba;
using testing::save_frame_png;

// The families of one scene, all off.
struct Families {
    SsgiFamily ssgi;
    SsrFamily ssr;
    BloomFamily bloom;

    PostfxFamilies view() const { return {ssgi, ssr, bloom}; }
    Result<void> run(Frame& frame) const { return apply_runtime_postfx_cpu(view(), frame.width, frame.height, frame.span()); }
};

// A frame with a different value in every byte, so that any change shows.
Frame patterned_frame(std::uint32_t width, std::uint32_t height) {
    Frame frame(width, height, {0, 0, 0, 0});
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<std::uint8_t>(i * 37 % 251);
    return frame;
}

// The byte a channel value in [0, 1] is written as: truncated, not rounded.
int byte_of(double v) { return static_cast<int>(std::min(1.0, std::max(0.0, v)) * 255.0); }

TEST(RuntimePostfx, RefusesABufferOfAnotherLengthAndLeavesItUntouched) {
    Families families;
    families.ssgi.enable();
    families.ssr.enable();
    families.bloom.enable();
    for (const std::ptrdiff_t delta : {-1, 4, -64}) {
        SCOPED_TRACE(delta);
        Frame frame = patterned_frame(4, 4);
        frame.bytes.resize(static_cast<std::size_t>(64 + delta));
        const std::vector<std::uint8_t> before = frame.bytes;
        const auto result = apply_runtime_postfx_cpu(families.view(), 4, 4, frame.span());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(frame.bytes, before);
    }
}

// Sides whose byte count does not fit in memory's address range: 2^31 x 2^31
// x 4 bytes is 2^64, which a plain product wraps to 0 and so to the length
// of an empty buffer.
TEST(RuntimePostfx, RefusesAFrameTooLargeToAddress) {
    Families families;
    families.ssgi.enable();
    families.ssr.enable();
    families.bloom.enable();
    constexpr std::uint32_t kSide = 1u << 31;
    std::vector<std::uint8_t> empty;
    const auto result = apply_runtime_postfx_cpu(families.view(), kSide, kSide, empty);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(result.error().message(), "post-processing cannot address a 2147483648x2147483648 RGBA8 frame");
}

TEST(RuntimePostfx, LeavesTheFrameAsItIsWhileEveryFamilyIsOff) {
    Families families;
    families.bloom.enable();
    families.bloom.disable();
    Frame frame = patterned_frame(16, 9);
    const std::vector<std::uint8_t> before = frame.bytes;
    ASSERT_TRUE(families.run(frame).ok());
    EXPECT_EQ(frame.bytes, before);

    // An empty frame is not an error.
    families.ssgi.enable();
    Frame empty(0, 7, {});
    EXPECT_TRUE(families.run(empty).ok());
}

struct FillCase {
    std::string name;
    float intensity;
    std::uint32_t ray_steps;
    float ray_radius;
    float ibl_fallback;
    Rgba in;
    Rgba out;
};

TEST(AmbientFill, LiftsDarkPixelsByTheSettingsLevel) {
    // Level 0.24 at intensity 8, 96 steps, radius 16: black gains 0.24 in
    // red and green and 0.216 in blue without fallback; with full fallback
    // red gains 0.204 and blue the whole 0.24.
    const FillCase cases[] = {
        {"strong, black", 8.0f, 96, 16.0f, 0.0f, {0, 0, 0, 255}, {61, 61, 55, 255}},
        {"strong, black, full fallback", 8.0f, 96, 16.0f, 1.0f, {0, 0, 0, 17}, {52, 61, 61, 17}},
        {"strong, white", 8.0f, 96, 16.0f, 0.0f, {255, 255, 255, 0}, {255, 255, 255, 0}},
        // (1 - 128/255) x 0.24 = 0.1195 on grey 128: 158.5 and, for blue, 155.4.
        {"strong, grey", 8.0f, 96, 16.0f, 0.0f, {128, 128, 128, 90}, {158, 158, 155, 90}},
        // Defaults: level 0.00234375, under one byte step.
        {"defaults, black", 1.0f, 24, 5.0f, 0.3f, {0, 0, 0, 255}, {0, 0, 0, 255}},
        // Few steps and a tiny radius hit the factors' floors 0.2 and 0.1:
        // level 0.24 x 0.2 x 0.1 = 0.0048, one byte step on black.
        {"floors, black", 8.0f, 1, 0.01f, 0.0f, {0, 0, 0, 255}, {1, 1, 1, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Families families;
        render::lighting_settings::PySSGISettings settings;
        settings.intensity = c.intensity;
        settings.ray_steps = c.ray_steps;
        settings.ray_radius = c.ray_radius;
        settings.ibl_fallback = c.ibl_fallback;
        ASSERT_TRUE(families.ssgi.set_settings(settings).ok());
        families.ssgi.enable();
        Frame frame(3, 2, c.in);
        ASSERT_TRUE(families.run(frame).ok());
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(frame.at(x, y), c.out) << x << "," << y;
    }
    EXPECT_FLOAT_EQ(ambient_fill_level(render::lighting_settings::PySSGISettings{}), 0.00234375f);
}

// A grey frame with a red box near the top; its alpha differs on every row.
Frame box_frame() {
    Frame frame(48, 48, {128, 128, 128, 0});
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 48; ++x) frame.bytes[(std::size_t{y} * 48 + x) * 4 + 3] = static_cast<std::uint8_t>(5 * y);
    frame.fill_rect(16, 4, 32, 12, {255, 0, 0, 255});
    return frame;
}

TEST(MirrorBlend, ReflectsTheTopBoxIntoTheMirroredRowsOnly) {
    Families families;
    render::lighting_settings::PySSRSettings settings;
    settings.intensity = 10.0f;      // strength 0.45
    settings.edge_fade = 0.0f;       // weight grows linearly with the row
    settings.roughness_fade = 0.0f;  // no roughness damping
    ASSERT_TRUE(families.ssr.set_settings(settings).ok());
    families.ssr.enable();
    const Frame original = box_frame();
    Frame frame = original;
    ASSERT_TRUE(families.run(frame).ok());
    save_frame_png("mirror_blend_box.png", frame, 6);

    // Row y mixes in row 47 - y with weight y / 47 x 0.45; the reflected red
    // loses 15 % (green 10 %) on the way.
    const auto predicted = [&](std::uint32_t x, std::uint32_t y) {
        const double u = y / 47.0 * 0.45;
        const Rgba o = original.at(x, y);
        const Rgba m = original.at(x, 47 - y);
        return std::array<int, 3>{byte_of(m[0] / 255.0 * u * 0.85 + o[0] / 255.0 * (1 - u)),
                                  byte_of(m[1] / 255.0 * u * 0.9 + o[1] / 255.0 * (1 - u)),
                                  byte_of(m[2] / 255.0 * u + o[2] / 255.0 * (1 - u))};
    };
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 48; ++x) {
            const Rgba got = frame.at(x, y);
            ASSERT_EQ(got[3], original.at(x, y)[3]) << x << "," << y;  // alpha is never touched
            if (y == 0) {
                ASSERT_EQ(got, original.at(x, y)) << x;  // the top row has weight 0
                continue;
            }
            const auto want = predicted(x, y);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
            // In the lower half, red shows exactly where the box mirrors to:
            // rows 36 to 43, columns 16 to 31.
            if (y >= 24) {
                const bool in_reflection = x >= 16 && x < 32 && y >= 36 && y < 44;
                EXPECT_EQ(got[0] - got[1] > 20, in_reflection) << x << "," << y;
            }
        }
    // The reflection's first row (mirror of box row 4): about (164, 75, 75).
    EXPECT_NEAR(frame.at(20, 43)[0], 164, 1);
    EXPECT_NEAR(frame.at(20, 43)[1], 75, 1);
}

TEST(MirrorBlend, LeavesASingleRowFrameAsItIs) {
    Families families;
    render::lighting_settings::PySSRSettings settings;
    settings.intensity = 10.0f;
    ASSERT_TRUE(families.ssr.set_settings(settings).ok());
    families.ssr.enable();
    Frame frame = patterned_frame(9, 1);
    const std::vector<std::uint8_t> before = frame.bytes;
    ASSERT_TRUE(families.run(frame).ok());
    EXPECT_EQ(frame.bytes, before);
}

TEST(MirrorBlend, DefaultsBlendTheBottomRowByAFewPercent) {
    // Defaults: 0.45 x 0.125 x (1 - 0.4) = 0.03375 in the bottom row; white
    // above black, the bottom row gains 0.03375 x (0.85, 0.9, 1) of white.
    Families families;
    families.ssr.enable();
    Frame frame(2, 5, {0, 0, 0, 255});
    frame.fill_rect(0, 0, 2, 1, {255, 255, 255, 255});
    ASSERT_TRUE(families.run(frame).ok());
    EXPECT_EQ(frame.at(1, 4), (Rgba{7, 7, 8, 255}));
    EXPECT_EQ(frame.at(1, 0), (Rgba{255, 255, 255, 255}));
}

// Share of the blur kernel of radius rb (weights 1 / (|k| + 1)) that lies
// d or more pixels to one side: what a pixel d pixels outside a wide bright
// area collects of it.
double kernel_share_beyond(int rb, int d) {
    double all = 0.0, beyond = 0.0;
    for (int k = -rb; k <= rb; ++k) {
        const double w = 1.0 / (std::abs(k) + 1);
        all += w;
        if (k >= d) beyond += w;
    }
    return beyond / all;
}

struct GlowCase {
    float radius;
    int reach;  // pixels the glow spreads beyond the square
};

TEST(Bloom, GlowSpreadsOverTheBlurRadiusAroundABrightSquareAndNowhereElse) {
    // A 16 x 16 square of (200, 180, 40) on black; a hard threshold of 0.5
    // passes it whole (luminance 0.68) and strength 4 without softness adds
    // 0.8 of the blurred square.
    const Rgba square{200, 180, 40, 255};
    constexpr std::uint32_t x0 = 24, x1 = 40, y0 = 16, y1 = 32;
    constexpr double k = 0.8;
    for (const GlowCase c : {GlowCase{0.3f, 1}, GlowCase{2.5f, 3}, GlowCase{100.0f, 6}}) {
        SCOPED_TRACE(c.radius);
        Families families;
        ASSERT_TRUE(families.bloom.set_settings({.threshold = 0.5, .softness = 0.0, .strength = 4.0, .radius = c.radius}).ok());
        families.bloom.enable();
        Frame frame(64, 48, {0, 0, 0, 255});
        frame.fill_rect(x0, y0, x1, y1, square);
        ASSERT_TRUE(families.run(frame).ok());
        save_frame_png("bloom_square_r" + std::to_string(c.reach) + ".png", frame, 6);

        const int r = c.reach;
        for (std::uint32_t y = 0; y < 48; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) {
                const bool near = static_cast<int>(x) >= static_cast<int>(x0) - r && static_cast<int>(x) < static_cast<int>(x1) + r &&
                                  static_cast<int>(y) >= static_cast<int>(y0) - r && static_cast<int>(y) < static_cast<int>(y1) + r;
                if (!near) {
                    ASSERT_EQ(frame.at(x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
                }
            }
        // Straight out from each side through the middle of the square, the
        // glow at distance d is the kernel's share beyond d, in the square's
        // hue, down to nothing one pixel past the reach.
        for (int d = 1; d <= r + 1; ++d) {
            SCOPED_TRACE(d);
            const double share = kernel_share_beyond(r, d) * k;
            const std::array<Rgba, 4> samples{frame.at(x1 - 1 + d, 23), frame.at(x0 - d, 23),
                                              frame.at(31, y1 - 1 + d), frame.at(31, y0 - d)};
            for (const Rgba& got : samples) {
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], byte_of(square[ch] / 255.0 * share), 1) << ch;
                EXPECT_EQ(got[3], 255);
                if (d <= r) {
                    EXPECT_GT(got[0], 0);
                }
            }
        }
        // Inside, the square gains 0.8 of itself: red and green saturate,
        // blue 40 -> 72.
        const Rgba centre = frame.at(31, 23);
        EXPECT_EQ(centre[0], 255);
        EXPECT_EQ(centre[1], 255);
        EXPECT_NEAR(centre[2], 72, 1);
    }
}

TEST(Bloom, BlurRadiusRoundsTheSettingIntoOneToSix) {
    const std::pair<float, int> cases[] = {{0.3f, 1}, {0.5f, 1}, {1.49f, 1}, {1.5f, 2}, {2.5f, 3},
                                           {6.4f, 6}, {100.0f, 6}, {INFINITY, 6}};
    for (const auto& [radius, blur] : cases) EXPECT_EQ(bloom_blur_radius(radius), blur) << radius;
}

TEST(Bloom, LeavesAFrameBelowTheKneeUnchanged) {
    // Defaults: threshold 1.5 with knee 0.75, so nothing under luminance
    // 0.75 feeds the glow; a ramp of greys up to 190 (0.745) stays as it is.
    Families families;
    families.bloom.enable();
    Frame frame(16, 16, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const auto v = static_cast<std::uint8_t>((x + 16 * y) * 190 / 255);
            frame.fill_rect(x, y, x + 1, y + 1, {v, v, v, static_cast<std::uint8_t>(x)});
        }
    const std::vector<std::uint8_t> before = frame.bytes;
    ASSERT_TRUE(families.run(frame).ok());
    EXPECT_EQ(frame.bytes, before);
}

TEST(RuntimePostfx, RunsTheFillBeforeTheMirrorBlend) {
    // The fill turns black into (61, 61, 55) everywhere; the mirror blend then
    // mixes that with itself at weight 0.45 in the bottom row, which loses
    // 15 % of the reflected red and 10 % of the green: (56, 58, 55). The other
    // order would leave (61, 61, 55).
    Families families;
    render::lighting_settings::PySSGISettings fill;
    fill.intensity = 8.0f;
    fill.ray_steps = 96;
    fill.ray_radius = 16.0f;
    fill.ibl_fallback = 0.0f;
    ASSERT_TRUE(families.ssgi.set_settings(fill).ok());
    render::lighting_settings::PySSRSettings mirror;
    mirror.intensity = 10.0f;
    mirror.edge_fade = 0.0f;
    mirror.roughness_fade = 0.0f;
    ASSERT_TRUE(families.ssr.set_settings(mirror).ok());
    families.ssgi.enable();
    families.ssr.enable();
    Frame frame(4, 6, {0, 0, 0, 255});
    ASSERT_TRUE(families.run(frame).ok());
    EXPECT_EQ(frame.at(2, 0), (Rgba{61, 61, 55, 255}));
    EXPECT_NEAR(frame.at(2, 5)[0], 56, 1);
    EXPECT_NEAR(frame.at(2, 5)[1], 58, 1);
}

}  // namespace
}  // namespace qv::scene::settings
