// The screen frame's way through its finishing stages for every
// combination of stages, and what it leaves out when a texture is missing.
#include "viewer/post/screen_route.hpp"

#include <gtest/gtest.h>

namespace qv::viewer::post {
namespace {

using S = Surface;
using D = DofRecording;
using F = Finish;

// Holds the whole expected route for one set of stages: where the scene is drawn, which surfaces
// the later stages read and write, and how the frame reaches the target. A single loop feeds the
// stages of each row to the route function and compares the results. The function is checked
// purely as a decision, with no device or textures involved.
struct Case {
    const char* name;
    ScreenStages stages;
    S main;
    bool taa;
    bool volumetrics;
    // Compared only when volumetrics run; rows without them put Target here as a filler.
    S vol_in, vol_out;
    D dof;
    // Likewise a filler when dof is None.
    S dof_out;
    F finish;
    std::vector<std::string> skipped;
};

// Stands in the last two places of ScreenStages, which say whether the post intermediate and the
// depth-of-field input exist. The four flags before them are taa, volumetrics, dof and lens.
constexpr bool kHave = true;

// With all four stages on, the scene goes to PostIntermediate and TAA leaves its result in
// TaaOutput. Volumetrics read that and write DofInput, two blur passes lead back to
// PostIntermediate, and the lens draws from there into Target. PostIntermediate can serve twice
// because its first contents have been consumed by then.
TEST(ScreenRoute, EveryStageReadsWhatTheOneBeforeItWroteAndTheLastWritesTheTarget) {
    // TAA without a lens still finishes with LensFromTaa, since its output has to be brought to
    // the target somehow. Depth of field uses Apply when it directly follows TAA, but TwoPasses
    // when the scene or volumetrics have already written DofInput. Without that input, volumetrics
    // survive beside depth of field by writing straight to Target, yet are dropped beside the
    // lens, which then reads PostIntermediate.
    const Case cases[] = {
        {"nothing", {}, S::Target, false, false, S::Target, S::Target, D::None, S::Target, F::None, {}},
        {"lens", {false, false, false, true, kHave, kHave}, S::PostIntermediate, false, false, S::Target, S::Target,
         D::None, S::Target, F::LensFinal, {}},
        {"dof", {false, false, true, false, kHave, kHave}, S::DofInput, false, false, S::Target, S::Target,
         D::TwoPasses, S::Target, F::None, {}},
        {"dof+lens", {false, false, true, true, kHave, kHave}, S::DofInput, false, false, S::Target, S::Target,
         D::TwoPasses, S::PostIntermediate, F::LensFinal, {}},
        {"taa", {true, false, false, false, kHave, kHave}, S::PostIntermediate, true, false, S::Target, S::Target,
         D::None, S::Target, F::LensFromTaa, {}},
        {"taa+lens", {true, false, false, true, kHave, kHave}, S::PostIntermediate, true, false, S::Target,
         S::Target, D::None, S::Target, F::LensFromTaa, {}},
        {"taa+dof", {true, false, true, false, kHave, kHave}, S::PostIntermediate, true, false, S::Target,
         S::Target, D::Apply, S::Target, F::None, {}},
        {"taa+dof+lens", {true, false, true, true, kHave, kHave}, S::PostIntermediate, true, false, S::Target,
         S::Target, D::Apply, S::PostIntermediate, F::LensFinal, {}},
        {"vol", {false, true, false, false, kHave, kHave}, S::PostIntermediate, false, true, S::PostIntermediate,
         S::Target, D::None, S::Target, F::None, {}},
        {"vol+lens", {false, true, false, true, kHave, kHave}, S::PostIntermediate, false, true,
         S::PostIntermediate, S::DofInput, D::None, S::Target, F::LensFromDofInput, {}},
        {"vol+dof", {false, true, true, false, kHave, kHave}, S::PostIntermediate, false, true, S::PostIntermediate,
         S::DofInput, D::TwoPasses, S::Target, F::None, {}},
        {"taa+vol+dof+lens", {true, true, true, true, kHave, kHave}, S::PostIntermediate, true, true, S::TaaOutput,
         S::DofInput, D::TwoPasses, S::PostIntermediate, F::LensFinal, {}},
        {"taa+vol", {true, true, false, false, kHave, kHave}, S::PostIntermediate, true, true, S::TaaOutput,
         S::Target, D::None, S::Target, F::None, {}},
        // Missing textures: the stages that need them go, the rest draws on.
        {"lens without intermediate", {false, false, false, true, false, kHave}, S::Target, false, false, S::Target,
         S::Target, D::None, S::Target, F::None, {"lens"}},
        {"taa+dof+lens without intermediate", {true, false, true, true, false, kHave}, S::DofInput, false, false,
         S::Target, S::Target, D::TwoPasses, S::Target, F::None, {"taa", "lens"}},
        {"dof+lens without dof input", {false, false, true, true, kHave, false}, S::PostIntermediate, false, false,
         S::Target, S::Target, D::None, S::Target, F::LensFinal, {"dof"}},
        {"vol+lens without dof input", {false, true, false, true, kHave, false}, S::PostIntermediate, false, false,
         S::Target, S::Target, D::None, S::Target, F::LensFinal, {"volumetrics"}},
        {"vol+dof without dof input", {false, true, true, false, kHave, false}, S::PostIntermediate, false, true,
         S::PostIntermediate, S::Target, D::None, S::Target, F::None, {"dof"}},
        {"everything without either", {true, true, true, true, false, false}, S::Target, false, false, S::Target,
         S::Target, D::None, S::Target, F::None, {"taa", "volumetrics", "lens", "dof"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenRoute r = screen_route(c.stages);
        EXPECT_EQ(r.main, c.main);
        EXPECT_EQ(r.taa, c.taa);
        EXPECT_EQ(r.volumetrics, c.volumetrics);
        // The surfaces mean nothing when the stage is off, so a route may leave any value in them.
        if (c.volumetrics) {
            EXPECT_EQ(r.volumetrics_input, c.vol_in);
            EXPECT_EQ(r.volumetrics_output, c.vol_out);
        }
        EXPECT_EQ(r.dof, c.dof);
        if (c.dof != D::None) {
            EXPECT_EQ(r.dof_output, c.dof_out);
        }
        EXPECT_EQ(r.finish, c.finish);
        // The order of the names counts as well: the lens is listed before dof, although it draws
        // after it.
        EXPECT_EQ(r.skipped, c.skipped);
    }
}

}  // namespace
}  // namespace qv::viewer::post
