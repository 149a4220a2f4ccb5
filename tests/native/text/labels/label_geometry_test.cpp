#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "text/labels/curved_placement.hpp"
#include "text/labels/curved_text.hpp"
#include "text/labels/line_label_placement.hpp"

namespace qv::text::labels {
namespace {

using Point2 = std::array<float, 2>;
constexpr std::array<float, 4> kWhite{1, 1, 1, 1};

TEST(LinePlacement, NothingIsPlacedWithoutAPathOrAdvances) {
    const std::vector<Point2> one{{0, 0}};
    const std::vector<Point2> two{{0, 0}, {10, 0}};
    const std::vector<float> advances{4, 4};
    EXPECT_TRUE(place_glyphs_along_path(one, advances, 12, 0).empty());
    EXPECT_TRUE(place_glyphs_along_path(two, {}, 12, 0).empty());
}

TEST(LinePlacement, AGlyphCentredBeforeTheStartIsSkippedButTakesItsRoom) {
    const std::vector<Point2> path{{0, 0}, {100, 0}};
    const std::vector<float> advances{4, 4};
    const auto placed = place_glyphs_along_path(path, advances, 9, -5);
    ASSERT_EQ(placed.size(), 1u);  // the first centre is at -3
    EXPECT_EQ(placed[0].x, 1.0f);  // -5 + 4 + 2
    EXPECT_EQ(placed[0].y, 0.0f);
    EXPECT_EQ(placed[0].size, 9.0f);
}

TEST(LinePlacement, AGlyphPastTheEndSitsOnTheLastPointTurnedWithTheLastSegment) {
    const std::vector<Point2> path{{0, 0}, {10, 0}, {20, 10}};
    const std::vector<float> advances{2, 60};
    const auto placed = place_glyphs_along_path(path, advances, 1, 0);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].x, 1.0f);
    EXPECT_EQ(placed[0].rotation, 0.0f);
    EXPECT_EQ(placed[1].x, 20.0f);
    EXPECT_EQ(placed[1].y, 10.0f);
    EXPECT_FLOAT_EQ(placed[1].rotation, std::atan2(10.0f, 10.0f));
}

// Centres at the start plus the advances before and half the glyph's own,
// along the segment; the rotation is the segment's angle folded into
// [-pi/2, pi/2].
TEST(LinePlacement, CentresFollowTheCumulativeAdvancesOnAStraightPath) {
    struct Case {
        Point2 from, to;
        float rotation;
    };
    const double folded = std::atan2(0.8, 0.6);
    const Case cases[] = {
        {{10, 20}, {110, 20}, 0.0f},
        {{110, 20}, {10, 20}, 0.0f},  // right to left: upright, not pi
        {{0, 0}, {30, 40}, static_cast<float>(folded)},
        {{0, 0}, {-30, -40}, static_cast<float>(folded)},  // up and left, folded
        {{5, 0}, {5, 50}, 1.5707964f},                    // straight down: exactly pi/2
        {{5, 50}, {5, 0}, -1.5707964f},                   // straight up
    };
    const std::vector<float> advances{3, 5, 7};
    for (const Case& c : cases) {
        const std::vector<Point2> path{c.from, c.to};
        const auto placed = place_glyphs_along_path(path, advances, 10, 2);
        ASSERT_EQ(placed.size(), 3u);
        const double dx = c.to[0] - c.from[0];
        const double dy = c.to[1] - c.from[1];
        const double length = std::hypot(dx, dy);
        double cursor = 2;
        for (std::size_t k = 0; k < 3; ++k) {
            const double centre = cursor + advances[k] / 2.0;
            EXPECT_NEAR(placed[k].x, c.from[0] + dx / length * centre, 1e-4) << k;
            EXPECT_NEAR(placed[k].y, c.from[1] + dy / length * centre, 1e-4) << k;
            cursor += advances[k];
            if (c.rotation == 0.0f || std::fabs(c.rotation) == 1.5707964f) {
                EXPECT_EQ(placed[k].rotation, c.rotation) << k;
            } else {
                EXPECT_NEAR(placed[k].rotation, c.rotation, 1e-6) << k;
            }
        }
    }
}

