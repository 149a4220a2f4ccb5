/*
 * Follows a building's height from text to metres: plain decimals first, then numbers with units,
 * then the choice among a feature's properties. A height that is present but unusable is an error,
 * while an unusable level count gives way to the next attribute and finally to the default. The
 * last two arguments of the property lookup are the default height and the height per level.
 */
#include "geo/scene_domain/building_heights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::scene_domain {
namespace {

using nlohmann::json;

TEST(PlainDecimal, TheGrammarOfAWholeNumberText) {
    // Blanks around the number are allowed, and digits may be missing on one side of the point but
    // not on both. Overflow gives no value, while underflow gives 0: "1e400" fails and "1e-400"
    // parses.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12", 12.0},     {" +12.5\t", 12.5}, {"-3", -3.0},    {".5", 0.5},       {"5.", 5.0},
        {"1e3", 1000.0},  {"2E-2", 0.02},     {"1e400", std::nullopt},
        {"1e-400", 0.0},  {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
        {"12 m", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_plain_decimal(text), expected) << text;
}

TEST(BuildingHeight, UnitsScaleAndLaterWordsAreIgnored) {
    // 40 * 0.3048 = 12.192; the unit is matched without regard to case.
    EXPECT_DOUBLE_EQ(parse_height_text("40 FT").value(), 12.192);
    EXPECT_DOUBLE_EQ(parse_height_text("10 feet high").value(), 3.048);
    EXPECT_DOUBLE_EQ(parse_height_text("3 meter").value(), 3.0);
    EXPECT_EQ(parse_height_text("3 yards").error().message(), "invalid_height: unsupported height unit");
}

// A height that overflows is no height: refused as "inf" is, so that no
// infinite height is ever handed on.
TEST(BuildingHeight, AnOverflowingHeightIsInvalidAndATinyOneIsNotPositive) {
    for (const json& properties : {json{{"height", "1e400"}}, json{{"height", "1e400 ft"}}, json{{"height", "inf"}},
                                   json{{"height", std::numeric_limits<double>::infinity()}}}) {
        const auto height = height_from_properties(properties, 10.0, 3.0);
        ASSERT_FALSE(height.ok()) << properties.dump();
        EXPECT_EQ(height.error().message(), "invalid_height: height value is invalid") << properties.dump();
    }
    // The text underflows to 0, so it parses and is then stopped by the check for a positive
    // height. The default of 10.0 does not step in.
    const auto tiny = height_from_properties(json{{"height", "1e-400 m"}}, 10.0, 3.0);
    ASSERT_FALSE(tiny.ok());
    EXPECT_EQ(tiny.error().message(), "invalid_height: height must be positive");
}

TEST(BuildingHeight, ALevelCountThatOverflowsGivesWayLikeInf) {
    // 1e308 is itself finite, but 1e308 * 3.0 passes the largest double, about 1.8e308. The
    // product has to be checked as well as the count.
    for (const json& levels : {json("inf"), json("1e400"), json(1e308), json(std::numeric_limits<double>::infinity())}) {
        const auto fallback = height_from_properties(json{{"building:levels", levels}}, 10.0, 3.0);
        ASSERT_TRUE(fallback.ok()) << levels.dump();
        EXPECT_EQ(fallback.value().attribute, "default");
        EXPECT_TRUE(fallback.value().fallback);
        // The lookup goes on to "levels", where 2 * 3.0 = 6.0 metres.
        const auto next = height_from_properties(json{{"building:levels", levels}, {"levels", 2}}, 10.0, 3.0);
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(next.value().attribute, "levels");
        EXPECT_EQ(next.value().height_m, 6.0);
    }
}

TEST(BuildingHeight, PropertiesThatAreNotAnObjectGiveTheDefault) {
    const auto height = height_from_properties(json::array({1, 2}), 7.0, 3.0);
    ASSERT_TRUE(height.ok());
    EXPECT_EQ(height.value().attribute, "default");
    EXPECT_EQ(height.value().height_m, 7.0);
    EXPECT_TRUE(height.value().fallback);
}

}  // namespace
}  // namespace qv::geo::scene_domain
