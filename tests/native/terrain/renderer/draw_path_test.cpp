// Choosing how the terrain is drawn: forward or visibility-buffer shading,
// with or without two-phase culling, and the fallbacks recorded when the
// settings ask for a path the frame's targets or geometry cannot take.
#include "terrain/renderer/passes/forward/draw_path.hpp"

#include <gtest/gtest.h>

#include "foundation/core/degradation.hpp"

namespace qv::terrain::renderer {
namespace {

const DrawPathFallback kNoTwoPhase{"terrain_hzb_two_phase",
                                   "requires single-sample clipmap geometry; using frustum-only indirect draws"};
const DrawPathFallback kNoVisibility{"terrain_visibility_buffer",
                                     "requires single-sample clipmap geometry; using forward material shading"};

TEST(TerrainDrawPath, EachPathNeedsAllItsConditionsAndRecordsWhyNot) {
    struct Case {
        const char* name;
        TerrainDrawConditions conditions;
        bool two_phase;
        bool visibility;
        std::vector<DrawPathFallback> fallbacks;
    };
    const TerrainDrawConditions clipmap{.culling = "hzb_two_phase",
                                        .shading = "visibility",
                                        .single_sample = true,
                                        .clipmap_provider = true,
                                        .selection_encoded = true,
                                        .two_phase_culler = true};
    auto with = [&](auto change) {
        TerrainDrawConditions c = clipmap;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"single-sample clipmap with a selection and a culler", clipmap, true, true, {}},
        {"fallback geometry",
         with([](auto& c) {
             c.clipmap_provider = false;
             c.selection_encoded = false;
             c.two_phase_culler = false;
         }),
         false, false, {kNoTwoPhase, kNoVisibility}},
        {"multisampled clipmap", with([](auto& c) { c.single_sample = false; }), false, false,
         {kNoTwoPhase, kNoVisibility}},
        {"no selection encoded", with([](auto& c) { c.selection_encoded = false; }), false, true, {kNoTwoPhase}},
        {"no culler", with([](auto& c) { c.two_phase_culler = false; }), false, true, {kNoTwoPhase}},
        {"no primitive indices", with([](auto& c) { c.primitive_index = false; }), true, false, {kNoVisibility}},
        {"forward shading, frustum culling", with([](auto& c) { c.culling = "frustum"; c.shading = "forward"; }),
         false, false, {}},
        {"forward shading on fallback geometry",
         with([](auto& c) { c.shading = "forward"; c.clipmap_provider = false; c.single_sample = false; }), false,
         false, {kNoTwoPhase}},
        {"visibility with culling none on fallback geometry",
         with([](auto& c) { c.culling = "none"; c.clipmap_provider = false; }), false, false, {kNoVisibility}},
        // The texts are compared exactly.
        {"other spellings", with([](auto& c) { c.culling = "HZB_two_phase"; c.shading = "visibility "; }), false,
         false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerrainDrawPath path = choose_terrain_draw_path(c.conditions);
        EXPECT_EQ(path.two_phase_culling, c.two_phase);
        EXPECT_EQ(path.visibility_shading, c.visibility);
        EXPECT_EQ(path.fallbacks, c.fallbacks);
    }
}

TEST(TerrainDrawPath, FallbacksAreRecordedAsRenderingFallbacks) {
    clear_degradations();
    record_draw_path_fallbacks(choose_terrain_draw_path({.culling = "hzb_two_phase", .shading = "visibility"}));
    const auto recorded = degradations_snapshot();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].kind, "rendering_fallback");
    EXPECT_EQ(recorded[0].name, kNoTwoPhase.name);
    EXPECT_EQ(recorded[0].consequence, kNoTwoPhase.consequence);
    EXPECT_EQ(recorded[1].kind, "rendering_fallback");
    EXPECT_EQ(recorded[1].name, kNoVisibility.name);
    EXPECT_EQ(recorded[1].consequence, kNoVisibility.consequence);
    clear_degradations();
}

}  // namespace
}  // namespace qv::terrain::renderer
