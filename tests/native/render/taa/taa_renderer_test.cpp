// The temporal resolve on lavapipe and llvmpipe, on small half-float images.
//
// The test image B ramps red across (0.2 to 0.7) and blue down (0.3 to 1.0)
// at green 0.5; A is B plus 0.01 in every channel. Away from the border a
// pixel's 3 x 3 neighbourhood of either image is centred on the pixel's own
// value and its YCoCg box reaches 0.0256 either way in luma (0 change in
// chroma), so the other image as history lies well inside it: it is
// blended in unclipped, and every blend the resolve makes there follows
// from the history weight alone. On the border the clamped neighbourhood's
// mean moves off the pixel and the history may be clipped; only the blends
// that keep no history are predicted there.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"
#include "support/test_pictures.hpp"
#include "render/taa/gpu/taa_renderer.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::taa {
namespace {

using gpu::testing::GpuTest;

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<float> rgba;  // rows top first

    float at(std::uint32_t x, std::uint32_t y, int channel) const { return rgba[(y * width + x) * 4 + channel]; }
};

// Values as a half-float texture holds them.
float as_half(float v) { return foundation::util::half_to_float(foundation::util::float_to_half(v)); }

Image ramp(std::uint32_t width, std::uint32_t height, float offset = 0.0f) {
    Image image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (float v : {0.2f + 0.5f * x / (width - 1) + offset, 0.5f + offset, 0.3f + 0.1f * y + offset, 1.0f})
                image.rgba.push_back(as_half(v));
    return image;
}

// A grey background with a bright square of `side` pixels at (left, top).
Image square(std::uint32_t size, std::uint32_t left, std::uint32_t top, std::uint32_t side) {
    Image image{size, size, {}};
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            const bool in = x >= left && x < left + side && y >= top && y < top + side;
            for (float v : {in ? 0.9f : 0.2f, in ? 0.8f : 0.2f, in ? 0.3f : 0.2f, 1.0f}) image.rgba.push_back(as_half(v));
        }
    return image;
}

void save_png(const Image& image, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    for (float v : image.rgba) bytes.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
    ::qv::testing::save_test_png(name, bytes, image.width, image.height);
}

class TaaRendererTest : public GpuTest {
protected:
    gpu::Texture upload_rgba16f(const Image& image) {
        const gpu::Texture texture = make_texture(image.width, image.height, WGPUTextureFormat_RGBA16Float,
                                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<std::uint16_t> halves;
        for (float v : image.rgba) halves.push_back(foundation::util::float_to_half(v));
        gpu::write_texture(queue(), {texture}, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                           {0, image.width * 8, image.height}, {image.width, image.height, 1});
        return texture;
    }

    // A velocity texture of one motion everywhere (RG32Float, not filterable).
    gpu::Texture velocity_field(std::uint32_t width, std::uint32_t height, float vx, float vy) {
        const gpu::Texture texture = make_texture(width, height, WGPUTextureFormat_RG32Float,
                                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        std::vector<float> values;
        for (std::uint32_t i = 0; i < width * height; ++i) values.insert(values.end(), {vx, vy});
        gpu::write_texture(queue(), {texture}, gpu::bytes_of(std::span<const float>(values)), {0, width * 8, height},
                           {width, height, 1});
        return texture;
    }

    // One frame: uploads `current`, resolves it with the velocity and
    // returns the resolved image.
    Image resolve(TaaRenderer& taa, const Image& current, float vx = 0.0f, float vy = 0.0f,
                  const std::string& name = {}) {
        const gpu::Texture colour = upload_rgba16f(current);
        const gpu::Texture velocity = velocity_field(current.width, current.height, vx, vy);
        // Linear depth, as the G-buffer keeps it: bound, not read.
        const gpu::Texture depth = make_texture(current.width, current.height, WGPUTextureFormat_R32Float,
                                                WGPUTextureUsage_TextureBinding);
        Result<bool> ran = false;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            ran = taa.execute(device(), encoder, queue(), make_view(colour), make_view(velocity), make_view(depth));
        });
        EXPECT_TRUE(ran.ok()) << ran.error().message();
        EXPECT_TRUE(ran.ok() && *ran);
        EXPECT_TRUE(reports_.take_errors().empty());
        auto bytes = gpu::read_texture(device(), queue(), taa.history_texture(taa.history_index()).texture(), 8);
        EXPECT_TRUE(bytes.ok());
        Image out{current.width, current.height, foundation::util::halves_to_floats(*bytes)};
        if (!name.empty()) save_png(out, name + "_" + std::string(display_name(GetParam())));
        return out;
    }

    TaaRenderer make_taa(std::uint32_t width, std::uint32_t height) {
        auto created = TaaRenderer::create(device(), width, height);
        EXPECT_TRUE(created.ok()) << created.error().message();
        created->set_enabled(true);
        return std::move(*created);
    }
};