TEST(SampledPath, DegenerateAndReversingPathsHaveZeroTangents) {
    const std::vector<foundation::math::Vec3> same{{4, 0, 4}, {4, 0, 4}};
    const SampledPath still = SampledPath::from_polyline(same);
    ASSERT_EQ(still.points.size(), 2u);
    EXPECT_EQ(still.total_length, 0.0f);
    for (const PathPoint& p : still.points) EXPECT_EQ(p.tangent, (foundation::math::Vec3{0, 0, 0}));

    const std::vector<foundation::math::Vec3> back{{0, 0, 0}, {10, 0, 0}, {0, 0, 0}};
    const SampledPath turned = SampledPath::from_polyline(back);
    ASSERT_EQ(turned.points.size(), 3u);
    EXPECT_EQ(turned.points[1].tangent, (foundation::math::Vec3{0, 0, 0}));
    EXPECT_EQ(turned.points[2].tangent, (foundation::math::Vec3{-1, 0, 0}));
    EXPECT_EQ(turned.points[2].distance, 20.0f);
    EXPECT_EQ(turned.total_length, 20.0f);

    const std::vector<foundation::math::Vec3> single{{1, 2, 3}};
    EXPECT_TRUE(SampledPath::from_polyline(single).points.empty());
    EXPECT_EQ(SampledPath::from_polyline(single).total_length, 0.0f);
}

TEST(SampledPath, DistancesAreCumulativeAndInnerTangentsAverageTheirSegments) {
    const std::vector<foundation::math::Vec3> bend{{0, 0, 0}, {3, 0, 4}, {3, 12, 4}};
    const SampledPath path = SampledPath::from_polyline(bend);
    ASSERT_EQ(path.points.size(), 3u);
    EXPECT_EQ(path.points[0].distance, 0.0f);
    EXPECT_EQ(path.points[1].distance, 5.0f);
    EXPECT_EQ(path.points[2].distance, 17.0f);
    EXPECT_EQ(path.total_length, 17.0f);
    EXPECT_NEAR(path.points[0].tangent.x, 0.6f, 1e-7);
    EXPECT_NEAR(path.points[0].tangent.z, 0.8f, 1e-7);
    EXPECT_EQ(path.points[2].tangent, (foundation::math::Vec3{0, 1, 0}));
    // The mean of (0.6, 0, 0.8) and (0, 1, 0), made unit.
    const double norm = std::sqrt(0.3 * 0.3 + 0.5 * 0.5 + 0.4 * 0.4);
    EXPECT_NEAR(path.points[1].tangent.x, 0.3 / norm, 1e-6);
    EXPECT_NEAR(path.points[1].tangent.y, 0.5 / norm, 1e-6);
    EXPECT_NEAR(path.points[1].tangent.z, 0.4 / norm, 1e-6);
}

SampledPath straight_z_path(float length) {
    const std::vector<foundation::math::Vec3> line{{0, 0, 0}, {0, 0, length}};
    return SampledPath::from_polyline(line);
}

