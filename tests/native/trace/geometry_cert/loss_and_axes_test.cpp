// The loss model and the per-axis maps of the audit validators: each encloses
// what an f32 implementation computes (here the host's own single-precision
// arithmetic, one conforming implementation), and a refusal on one axis
// leaves the other axes' results standing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "trace/geometry_cert/loss_model.hpp"
#include "trace/geometry_cert/per_axis_maps.hpp"

namespace gc = qv::trace::geometry_cert;
using gc::Iv;

namespace {

// The loss kernel in plain f32 arithmetic, with the shader's literals.
float srgb_f32(float x) {
    if (x <= 0.0031308f) return 12.92f * x;
    return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

float loss_f32(const std::array<float, 3>& linear, const std::array<float, 3>& target, float exposure,
               float struct_weight) {
    std::array<float, 3> diff{};
    for (int k = 0; k < 3; ++k) {
        const volatile float ex = linear[k] * exposure;
        const volatile float tm = ex / (ex + 1.0f);
        diff[k] = srgb_f32(tm) - srgb_f32(target[k]);
    }
    const volatile float squares = diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2];
    const volatile float ld = 0.2126f * diff[0] + 0.7152f * diff[1] + 0.0722f * diff[2];
    return squares / 3.0f + struct_weight * ld * ld;
}

gc::Iv3 points(const std::array<float, 3>& v) { return {Iv::point(v[0]), Iv::point(v[1]), Iv::point(v[2])}; }

void expect_holds(const gc::CertResult<Iv>& r, double value) {
    ASSERT_TRUE(r.ok());
    EXPECT_LE(r->lo, value);
    EXPECT_GE(r->hi, value);
}

}  // namespace

TEST(LossModel, EnclosesTheSinglePrecisionLossOfSeededPixels) {
    std::mt19937 random(20261230);
    std::uniform_real_distribution<float> radiance(0.01f, 8.0f), unit(0.01f, 1.0f), exposure(0.25f, 4.0f);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::array<float, 3> linear = {radiance(random), radiance(random), radiance(random)};
        const std::array<float, 3> target = {unit(random), unit(random), unit(random)};
        const float e = exposure(random), w = unit(random);
        auto model = gc::wgsl_loss_interval(points(linear), target, e, w);
        if (!model.ok()) continue;  // a channel on the encode's threshold
        ++checked;
        expect_holds(model, loss_f32(linear, target, e, w));
        EXPECT_LT(model->hi - model->lo, 1e-4) << "a point pixel keeps a narrow enclosure";
    }
    EXPECT_GT(checked, 1900);
}

TEST(LossModel, AStraddlingDifferenceKeepsANegativeLowerBound) {
    // Radiances 0.4 … 0.6 tone-map to 0.286 … 0.375, around the target 0.33
    // (targets are linear and encoded alike); the other two channels match
    // (radiance 1 tone-maps to the target 0.5). The difference straddles
    // zero and the generic product lets the square go negative.
    const gc::Iv3 linear = {Iv{0.4, 0.6}, Iv::point(1.0), Iv::point(1.0)};
    auto model = gc::wgsl_loss_interval(linear, {0.33f, 0.5f, 0.5f}, 1.0f, 0.5f);
    ASSERT_TRUE(model.ok());
    EXPECT_LT(model->lo, 0.0);
    EXPECT_GT(model->hi, 0.0);
}

TEST(LossModel, ARadianceAcrossTheEncodeThresholdRefuses) {
    // 0.0031 … 0.0032 exposed by 1 maps to 0.00309 … 0.00319, across 0.0031308.
    auto model = gc::wgsl_loss_interval({Iv{0.0031, 0.0032}, Iv::point(0.5), Iv::point(0.5)}, {0.5f, 0.5f, 0.5f},
                                        1.0f, 0.0f);
    ASSERT_FALSE(model.ok());
    EXPECT_EQ(model.error(), gc::Uncertifiable::UnresolvedRoot);
}

TEST(PerAxisMaps, TheRayPointHoldsTheExactSumAndAZeroDirectionKeepsTheOrigin) {
    auto axes = gc::camera_first_hit_axes({1.0, 2.0, 3.0}, {0.5f, 0.0f, -2.0f}, Iv{2.0, 2.5});
    ASSERT_TRUE(axes[0].ok() && axes[1].ok() && axes[2].ok());
    EXPECT_LE(axes[0]->lo, 2.0);
    EXPECT_GE(axes[0]->hi, 2.25);
    // The sum is outward even with nothing added: one double either side.
    EXPECT_EQ(axes[1]->lo, std::nextafter(2.0, 0.0));
    EXPECT_EQ(axes[1]->hi, std::nextafter(2.0, 3.0));
    EXPECT_LE(axes[2]->lo, -2.0);
    EXPECT_GE(axes[2]->hi, -1.0);
}

