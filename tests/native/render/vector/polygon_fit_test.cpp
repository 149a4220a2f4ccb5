// The polygon fill's fit: the normalisation to a 100-unit box about the
// origin and the transform that fits the box into targets of any shape,
// checked by where the box's corners land in pixels.
#include "render/vector/polygon_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::render::vector::fit_test {
namespace {

using qv::vector::store::PolygonDef;

PolygonDef square(float x0, float y0, float x1, float y1) {
    PolygonDef def;
    def.exterior = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return def;
}

// A data point to pixels (x right, y down) through the transform.
std::array<float, 2> to_pixels(const foundation::math::Mat4& m, std::array<float, 2> p, std::uint32_t w, std::uint32_t h) {
    const float cx = m[0] * p[0] + m[4] * p[1] + m[12];
    const float cy = m[1] * p[0] + m[5] * p[1] + m[13];
    return {(cx + 1.0f) * 0.5f * static_cast<float>(w), (1.0f - cy) * 0.5f * static_cast<float>(h)};
}

TEST(ComputePolygonViewProj, TheBoxFillsOneAxisAndKeepsItsProportionsInPixels) {
    struct Case {
        PolygonDef polygon;
        std::uint32_t width, height;
        std::array<float, 2> top_left, bottom_right;  // where the box's corners land
    };
    const std::vector<Case> cases = {
        {square(0, 0, 10, 10), 64, 64, {0, 0}, {64, 64}},
        {square(0, 0, 10, 10), 128, 64, {32, 0}, {96, 64}},  // wide: centred across
        {square(0, 0, 10, 10), 64, 128, {0, 32}, {64, 96}},  // tall: centred down
        {square(-4, 2, 16, 7), 100, 100, {0, 37.5f}, {100, 62.5f}},  // a 4:1 box
        {square(-4, 2, 16, 7), 20, 100, {0, 47.5f}, {20, 52.5f}},
    };
    for (const Case& c : cases) {
        const std::vector<PolygonDef> polygons = {c.polygon};
        const foundation::math::Mat4 m = compute_polygon_view_proj(polygons, c.width, c.height);
        const auto& ring = c.polygon.exterior;
        const auto a = to_pixels(m, ring[0], c.width, c.height);
        const auto b = to_pixels(m, ring[2], c.width, c.height);
        EXPECT_NEAR(a[0], c.top_left[0], 1e-4) << c.width << "x" << c.height;
        EXPECT_NEAR(a[1], c.top_left[1], 1e-4) << c.width << "x" << c.height;
        EXPECT_NEAR(b[0], c.bottom_right[0], 1e-4) << c.width << "x" << c.height;
        EXPECT_NEAR(b[1], c.bottom_right[1], 1e-4) << c.width << "x" << c.height;
    }
}

TEST(ComputePolygonViewProj, NoFinitePointsFitTheHundredUnitSquare) {
    PolygonDef def;
    def.exterior = {{std::numeric_limits<float>::quiet_NaN(), 1}, {INFINITY, 2}, {3, 4}};
    const std::vector<PolygonDef> polygons = {def};
    const foundation::math::Mat4 m = compute_polygon_view_proj(polygons, 10, 10);
    EXPECT_NEAR(to_pixels(m, {0, 0}, 10, 10)[0], 0.0f, 1e-5);
    EXPECT_NEAR(to_pixels(m, {100, 100}, 10, 10)[1], 10.0f, 1e-4);
    EXPECT_EQ(compute_polygon_view_proj({}, 10, 10)[0], 0.02f);
}

TEST(NormalisePolygons, TheLongerSideBecomesOneHundredUnitsAboutTheOrigin) {
    PolygonDef outer = square(10, 20, 30, 25);
    outer.holes = {{{15, 21}, {20, 21}, {20, 24}}};
    std::vector<PolygonDef> polygons = {outer, square(0, 22, 4, 23)};
    normalise_polygons(polygons);
    // Box 0..30 x 20..25: centre (15, 22.5), 100 / 30 a unit.
    const float s = 100.0f / 30.0f;
    EXPECT_NEAR(polygons[0].exterior[0][0], (10 - 15) * s, 1e-4);
    EXPECT_NEAR(polygons[0].exterior[0][1], (20 - 22.5f) * s, 1e-4);
    EXPECT_NEAR(polygons[0].holes[0][2][1], (24 - 22.5f) * s, 1e-4);
    EXPECT_NEAR(polygons[1].exterior[0][0], -50.0f, 1e-4);
    EXPECT_NEAR(polygons[0].exterior[1][0], 50.0f, 1e-4);
}

}  // namespace
}  // namespace qv::render::vector::fit_test
