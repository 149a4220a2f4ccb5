/*
 * Compares the printed text of pick results, terrain hits, highlight and selection styles and
 * lasso states with full literals, so a change of spacing, digits or quoting fails here. Each test
 * builds its own plain records and shares no state with the others, so order does not matter.
 * Beside the text, the tests fix default field values, attribute lookup and the exact matching of
 * lasso state names.
 */
#include <gtest/gtest.h>

#include "render/interaction/lasso_state.hpp"
#include "render/interaction/pick_results.hpp"
#include "render/interaction/selection_styles.hpp"

namespace qv::render::interaction {
namespace {

TEST(PickResultText, LayerShowsInItsDebugForm) {
    PickResult pick{7, 10, 20, std::nullopt, std::nullopt};
    EXPECT_EQ(pick.repr(), "PickResult(feature_id=7, screen=(10, 20), layer=None)");
    // The quote, the backslash and the newline must each come out as a two-character escape, so
    // the text stays on one line.
    pick.layer_name = "a \"b\"\\\n";
    EXPECT_EQ(pick.repr(), "PickResult(feature_id=7, screen=(10, 20), layer=Some(\"a \\\"b\\\"\\\\\\n\"))");
}

TEST(RichPickResultText, PositionInTheDebugNumberForm) {
    RichPickResult pick;
    pick.feature_id = 3;
    pick.layer_name = "roads";
    EXPECT_EQ(pick.repr(), "RichPickResult(feature_id=3, layer='roads', pos=(0.0, 0.0, 0.0))");
    // Small and large values switch to an exponent, while whole numbers such as 0.0 keep their
    // fraction.
    pick.world_pos = {2.5, 1e-5, 1.5e20};
    EXPECT_EQ(pick.repr(), "RichPickResult(feature_id=3, layer='roads', pos=(2.5, 1e-5, 1.5e20))");
    EXPECT_EQ(pick.attribute("kind"), std::nullopt);
    pick.attributes["kind"] = "primary";
    EXPECT_EQ(pick.attribute("kind"), "primary");
}

TEST(TerrainResultText, FixedDigitsWithDegreeSigns) {
    // Elevation is rounded to two digits and angles to one: 123.456 gives 123.46 and 12.34 gives
    // 12.3. The normal is left out here and must default to straight up.
    TerrainQueryResult query{123.456f, 12.34f, 45.0f};
    EXPECT_EQ(query.repr(), "TerrainQueryResult(elevation=123.46, slope=12.3\u00B0, aspect=45.0\u00B0)");
    EXPECT_EQ(query.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    HeightfieldHit hit;
    hit.elevation = 1.0f;
    hit.slope = 2.04f;
    hit.aspect = -3.0f;
    EXPECT_EQ(hit.repr(), "HeightfieldHit(elevation=1.00, slope=2.0\u00B0, aspect=-3.0\u00B0)");
}

TEST(HighlightStyles, FactoriesSetTheirEffectAndKeepTheOtherDefaults) {
    EXPECT_EQ(HighlightStyle{}.repr(), "HighlightStyle(effect='color_tint', color=(1.0, 0.8, 0.0, 0.5))");
    const HighlightStyle glow = HighlightStyle::glow({1, 0, 0, 1}, 2.0f, 4.0f);
    EXPECT_EQ(glow.effect, "glow");
    EXPECT_EQ(glow.outline_width, 2.0f);
    EXPECT_EQ(glow.glow_intensity, 2.0f);
    EXPECT_EQ(glow.glow_radius, 4.0f);
    EXPECT_EQ(glow.pulse_speed, 0.0f);
    const HighlightStyle outline = HighlightStyle::outline({0, 0, 1, 1}, 3.0f);
    EXPECT_EQ(outline.effect, "outline");
    EXPECT_EQ(outline.outline_width, 3.0f);
    EXPECT_EQ(outline.glow_intensity, 0.5f);
    EXPECT_EQ(outline.glow_radius, 8.0f);
    EXPECT_EQ(outline.repr(), "HighlightStyle(effect='outline', color=(0.0, 0.0, 1.0, 1.0))");
}

TEST(SelectionStyles, BooleansPrintInLowerCase) {
    SelectionStyle style;
    EXPECT_EQ(selection_style_repr(style), "SelectionStyle(color=(1.0, 0.8, 0.0, 0.5), outline=false, glow=false)");
    style.outline = true;
    // Components print as floats in their shortest form: 0.1f is 0.1, not the longer digits it
    // would show once widened to double.
    style.color = {0.00001f, -2.0f, 3e16f, 0.1f};
    EXPECT_EQ(selection_style_repr(style), "SelectionStyle(color=(1e-5, -2.0, 3e16, 0.1), outline=true, glow=false)");
}

TEST(LassoStates, OnlyTheExactNamesMatch) {
    EXPECT_TRUE(LassoState{}.is_inactive());
    EXPECT_TRUE(LassoState::drawing().is_drawing());
    EXPECT_TRUE(LassoState::complete().is_complete());
    const LassoState other{"Drawing"};
    EXPECT_FALSE(other.is_inactive());
    EXPECT_FALSE(other.is_drawing());
    EXPECT_FALSE(other.is_complete());
    EXPECT_EQ(other.repr(), "LassoState('Drawing')");
}

}  // namespace
}  // namespace qv::render::interaction
