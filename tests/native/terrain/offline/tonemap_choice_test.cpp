#include "terrain/offline/tonemap_choice.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::terrain::offline;
using qv::terrain::params::TonemapOperatorNative;
using qv::terrain::params::TonemapSettingsNative;

TEST(OfflineTonemap, OperatorChoice) {
    EXPECT_EQ(tonemap_choice(nullptr, 3.0f), (TonemapChoice{5, 4.0f, 2.2f}));
    TonemapSettingsNative defaults;
    EXPECT_EQ(tonemap_choice(&defaults, 2.2f).operator_index, 5u);
    TonemapSettingsNative white = defaults;
    white.white_point = 5.0f;
    EXPECT_EQ(tonemap_choice(&white, 2.2f), (TonemapChoice{2, 5.0f, 2.2f}));
    TonemapSettingsNative nan_white = defaults;
    nan_white.white_point = std::nanf("");
    EXPECT_EQ(tonemap_choice(&nan_white, 2.2f).operator_index, 5u);
    TonemapSettingsNative lut = defaults;
    lut.lut_enabled = true;
    EXPECT_EQ(tonemap_choice(&lut, 2.2f).operator_index, 2u);
    TonemapSettingsNative reinhard = defaults;
    reinhard.tonemap_operator = TonemapOperatorNative::Uncharted2;
    EXPECT_EQ(tonemap_choice(&reinhard, 2.2f).operator_index, 3u);
    EXPECT_EQ(tonemap_choice(&defaults, 0.01f).gamma, 0.1f);
}

TEST(OfflineTonemap, UniformBytes) {
    const auto bytes = tonemap_uniform_bytes(3, 2, TonemapChoice{5, 4.0f, 2.2f});
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[8], 5);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[19], 0x40);  // 4.0f = 0x40800000
    EXPECT_EQ(bytes[18], 0x80);
    EXPECT_EQ(bytes[31], 0);
}

}  // namespace
