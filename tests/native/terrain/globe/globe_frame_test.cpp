#include "terrain/globe/globe_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qv::terrain::globe {
namespace {

constexpr double kEarth = 6371000.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

GlobeFrame frame_at(const foundation::math::DVec3& anchor) {
    auto frame = GlobeFrame::globe(anchor, kEarth);
    EXPECT_TRUE(frame.ok());
    return *frame;
}

void expect_near3(const foundation::math::DVec3& actual, const foundation::math::DVec3& expected, double tol) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

TEST(GlobeFrame, EquatorAnchorBasis) {
    const GlobeFrame frame = frame_at({kEarth, 0.0, 0.0});
    EXPECT_EQ(frame.kind, GlobeFrameKind::Planetary);
    EXPECT_EQ(frame.radius, kEarth);
    expect_near3(frame.east(), {0.0, 1.0, 0.0}, 1e-15);
    expect_near3(frame.north(), {0.0, 0.0, 1.0}, 1e-15);
    expect_near3(frame.up(), {1.0, 0.0, 0.0}, 1e-15);
    const foundation::math::DMat4& m = frame.world_to_local;
    EXPECT_EQ((foundation::math::DVec4{m.at(3, 0), m.at(3, 1), m.at(3, 2), m.at(3, 3)}), (foundation::math::DVec4{0, 0, 0, 1}));
}

TEST(GlobeFrame, NorthPoleAnchorTakesLongitudeZero) {
    const GlobeFrame frame = frame_at({0.0, 0.0, kEarth});
    expect_near3(frame.east(), {0.0, 1.0, 0.0}, 1e-15);
    expect_near3(frame.north(), {-1.0, 0.0, 0.0}, 1e-15);
    expect_near3(frame.up(), {0.0, 0.0, 1.0}, 1e-15);
}

TEST(GlobeFrame, CameraRelativeNearTheAnchorIsExact) {
    const GlobeFrame frame = frame_at({kEarth, 0.0, 0.0});
    const auto at_anchor = frame.camera_relative({kEarth, 0.0, 0.0});
    ASSERT_TRUE(at_anchor.ok());
    EXPECT_EQ(at_anchor->position, (foundation::math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(at_anchor->up, (foundation::math::Vec3{0.0f, 0.0f, 1.0f}));

    // One metre east of the anchor is exactly one metre along local x, even
    // though the ECEF coordinates are millions of metres.
    const auto east = frame.camera_relative({kEarth, 1.0, 0.0});
    ASSERT_TRUE(east.ok());
    EXPECT_EQ(east->position, (foundation::math::Vec3{1.0f, 0.0f, 0.0f}));

    // 1000 m north and 10 m up.
    const auto north = frame.camera_relative({kEarth + 10.0, 0.0, 1000.0});
    ASSERT_TRUE(north.ok());
    EXPECT_EQ(north->position, (foundation::math::Vec3{0.0f, 1000.0f, 10.0f}));
    // The surface normal there leans back towards the equator by 1000/R.
    EXPECT_NEAR(north->up[1], 1000.0 / (kEarth + 10.0), 1e-7);
    EXPECT_NEAR(north->up[2], 1.0, 1e-6);
}

TEST(GlobeFrame, MidLatitudePointMatchesTheDoubleRotation) {
    // Anchor at 45 N, 30 E; a point 5 km away: the f32 position must agree
    // with the rotation done in f64 to f32 rounding of a few-km value.
    const double lat = M_PI / 4.0, lon = M_PI / 6.0;
    const foundation::math::DVec3 anchor{kEarth * std::cos(lat) * std::cos(lon), kEarth * std::cos(lat) * std::sin(lon),
                       kEarth * std::sin(lat)};
    const GlobeFrame frame = frame_at(anchor);
    const foundation::math::DVec3 point{anchor[0] + 3000.0, anchor[1] - 2000.0, anchor[2] + 3000.0};
    const auto rel = frame.camera_relative(point);
    ASSERT_TRUE(rel.ok());
    const foundation::math::DVec3 d{3000.0, -2000.0, 3000.0};
    const foundation::math::DVec3 east{-std::sin(lon), std::cos(lon), 0.0};
    const foundation::math::DVec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const foundation::math::DVec3 up{anchor[0] / kEarth, anchor[1] / kEarth, anchor[2] / kEarth};
    const auto dot = [](const foundation::math::DVec3& a, const foundation::math::DVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(rel->position[0], dot(east, d), 1e-3);
    EXPECT_NEAR(rel->position[1], dot(north, d), 1e-3);
    EXPECT_NEAR(rel->position[2], dot(up, d), 1e-3);
}

TEST(GlobeFrame, EcefToLocalVectorRotatesOnly) {
    const GlobeFrame frame = frame_at({kEarth, 0.0, 0.0});
    const auto v = frame.ecef_to_local_vector({0.0, 2.0, 3.0});
    ASSERT_TRUE(v.ok());
    expect_near3(*v, {2.0, 3.0, 0.0}, 1e-12);
    EXPECT_EQ(frame.ecef_to_local_vector({kNaN, 0.0, 0.0}).error().kind(), GlobeFrameErrorKind::NonFinitePosition);
    EXPECT_EQ(frame.ecef_to_local_vector({1e300, 1e300, 0.0}).error().kind(),
              GlobeFrameErrorKind::PositionOutOfRange);
}

TEST(GlobeFrame, RefusedAnchors) {
    struct Case {
        foundation::math::DVec3 anchor;
        const char* message;
    };
    const Case cases[] = {
        {{kNaN, 0.0, 0.0}, "camera anchor must contain only finite ECEF values"},
        {{0.0, kInf, 0.0}, "camera anchor must contain only finite ECEF values"},
        {{0.0, 0.0, 0.0}, "globe camera anchor must be non-zero"},
        {{1e-170, 0.0, 0.0}, "globe camera anchor must be non-zero"},  // the square underflows
        {{1e308, 1e308, 0.0}, "camera anchor magnitude is out of range"},
    };
    for (const Case& c : cases) {
        const auto frame = GlobeFrame::globe(c.anchor, kEarth);
        ASSERT_FALSE(frame.ok()) << c.message;
        EXPECT_EQ(frame.error().message(), c.message);
    }
}

TEST(GlobeFrame, RefusedPoints) {
    const GlobeFrame frame = frame_at({kEarth, 0.0, 0.0});
    struct Case {
        foundation::math::DVec3 point;
        const char* message;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, "globe ECEF position must be non-zero"},
        {{kInf, 0.0, 0.0}, "ECEF position must contain only finite values"},
        {{0.0, kNaN, 0.0}, "ECEF position must contain only finite values"},
        // Passes the f64 checks, but its up component overflows f32.
        {{1e39, 0.0, 0.0}, "ECEF position magnitude is out of range"},
        // Its squared length already overflows.
        {{1e300, 0.0, 0.0}, "ECEF position magnitude is out of range"},
    };
    for (const Case& c : cases) {
        const auto rel = frame.camera_relative(c.point);
        ASSERT_FALSE(rel.ok()) << c.message;
        EXPECT_EQ(rel.error().message(), c.message);
    }
}

TEST(GlobeFrame, FlatFrameSubtractsTheAnchorAndPointsUp) {
    const GlobeFrame frame = GlobeFrame::flat({1.0, 2.0, 3.0});
    EXPECT_EQ(frame.kind, GlobeFrameKind::Flat);
    // The origin is an ordinary point on a flat frame.
    const auto rel = frame.camera_relative({0.0, 0.0, 0.0});
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(rel->position, (foundation::math::Vec3{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(rel->up, (foundation::math::Vec3{0.0f, 0.0f, 1.0f}));
}

TEST(GlobeFrame, ErrorTextsByKind) {
    const char* texts[] = {
        "globe radius must be finite and positive",
        "camera anchor must contain only finite ECEF values",
        "globe camera anchor must be non-zero",
        "camera anchor magnitude is out of range",
        "camera anchor could not be represented",
        "longitude must be finite",
        "latitude must be finite",
        "latitude must be in -90..=90 degrees",
        "altitude must be finite",
        "altitude must be greater than negative globe radius",
        "ECEF position must contain only finite values",
        "globe ECEF position must be non-zero",
        "ECEF position magnitude is out of range",
    };
    for (int kind = 0; kind < 13; ++kind) {
        EXPECT_EQ(GlobeFrameError(static_cast<GlobeFrameErrorKind>(kind)).message(), texts[kind]) << kind;
    }
}

}  // namespace
}  // namespace qv::terrain::globe