// Every channel of every pixel (or of those `where` picks) within `tolerance`.
void expect_image(const Image& got, const std::function<float(std::uint32_t, std::uint32_t, int)>& want,
                  float tolerance, const std::string& what,
                  const std::function<bool(std::uint32_t, std::uint32_t)>& where = nullptr) {
    for (std::uint32_t y = 0; y < got.height; ++y)
        for (std::uint32_t x = 0; x < got.width; ++x) {
            if (where && !where(x, y)) continue;
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(got.at(x, y, ch), want(x, y, ch), tolerance)
                    << what << " channel " << ch << " at (" << x << ", " << y << ")";
        }
}

constexpr float kHalfTolerance = 0.0015f;  // a few half-float steps near 1

// Pixels off the border of a width x height image.
std::function<bool(std::uint32_t, std::uint32_t)> interior(std::uint32_t width, std::uint32_t height) {
    return [=](std::uint32_t x, std::uint32_t y) { return x > 0 && y > 0 && x + 1 < width && y + 1 < height; };
}

TEST_P(TaaRendererTest, TheFirstResolveAfterConstructionOrResizeIsTheCurrentImage) {
    TaaRenderer taa = make_taa(64, 8);
    EXPECT_TRUE(taa.history_reset_pending());
    const Image b = ramp(64, 8), a = ramp(64, 8, 0.01f);
    expect_image(resolve(taa, b, 0, 0, "taa_first"), [&](auto x, auto y, int c) { return b.at(x, y, c); },
                 kHalfTolerance, "first resolve");
    EXPECT_FALSE(taa.history_reset_pending());
    EXPECT_EQ(taa.history_index(), 1u);

    // The next frame blends: A over history B keeps a tenth of A's offset.
    expect_image(resolve(taa, a), [&](auto x, auto y, int c) { return c == 3 ? 1.0f : b.at(x, y, c) + 0.001f; },
                 kHalfTolerance, "second resolve", interior(64, 8));
    EXPECT_EQ(taa.history_index(), 0u);

    auto prepared = TaaRenderer::prepare_resize(device(), 32, 8);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    EXPECT_EQ(taa.dispatch_size(), (std::array<std::uint32_t, 2>{64, 8}));  // not changed by preparing
    taa.commit_resize(std::move(*prepared));
    EXPECT_EQ(taa.dispatch_size(), (std::array<std::uint32_t, 2>{32, 8}));
    EXPECT_EQ(taa.settings().resolution, (std::array<float, 2>{32.0f, 8.0f}));
    EXPECT_TRUE(taa.history_reset_pending());
    const Image small = ramp(32, 8);
    expect_image(resolve(taa, small, 0, 0, "taa_after_resize"),
                 [&](auto x, auto y, int c) { return small.at(x, y, c); }, kHalfTolerance, "after resize");
}

TEST_P(TaaRendererTest, AStaticImageConvergesGeometricallyToItself) {
    TaaRenderer taa = make_taa(64, 8);
    const Image b = ramp(64, 8), a = ramp(64, 8, 0.01f);
    resolve(taa, a);  // the history starts 0.01 away from B
    float remaining = 0.01f;
    Image out;
    for (int frame = 1; frame <= 40; ++frame) {
        out = resolve(taa, b);
        remaining *= 0.9f;
        if (frame == 1 || frame == 5 || frame == 40)
            expect_image(out, [&](auto x, auto y, int c) { return c == 3 ? 1.0f : b.at(x, y, c) + remaining; },
                         0.003f, "frame " + std::to_string(frame), interior(64, 8));
    }
    save_png(out, "taa_static_40_" + std::string(display_name(GetParam())));
    expect_image(out, [&](auto x, auto y, int c) { return b.at(x, y, c); }, 0.003f, "converged");
}

// A bright square jumps 8 pixels with no motion vectors: where it was, the
// neighbourhood is plain background and the history is clipped to it; where
// it now is, the history of background is clipped to the square. No ghost
// is left behind and the square shows at once.
TEST_P(TaaRendererTest, AMovedImageLeavesNoGhost) {
    TaaRenderer taa = make_taa(32, 32);
    const Image before = square(32, 6, 6, 8), after = square(32, 18, 18, 8);
    save_png(before, "taa_square_input0");
    save_png(after, "taa_square_input1");
    resolve(taa, before, 0, 0, "taa_square_frame0");
    const Image out = resolve(taa, after, 0, 0, "taa_square_frame1");
    // Pixels whose 3 x 3 neighbourhood lies wholly inside or outside the new
    // square; the old square's whole area among them.
    const auto settled = [](std::uint32_t x, std::uint32_t y) {
        const bool inside = x >= 19 && x <= 24 && y >= 19 && y <= 24;
        const bool outside = x + 1 < 18 || x > 26 || y + 1 < 18 || y > 26;
        return inside || outside;
    };
    expect_image(out, [&](auto x, auto y, int c) { return after.at(x, y, c); }, 0.002f, "moved square", settled);
    // On the square's rim, where the neighbourhood holds both colours, the
    // old picture may stay, but never more than the history weight of it.
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(out.at(x, y, c) - after.at(x, y, c)),
                          0.9f * std::abs(before.at(x, y, c) - after.at(x, y, c)) + 0.002f)
                    << "channel " << c << " at (" << x << ", " << y << ")";
}