TEST(CurvedLayout, TextWiderThanThePathGivesNoGlyphsAndItsWidth) {
    const std::vector<float> advances{0.5f, 0.5f, 0.5f};
    const CurvedTextLayout wide = layout_curved_text("abc", straight_z_path(10), advances, 10, 0.1f, kWhite);
    EXPECT_TRUE(wide.glyphs.empty());
    EXPECT_FALSE(wide.fits);
    EXPECT_FLOAT_EQ(wide.total_width, 17.0f);  // 3 x 5 plus tracking after two of them

    const CurvedTextLayout exact = layout_curved_text("abc", straight_z_path(15), advances, 10, 0, kWhite);
    EXPECT_TRUE(exact.fits);
    EXPECT_EQ(exact.total_width, 15.0f);
    ASSERT_EQ(exact.glyphs.size(), 3u);
    const float centres[] = {2.5f, 7.5f, 12.5f};  // from offset 0
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(exact.glyphs[k].distance, centres[k]);
        EXPECT_EQ(exact.glyphs[k].position, (foundation::math::Vec3{0, 0, centres[k]}));
        EXPECT_EQ(exact.glyphs[k].rotation, 0.0f);  // heading +z
        EXPECT_EQ(exact.glyphs[k].character, static_cast<char32_t>(U'a' + k));
        EXPECT_EQ(exact.glyphs[k].rect, (std::array<float, 4>{0, 0, 1, 1}));
        EXPECT_EQ(exact.glyphs[k].size, 10.0f);
    }
}

TEST(CurvedLayout, EmptyInputsGiveAnEmptyLayout) {
    const std::vector<float> advances{0.5f};
    const std::vector<foundation::math::Vec3> one{{0, 0, 0}};
    for (const CurvedTextLayout& l :
         {layout_curved_text("", straight_z_path(10), advances, 10, 0, kWhite),
          layout_curved_text("a", straight_z_path(10), {}, 10, 0, kWhite),
          layout_curved_text("a", SampledPath::from_polyline(one), advances, 10, 0, kWhite)}) {
        EXPECT_TRUE(l.glyphs.empty());
        EXPECT_FALSE(l.fits);
        EXPECT_EQ(l.total_width, 0.0f);
    }
}

TEST(CurvedLayout, ACharacterWithoutAnAdvanceTakesHalfAnEm) {
    const std::vector<float> advances{1.0f};
    // Only the measured character counts towards the width (10 of the path's
    // 40), so the text starts at 15; the two others are 5 pixels wide each.
    const CurvedTextLayout l = layout_curved_text("a\u00e9c", straight_z_path(40), advances, 10, 0, kWhite);
    EXPECT_EQ(l.total_width, 10.0f);
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.glyphs[0].distance, 20.0f);
    EXPECT_EQ(l.glyphs[1].distance, 27.5f);
    EXPECT_EQ(l.glyphs[1].character, U'\u00e9');
    EXPECT_EQ(l.glyphs[2].distance, 32.5f);
}

TEST(CurvedLayout, AGlyphOnASegmentTooShortToInterpolateTakesItsStartPoint) {
    // A corner cut by a 0.00005-long step: the glyph centred inside the step
    // takes the corner's own tangent (half way between +z and +x).
    const std::vector<foundation::math::Vec3> corner{{0, 0, 0}, {0, 0, 10}, {0.00005f, 0, 10}, {10, 0, 10}};
    const SampledPath path = SampledPath::from_polyline(corner);
    ASSERT_LT(path.points[2].distance - path.points[1].distance, 0.0001f);
    const std::vector<char32_t> one{U'x'};
    const std::vector<float> advances{1.0f};
    const float start = path.points[1].distance + 0.00002f - 0.5f;
    const CurvedTextLayout l = layout_curved_text_at_offset(one, path, advances, 1, 0, start, 1, kWhite);
    ASSERT_EQ(l.glyphs.size(), 1u);
    ASSERT_GT(l.glyphs[0].distance, path.points[1].distance);
    EXPECT_EQ(l.glyphs[0].position, path.points[1].position);
    EXPECT_EQ(l.glyphs[0].rotation, std::atan2(path.points[1].tangent.x, path.points[1].tangent.z));
    EXPECT_NEAR(l.glyphs[0].rotation, std::numbers::pi / 4, 1e-6);
    EXPECT_TRUE(l.fits);
    EXPECT_EQ(l.total_width, 1.0f);
}

