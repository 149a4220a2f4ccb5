// What drawing a GPU level-of-detail selection costs on a device without
// some of the indirect-draw features, as the frame records it.
#include <gtest/gtest.h>

#include <vector>

#include "terrain/renderer/passes/forward/lod_selection_pass.hpp"

namespace qv::terrain::renderer {
namespace {

TEST(IndirectDrawFallbacks, EachMissingFeatureIsNamedWithWhatTheFrameDoesInstead) {
    const DrawPathFallback rebinding{"terrain_indirect_first_instance",
                                     "INDIRECT_FIRST_INSTANCE absent; the clipmap instance buffer is rebound once "
                                     "per indirect draw instead of being indexed by first_instance"};
    const std::string loop =
        "; terrain clipmap draws are issued as a CPU draw_indexed_indirect loop of up to max_draw_count calls "
        "instead of one GPU multi-draw";
    const DrawPathFallback no_multi_draw{"terrain_multi_draw_indirect",
                                         "MULTI_DRAW_INDIRECT/MULTI_DRAW_INDIRECT_COUNT absent" + loop};
    const DrawPathFallback multi_draw_without_first_instance{
        "terrain_multi_draw_indirect", "MULTI_DRAW_INDIRECT(_COUNT) granted but INDIRECT_FIRST_INSTANCE absent" + loop};
    struct Case {
        IndirectDrawFeatures features;
        std::vector<DrawPathFallback> expected;
    };
    const Case cases[] = {
        {{true, true, true}, {}},
        {{false, true, true}, {rebinding, multi_draw_without_first_instance}},
        {{true, false, true}, {no_multi_draw}},
        {{true, true, false}, {no_multi_draw}},
        {{true, false, false}, {no_multi_draw}},
        {{false, false, false}, {rebinding, no_multi_draw}},
        {{false, true, false}, {rebinding, no_multi_draw}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indirect_draw_fallbacks(c.features), c.expected)
            << c.features.first_instance << c.features.multi_draw_indirect << c.features.multi_draw_indirect_count;
    }
}

TEST(IndirectDrawFallbacks, FeaturesComeFromTheGrantedSet) {
    FeatureSet granted;
    granted.insert(OptionalFeature::MultiDrawIndirect);
    granted.insert(OptionalFeature::MultiDrawIndirectCount);
    const IndirectDrawFeatures partial = IndirectDrawFeatures::from(granted);
    EXPECT_FALSE(partial.first_instance);
    EXPECT_TRUE(partial.multi_draw_indirect && partial.multi_draw_indirect_count);
    EXPECT_FALSE(partial.multi_draw());
    granted.insert(OptionalFeature::IndirectFirstInstance);
    EXPECT_TRUE(IndirectDrawFeatures::from(granted).multi_draw());
}

}  // namespace
}  // namespace qv::terrain::renderer