TEST_P(TaaRendererTest, MotionDecidesHowMuchHistoryIsKept) {
    const Image b = ramp(64, 8), a = ramp(64, 8, 0.01f);
    const float slope = 0.5f / 63;  // red per pixel
    struct Case {
        const char* name;
        float vx;
        // The expected red, green and blue offsets from B at column x.
        std::function<std::array<float, 3>(std::uint32_t)> offset;
    };
    const Case cases[] = {
        {"still", 0.0f, [](std::uint32_t) { return std::array<float, 3>{0.009f, 0.009f, 0.009f}; }},
        // |v| x motion scale = 2: the history is dropped.
        {"fast", 0.02f, [](std::uint32_t) { return std::array<float, 3>{0, 0, 0}; }},
        // Half a pixel and a bit to the left: weight 0.9 x (1 - 0.45), the
        // history read 0.576 pixels to the left on the red ramp; column 0
        // would read left of the image and keeps no history.
        {"slow", 0.0045f,
         [slope](std::uint32_t x) {
             if (x == 0) return std::array<float, 3>{0, 0, 0};
             const float w = 0.9f * (1.0f - 0.45f);
             return std::array<float, 3>{w * (0.01f - 0.576f * slope), w * 0.01f, w * 0.01f};
         }},
    };
    const auto inside = interior(64, 8);
    for (const Case& c : cases) {
        TaaRenderer taa = make_taa(64, 8);
        resolve(taa, a);
        const Image out = resolve(taa, b, c.vx, 0.0f, std::string("taa_motion_") + c.name);
        // Pixels that keep no history are the current image even on the border.
        expect_image(
            out, [&](auto x, auto y, int ch) { return ch == 3 ? 1.0f : b.at(x, y, ch) + c.offset(x)[ch]; },
            kHalfTolerance, c.name, [&](auto x, auto y) { return c.offset(x)[1] == 0.0f || inside(x, y); });
    }
}

TEST_P(TaaRendererTest, ADisabledRendererRecordsNothing) {
    auto created = TaaRenderer::create(device(), 16, 16);
    ASSERT_TRUE(created.ok()) << created.error().message();
    TaaRenderer& taa = *created;
    EXPECT_FALSE(taa.enabled());
    const gpu::Texture colour = make_texture(16, 16, WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding);
    Result<bool> ran = true;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        ran = taa.execute(device(), encoder, queue(), make_view(colour), make_view(colour), make_view(colour));
    });
    ASSERT_TRUE(ran.ok());
    EXPECT_FALSE(*ran);
    EXPECT_EQ(taa.history_index(), 0u);
    EXPECT_TRUE(taa.history_reset_pending());
}

TEST_P(TaaRendererTest, AnEmptySizeIsRefusedAndLeavesTheRendererAsItWas) {
    EXPECT_FALSE(TaaRenderer::create(device(), 0, 8).ok());
    TaaRenderer taa = make_taa(16, 16);
    resolve(taa, ramp(16, 16));
    const auto refused = TaaRenderer::prepare_resize(device(), 16, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(taa.dispatch_size(), (std::array<std::uint32_t, 2>{16, 16}));
    EXPECT_EQ(taa.history_index(), 1u);
    EXPECT_FALSE(taa.history_reset_pending());
}

TEST_P(TaaRendererTest, ViewsThatDoNotFitTheResolveAreAnError) {
    TaaRenderer taa = make_taa(16, 16);
    // A depth-format texture cannot stand in for the colour image.
    const gpu::Texture depth =
        make_texture(16, 16, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_TextureBinding);
    const gpu::Texture colour = make_texture(16, 16, WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding);
    Result<bool> ran = true;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        ran = taa.execute(device(), encoder, queue(), make_view(depth), make_view(colour), make_view(colour));
    });
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().kind(), ErrorKind::Render);
    EXPECT_EQ(taa.history_index(), 0u);
    EXPECT_TRUE(taa.history_reset_pending());
    reports_.take_errors();
}

QV_GPU_TEST_ON_BACKENDS(TaaRendererTest);

}  // namespace
}  // namespace qv::render::taa