TEST(CurvedLayout, GlyphsOffThePathAreLeftOutButKeepTheirRoom) {
    const std::vector<char32_t> text{U'a', U'b', U'c'};
    const std::vector<float> advances{1, 1, 1};
    const CurvedTextLayout l = layout_curved_text_at_offset(text, straight_z_path(15), advances, 10, 0, -6, 30, kWhite);
    ASSERT_EQ(l.glyphs.size(), 1u);  // centres -1, 9 and 19 on a path 15 long
    EXPECT_EQ(l.glyphs[0].character, U'b');
    EXPECT_EQ(l.glyphs[0].distance, 9.0f);
}

// A densely sampled circle of radius 200 about (400, 300) in the x-z plane.
std::vector<foundation::math::Vec3> circle_points(int n) {
    std::vector<foundation::math::Vec3> points;
    for (int k = 0; k <= n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        points.push_back({static_cast<float>(400 + 200 * std::cos(a)), 0, static_cast<float>(300 + 200 * std::sin(a))});
    }
    return points;
}

double angle_between(double a, double b) {
    const double d = std::remainder(a - b, 2 * std::numbers::pi);
    return std::fabs(d);
}

TEST(CurvedLayout, GlyphsOnACircleLieOnItHeadedAlongItsTangent) {
    const std::vector<foundation::math::Vec3> points = circle_points(720);
    const SampledPath path = SampledPath::from_polyline(points);
    const std::string text = "Along a circle";
    const std::vector<float> advances(text.size(), 0.6f);
    const CurvedTextLayout l = layout_curved_text(text, path, advances, 20, 0.05f, kWhite);
    ASSERT_TRUE(l.fits);
    ASSERT_EQ(l.glyphs.size(), text.size());
    for (const CurvedGlyphInstance& g : l.glyphs) {
        const double dx = g.position.x - 400.0;
        const double dz = g.position.z - 300.0;
        EXPECT_NEAR(std::hypot(dx, dz), 200.0, 0.05);
        // Counter-clockwise in (x, z): the tangent is (-sin, cos) of the
        // point's angle, a heading of atan2(-sin, cos).
        const double a = std::atan2(dz, dx);
        EXPECT_LT(angle_between(g.rotation, std::atan2(-std::sin(a), std::cos(a))), 1e-3) << g.distance;
    }
}

// Clip w is the point's z: the camera plane is z = 0.
constexpr std::array<float, 16> kDepthIsW{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

CurvedGlyphInstance glyph_at(foundation::math::Vec3 p, float rotation) {
    CurvedGlyphInstance g;
    g.position = p;
    g.rotation = rotation;
    g.size = 12;
    return g;
}

TEST(CurvedProjection, GlyphsAtOrBehindTheCameraPlaneAreLeftOut) {
    const float pi = std::numbers::pi_v<float>;
    const std::vector<CurvedGlyphInstance> glyphs = {
        glyph_at({1, 1, 5}, 0),    // kept
        glyph_at({1, 1, 0}, 0),    // on the camera plane
        glyph_at({1, 1, -1}, 0),   // behind it
        glyph_at({1, 1, 5}, pi),   // its probe 10 units back is behind it
        glyph_at({2, 1, 5}, pi / 2),  // kept: the probe goes sideways
    };
    const auto projected = project_curved_glyphs(glyphs, kDepthIsW, 100, 50);
    ASSERT_EQ(projected.size(), 2u);
    // x / w = 0.2: (0.2 * 0.5 + 0.5) * 100; y likewise, flipped.
    EXPECT_FLOAT_EQ(projected[0].x, 60.0f);
    EXPECT_FLOAT_EQ(projected[0].y, 20.0f);
    EXPECT_EQ(projected[0].size, 12.0f);
    EXPECT_FLOAT_EQ(projected[1].x, 70.0f);
    EXPECT_NEAR(projected[1].rotation, 0.0, 1e-6);  // the probe lies straight to the right
}

// A perspective camera looking at the circle's centre from above and to
// the side, in double precision.
std::array<double, 16> circle_camera() {
    const double eye[3] = {400, 250, -150};
    const double target[3] = {400, 0, 300};
    double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f) v /= fl;
    const double up[3] = {0, 1, 0};
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (double& v : s) v /= sl;
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // Rows of view: s, u, -f, with the eye moved to the origin.
    const double view[4][4] = {
        {s[0], s[1], s[2], -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2])},
        {u[0], u[1], u[2], -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2])},
        {-f[0], -f[1], -f[2], f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2]},
        {0, 0, 0, 1}};
    const double t = 1.0 / std::tan(std::numbers::pi / 6);
    const double aspect = 4.0 / 3.0, near = 0.1, far = 2000;
    const double proj[4][4] = {{t / aspect, 0, 0, 0},
                               {0, t, 0, 0},
                               {0, 0, far / (near - far), near * far / (near - far)},
                               {0, 0, -1, 0}};
    std::array<double, 16> m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += proj[r][k] * view[k][c];
            m[c * 4 + r] = sum;
        }
    return m;
}

