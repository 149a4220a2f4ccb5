// The thicknesses of the reflection thickness ablation from the viewer's
// starting thickness, and the limit the march is given them with.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "viewer/capture/thickness_ablation.hpp"

namespace qv::viewer::capture {
namespace {

struct ThicknessCase {
    float start;
    float baseline;
    float thin;
};

TEST(ThicknessAblation, BaselineAndThin) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ThicknessCase cases[] = {
        {0.5f, 0.5f, 0.075f},   // 15 % of the viewer's own
        {0.0f, 0.08f, 0.012f},  // none of its own: 0.08
        {-0.3f, 0.08f, 0.012f},
        {nan, 0.08f, 0.012f},
        {0.02f, 0.02f, 0.005f},  // 0.003 is raised to the floor
        {12.0f, 12.0f, 1.8f},    // left unlimited for the line
    };
    for (const ThicknessCase& c : cases) {
        const AblationThickness t = ablation_thickness(c.start);
        EXPECT_FLOAT_EQ(t.baseline, c.baseline) << c.start;
        EXPECT_FLOAT_EQ(t.thin, c.thin) << c.start;
    }
}

TEST(ThicknessAblation, MarchedThicknessIsLimitedToZeroToOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {
        {12.0f, 1.0f}, {1.8f, 1.0f}, {1.0f, 1.0f}, {0.075f, 0.075f}, {0.0f, 0.0f}, {-2.0f, 0.0f}, {nan, 0.0f}};
    for (const auto& [given, marched] : cases) EXPECT_EQ(marched_thickness(given), marched) << given;
}

}  // namespace
}  // namespace qv::viewer::capture