TEST(PerAxisMaps, ARefusalOnOneAxisLeavesTheOthers) {
    // Axis 0 overflows: 1e30 · 1e300 is no finite double.
    auto ray = gc::camera_first_hit_axes({0.0, 1.0, 2.0}, {1e30f, 0.0f, 1.0f}, Iv{1e300, 1e300});
    EXPECT_FALSE(ray[0].ok());
    ASSERT_TRUE(ray[1].ok() && ray[2].ok());
    expect_holds(ray[1], 1.0);
    expect_holds(ray[2], 2.0 + 1e300);
    // Axis 0's weights sum past the largest f32.
    const gc::Iv3 u = {Iv::point(3e38), Iv::point(1.0), Iv::point(2.0)};
    const gc::Iv3 v = {Iv::point(3e38), Iv::point(0.5), Iv::point(0.25)};
    const gc::Iv3 w = {Iv::point(1.0), Iv::point(4.0), Iv::point(8.0)};
    auto ibl = gc::ibl_direction_source_axes(Iv::point(1.0), Iv::point(1.0), Iv::point(1.0), u, v, w);
    EXPECT_FALSE(ibl[0].ok());
    expect_holds(ibl[1], 5.5);
    expect_holds(ibl[2], 10.25);
}

TEST(PerAxisMaps, TheCameraMappingNegatesTheThirdVector) {
    const gc::Iv3 u = {Iv::point(1.0), Iv::point(0.0), Iv::point(0.1)};
    const gc::Iv3 v = {Iv::point(0.0), Iv::point(1.0), Iv::point(0.2)};
    const gc::Iv3 w = {Iv::point(0.0), Iv::point(0.0), Iv::point(1.0)};
    const Iv a{0.25, 0.5}, b = Iv::point(0.75), c = Iv::point(2.0);
    auto ibl = gc::ibl_direction_source_axes(a, b, c, u, v, w);
    auto camera = gc::inverse_camera_mapping_axes(a, b, c, u, v, w);
    // Axis 2: a·0.1 + 0.75·0.2 ± 2 for a in [0.25, 0.5].
    ASSERT_TRUE(ibl[2].ok() && camera[2].ok());
    EXPECT_LE(ibl[2]->lo, 0.025 + 0.15 + 2.0);
    EXPECT_GE(ibl[2]->hi, 0.05 + 0.15 + 2.0);
    EXPECT_LE(camera[2]->lo, 0.025 + 0.15 - 2.0);
    EXPECT_GE(camera[2]->hi, 0.05 + 0.15 - 2.0);
    EXPECT_LT(camera[2]->hi, 0.0);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(ibl[k]->lo, camera[k]->lo) << "W is zero on axis " << k;
}

TEST(PerAxisMaps, SourceRadianceMaps) {
    const gc::Iv3 x = {Iv{0.5, 0.7}, Iv{0.1, 0.2}, Iv::point(3.0)};
    auto offset = gc::source_radiance_offset_axes(x, 0.6);
    ASSERT_TRUE(offset[0].ok() && offset[1].ok() && offset[2].ok());
    EXPECT_EQ(offset[0]->lo, 0.0) << "clamped below at zero";
    EXPECT_GE(offset[0]->hi, 0.1);
    EXPECT_EQ(offset[1]->lo, 0.0);
    EXPECT_EQ(offset[1]->hi, 0.0) << "wholly below m";
    expect_holds(offset[2], 2.4);

    auto selection = gc::source_radiance_selection_axes(x, 1, Iv::point(4.0), Iv::point(0.5));
    ASSERT_TRUE(selection[0].ok() && selection[1].ok() && selection[2].ok());
    EXPECT_EQ(selection[0]->lo, 0.5) << "an unselected channel is C alone";
    EXPECT_EQ(selection[2]->hi, 0.5);
    EXPECT_LE(selection[1]->lo, 0.9);
    EXPECT_GE(selection[1]->hi, 1.3);

    auto scale = gc::source_radiance_scale_axes({2.0f, 0.0f, 0.5f}, x);
    ASSERT_TRUE(scale[0].ok() && scale[1].ok() && scale[2].ok());
    EXPECT_LE(scale[0]->lo, 1.0);
    EXPECT_GE(scale[0]->hi, 1.4);
    EXPECT_EQ(scale[1]->hi, 0.0);
    expect_holds(scale[2], 1.5);
}