std::array<double, 2> project_double(const std::array<double, 16>& m, double x, double y, double z, double& w) {
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    w = m[3] * x + m[7] * y + m[11] * z + m[15];
    return {(cx / w * 0.5 + 0.5) * 800, (1 - (cy / w * 0.5 + 0.5)) * 600};
}

TEST(CurvedProjection, MatchesADoublePrecisionProjection) {
    const std::vector<foundation::math::Vec3> points = circle_points(720);
    const SampledPath path = SampledPath::from_polyline(points);
    const std::vector<float> advances(24, 0.55f);
    const CurvedTextLayout l = layout_curved_text("projected along a circle", path, advances, 16, 0, kWhite);
    ASSERT_EQ(l.glyphs.size(), 24u);
    const std::array<double, 16> md = circle_camera();
    std::array<float, 16> mf{};
    for (int i = 0; i < 16; ++i) mf[i] = static_cast<float>(md[i]);
    const auto projected = project_curved_glyphs(l.glyphs, mf, 800, 600);
    ASSERT_EQ(projected.size(), 24u);
    for (std::size_t k = 0; k < projected.size(); ++k) {
        const CurvedGlyphInstance& g = l.glyphs[k];
        double w = 0, wp = 0;
        const auto at = project_double(md, g.position.x, g.position.y, g.position.z, w);
        const double r = g.rotation;
        const auto probe = project_double(md, g.position.x + 10 * std::sin(r), g.position.y,
                                          g.position.z + 10 * std::cos(r), wp);
        ASSERT_GT(w, 0);
        EXPECT_NEAR(projected[k].x, at[0], 1e-3) << k;
        EXPECT_NEAR(projected[k].y, at[1], 1e-3) << k;
        EXPECT_LT(angle_between(projected[k].rotation, std::atan2(probe[1] - at[1], probe[0] - at[0])), 1e-4) << k;
    }
}

