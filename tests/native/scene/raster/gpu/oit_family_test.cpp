// Order-independent transparency in the scene's frame: two translucent
// quads composed over the cleared frame, checked against the weighted
// blend computed on the host, in either draw order.
#include "scene/raster/gpu/oit_family.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "formats/files/png_writer.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {
namespace {

using render::screen_space::OitVertex;

constexpr std::uint32_t kWidth = 96, kHeight = 64;
// The surfaces' own colour and alpha (the transparent-surface shader's).
constexpr std::array<double, 3> kLayerColour = {0.5, 0.7, 0.9};
constexpr double kLayerAlpha = 0.6;
constexpr std::array<double, 3> kClear = {5.0 / 255.0, 5.0 / 255.0, 8.0 / 255.0};  // the frame's clear, as stored

// Two triangles covering clip x0..x1 by y -0.5..0.5 at depth 0.5.
std::vector<OitVertex> quad(float x0, float x1) {
    const auto v = [](float x, float y) { return OitVertex{{x, y, 0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f}}; };
    return {v(x0, -0.5f), v(x1, -0.5f), v(x1, 0.5f), v(x0, -0.5f), v(x1, 0.5f), v(x0, 0.5f)};
}

std::vector<OitVertex> two_layers(bool a_first) {
    std::vector<OitVertex> a = quad(-0.75f, 0.25f), b = quad(-0.25f, 0.75f);
    if (!a_first) std::swap(a, b);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n layers of alpha a^correction, accumulated: the average colour (all the
// same here) over the cleared frame, covering 1 - (1 - a)^n of it.
std::array<double, 3> weighted_blend(int layers, double alpha_correction) {
    const double a = std::pow(kLayerAlpha, alpha_correction);
    const double coverage = 1.0 - std::pow(1.0 - a, layers);
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = 255.0 * (kLayerColour[c] * coverage + kClear[c] * (1.0 - coverage));
    return out;
}

void save_png(const std::string& name, const std::vector<std::uint8_t>& rgba) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (!folder || !*folder) return;
    const auto written = formats::files::write_png_rgba8_with_settings(std::string(folder) + "/" + name, rgba, kWidth,
                                                                kHeight, formats::files::PngWriteSettings{});
    EXPECT_TRUE(written.ok()) << written.error().message();
}

class OitFamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = gpu::context::try_ctx();
        ASSERT_TRUE(ctx.ok()) << ctx.error().display();
        device_ = &(*ctx)->device();
        auto made = Scene::create(kWidth, kHeight, 2, "viridis");
        ASSERT_TRUE(made.ok()) << made.error().display();
        scene_ = std::move(*made);
        scene_->set_terrain_enabled(false);  // the layers over the plain clear colour
    }

    OitFamily& enable(render::oit::OitMode mode) {
        auto family = OitFamily::create(*scene_, *device_, mode, render::oit::OitQuality::Medium);
        EXPECT_TRUE(family.ok()) << family.error().display();
        OitFamily* f = family->get();
        scene_->install_family(std::move(*family));
        return *f;
    }

    std::vector<std::uint8_t> render() {
        auto pixels = scene_->render(FrameKind::Rgba);
        EXPECT_TRUE(pixels.ok()) << pixels.error().display();
        return pixels ? std::move(*pixels) : std::vector<std::uint8_t>(kWidth * kHeight * 4);
    }

    const gpu::Device* device_ = nullptr;
    std::unique_ptr<Scene> scene_;
};

std::array<int, 3> at(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

void expect_near(const std::array<int, 3>& got, const std::array<double, 3>& want, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2.0) << where << " channel " << c;
}

TEST_F(OitFamilyTest, TwoTranslucentLayersComposeAsTheWeightedBlendInEitherOrder) {
    // Quad A covers clip x -0.75..0.25 (columns 12..60), quad B -0.25..0.75
    // (columns 36..84), both rows 16..48. Column 24 sees A alone, column 48
    // both, column 72 B alone; row 8 and column 4 see neither.
    OitFamily& oit = enable(render::oit::OitMode::WboitFallback);
    const std::vector<std::uint8_t> empty = render();
    ASSERT_TRUE(oit.set_surfaces(*device_, two_layers(true)).ok());
    const std::vector<std::uint8_t> ab = render();
    ASSERT_TRUE(oit.set_surfaces(*device_, two_layers(false)).ok());
    const std::vector<std::uint8_t> ba = render();
    save_png("oit_two_layers.png", ab);
    EXPECT_EQ(ab, ba);

    const double correction = render::oit::quality_preset(render::oit::OitQuality::Medium).alpha_correction;
    expect_near(at(ab, 24, 32), weighted_blend(1, correction), "A alone");
    expect_near(at(ab, 48, 32), weighted_blend(2, correction), "both");
    expect_near(at(ab, 72, 32), weighted_blend(1, correction), "B alone");
    expect_near(at(ab, 48, 8), weighted_blend(0, correction), "above both");
    expect_near(at(ab, 4, 32), weighted_blend(0, correction), "left of both");
    EXPECT_EQ(at(empty, 48, 32), (std::array<int, 3>{5, 5, 8}));  // nothing translucent, nothing drawn

    // The weighting parameters are the ones given: no correction of alpha.
    oit.settings().set_params({1.0f, 1.0f, 8.0f, 1.0f});
    const std::vector<std::uint8_t> plain = render();
    expect_near(at(plain, 48, 32), weighted_blend(2, 1.0), "both, uncorrected");
    EXPECT_GT(std::abs(weighted_blend(2, 1.0)[2] - weighted_blend(2, correction)[2]), 3.0);

    // With the mode switched to disabled the frame is left as it was.
    oit.settings().set_mode(render::oit::OitMode::Disabled);
    EXPECT_EQ(render(), empty);
}

}  // namespace
}  // namespace qv::scene
