// The reciprocal texel size the screen-space settings blocks carry (the SSR
// march settings among them): a side of 0 counts as 1.
#include <gtest/gtest.h>

#include "render/screen_space/inverse_resolution.hpp"

namespace qv::render::screen_space {
namespace {

TEST(InverseResolution, IsOneOverEachSideWithAZeroSideCountedAsOne) {
    struct Case {
        std::uint32_t w, h;
        float x, y;
    };
    const Case cases[] = {{0, 0, 1.0f, 1.0f}, {80, 60, 1.0f / 80.0f, 1.0f / 60.0f}, {0, 4, 1.0f, 0.25f}, {1, 1, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        const auto r = inverse_resolution(c.w, c.h);
        EXPECT_EQ(r[0], c.x) << c.w << "x" << c.h;
        EXPECT_EQ(r[1], c.y) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace qv::render::screen_space