TEST(CurvedPlacement, EachStageThatFailsSaysSo) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<foundation::math::Vec3> line{{-10, 0, 5}, {10, 0, 5}};
    const std::vector<foundation::math::Vec3> one{{0, 0, 5}};
    const std::vector<foundation::math::Vec3> behind{{-10, 0, -5}, {10, 0, -5}};
    const std::vector<float> three{4, 4, 4};
    const std::vector<float> four{4, 4, 4, 4};
    // Wider than the 200 pixels the line spans on the screen.
    const std::vector<float> long_three{80, 80, 80};
    std::array<float, 16> bad_matrix = kDepthIsW;
    bad_matrix[6] = nan;
    struct Case {
        std::vector<foundation::math::Vec3> points;
        std::vector<float> advances;
        float size;
        std::array<float, 16> matrix;
        float width;
        const char* message;
    };
    const Case cases[] = {
        {one, three, 8, kDepthIsW, 100, "curved layout geometry is unavailable"},
        {line, three, 8, bad_matrix, 100, "curved layout geometry is unavailable"},
        {line, three, 8, kDepthIsW, 0, "curved layout geometry is unavailable"},
        {line, three, 0, kDepthIsW, 100, "curved layout geometry is unavailable"},
        {line, four, 8, kDepthIsW, 100, "curved layout cannot map the shaped glyph stream one-for-one"},
        {line, {4, nan, 4}, 8, kDepthIsW, 100, "curved layout cannot map the shaped glyph stream one-for-one"},
        {line, long_three, 8, kDepthIsW, 100, "curved layout geometry is unavailable for this path"},
        {behind, three, 8, kDepthIsW, 100, "curved projection geometry is unavailable"},
    };
    for (const Case& c : cases) {
        const auto got = curved_placements_from_authority("abc", c.points, c.advances, c.size, 0, kWhite, c.matrix,
                                                          c.width, 50);
        ASSERT_FALSE(got.ok()) << c.message;
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(CurvedPlacement, GlyphsFollowThePathOnTheScreenByTheirPixelAdvances) {
    // The path lifted into the x-z plane at depth 5 ... 5, seen with w = z:
    // on a 100 x 50 screen it runs along y = 25 from x = -50 to x = 150.
    const std::vector<foundation::math::Vec3> line{{-10, 0, 5}, {10, 0, 5}};
    const std::vector<float> pixels{4, 4, 4};
    const auto got = curved_placements_from_authority("abc", line, pixels, 8, 0, kWhite, kDepthIsW, 100, 50);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), 3u);
    // Centred on the screen path, 12 pixels wide: centres 4 pixels apart.
    const float expected_x[] = {46.0f, 50.0f, 54.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((*got)[k].x, expected_x[k], 1e-4);
        EXPECT_FLOAT_EQ((*got)[k].y, 25.0f);
        EXPECT_NEAR((*got)[k].rotation, 0.0, 1e-6);
        EXPECT_EQ((*got)[k].size, 8.0f);
    }
}

TEST(CurvedPlacement, AGlyphTurnsWithThePathWhereItBends) {
    // Seen with w = z at depth 5: (x, z) -> screen (x / 5 * 50 + 50, 25 - y / 5 * 25).
    // The path runs right 40 pixels, then down 40 pixels (screen y grows down).
    const std::vector<foundation::math::Vec3> bend{{-4, 0, 5}, {0, 0, 5}, {0, -8, 5}};
    const std::vector<float> pixels{10, 10, 10, 10, 10, 10, 10};
    const auto got = curved_placements_from_authority("abcdefg", bend, pixels, 10, 0, kWhite, kDepthIsW, 100, 50);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), 7u);
    // 70 pixels centred on 80: arc lengths 10, 20, ... 70; the corner at 40.
    EXPECT_NEAR((*got)[0].x, 20.0f, 1e-3);
    EXPECT_NEAR((*got)[0].y, 25.0f, 1e-3);
    EXPECT_NEAR((*got)[6].x, 50.0f, 1e-3);
    EXPECT_NEAR((*got)[6].y, 55.0f, 1e-3);
    // The heading is smoothed through the corner (its tangent there is the
    // mean of right and down): a quarter of the way along the first leg it
    // is a quarter of the way from (1, 0) to that mean.
    const double c = std::sqrt(0.5);
    EXPECT_NEAR((*got)[0].rotation, std::atan2(0.25 * c, 0.75 + 0.25 * c), 1e-5);
    EXPECT_NEAR((*got)[6].rotation, std::atan2(0.75 + 0.25 * c, 0.25 * c), 1e-5);
    // It turns one way only, from right towards down.
    for (int k = 0; k + 1 < 7; ++k) EXPECT_LT((*got)[k].rotation, (*got)[k + 1].rotation) << k;
    // Consecutive glyphs one advance apart along the path.
    for (int k = 0; k + 1 < 3; ++k)
        EXPECT_NEAR(std::hypot((*got)[k + 1].x - (*got)[k].x, (*got)[k + 1].y - (*got)[k].y), 10.0f, 1e-3);
}

}  // namespace
}  // namespace qv::text::labels
