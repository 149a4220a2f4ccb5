/*
 * Pins how raw parameter values are checked and converted: numbers are narrowed to finite floats,
 * mode names become enum values, and short component lists are completed from a default. The
 * checks return a result that holds either the value or an error, while the conversion error
 * helpers build only the message for input that could not be read as numbers at all. The parameter
 * name passed in opens each message, so the exact wording is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {
namespace {

TEST(TerrainValueChecks, FiniteFloatNarrowsAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(finite_f32(1.0, "exposure").value(), 1.0f);
    // 1e39 is finite as a double but above the float maximum of about 3.4e38. Testing finiteness
    // before narrowing alone would let an infinity through.
    const auto too_large = finite_f32(1e39, "exposure");
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().message(), "exposure must be a finite float");
    EXPECT_EQ(too_large.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_FALSE(finite_f32(std::nan(""), "x").ok());
    EXPECT_EQ(float_value_error("exposure").message(), "exposure must be a float value");
}

TEST(TerrainValueChecks, Vec3NeedsThreeFiniteItems) {
    const std::vector<float> three{0.0f, 0.0f, 1.0f};
    EXPECT_EQ(finite_vec3(three, "cam_target").value(), (foundation::math::Vec3{0.0f, 0.0f, 1.0f}));
    // A wrong count and a bad entry have separate messages, so a caller can tell which rule was
    // broken.
    const std::vector<float> two{1.0f, 2.0f};
    EXPECT_EQ(finite_vec3(two, "cam_target").error().message(), "cam_target must contain exactly three floats");
    const std::vector<float> with_nan{0.0f, std::nanf(""), 0.0f};
    EXPECT_EQ(finite_vec3(with_nan, "cam_target").error().message(), "cam_target entries must be finite floats");
    // The caller supplies the text of the refused value, and it appears unchanged, quotes
    // included.
    EXPECT_EQ(vec3_conversion_error("cam_target", "'abc'").message(),
              "cam_target must be a list of three floats, got 'abc'");
}

TEST(TerrainValueChecks, PairsMustBeFinite) {
    EXPECT_EQ(finite_f32_pair(0.1f, 100.0f, "clip").value(), (F32Pair{0.1f, 100.0f}));
    // One infinite half is enough to refuse the pair.
    EXPECT_EQ(finite_f32_pair(0.1f, std::numeric_limits<float>::infinity(), "clip").error().message(),
              "clip values must be finite floats");
    EXPECT_EQ(f32_pair_conversion_error("clip", "[0.1, 100.0]").message(),
              "clip must be a tuple of two floats, got [0.1, 100.0]");
}

TEST(TerrainValueChecks, FilterModesAcceptTwoSpellingsEach) {
    EXPECT_EQ(parse_filter_mode("Linear", "f").value(), FilterModeNative::Linear);
    EXPECT_EQ(parse_filter_mode("linear", "f").value(), FilterModeNative::Linear);
    EXPECT_EQ(parse_filter_mode("nearest", "f").value(), FilterModeNative::Nearest);
    // Matching is exact: there is no trimming and no general case folding, unlike the camera mode,
    // where " MESH " is accepted.
    for (const char* refused : {"LINEAR", " linear", "bilinear"}) EXPECT_FALSE(parse_filter_mode(refused, "f").ok());
    EXPECT_EQ(parse_filter_mode("bilinear", "sampling.mag_filter").error().message(),
              "sampling.mag_filter must be 'Linear' or 'Nearest', got bilinear");
}

TEST(TerrainValueChecks, AddressModesAcceptTheirShortForms) {
    struct Case {
        const char* text;
        AddressModeNative mode;
    };
    for (const Case& c : {Case{"Repeat", AddressModeNative::Repeat}, Case{"repeat", AddressModeNative::Repeat},
                          Case{"ClampToEdge", AddressModeNative::ClampToEdge},
                          Case{"clamp_to_edge", AddressModeNative::ClampToEdge},
                          Case{"Clamp", AddressModeNative::ClampToEdge}, Case{"clamp", AddressModeNative::ClampToEdge},
                          Case{"MirrorRepeat", AddressModeNative::MirrorRepeat},
                          Case{"mirror_repeat", AddressModeNative::MirrorRepeat}})
        EXPECT_EQ(parse_address_mode(c.text, "a").value(), c.mode) << c.text;
    // Clamp has a short form but Mirror does not, so the bare word is refused.
    EXPECT_EQ(parse_address_mode("Mirror", "sampling.address_u").error().message(),
              "sampling.address_u must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got Mirror");
}

TEST(TerrainValueChecks, ComponentsFillFromTheDefault) {
    const std::array<float, 3> fallback{0.95f, 0.95f, 0.98f};
    const std::vector<float> one{0.5f};
    // Missing components come from the same index of the default: 0.5 replaces item 0, while items
    // 1 and 2 stay 0.95 and 0.98. Surplus input is dropped, as the four-item case shows.
    EXPECT_EQ(fill_components<3>(one, fallback), (std::array<float, 3>{0.5f, 0.95f, 0.98f}));
    const std::vector<float> four{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(fill_components<3>(four, fallback), (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(fill_components<3>({}, fallback), fallback);
}

}  // namespace
}  // namespace qv::terrain::params
