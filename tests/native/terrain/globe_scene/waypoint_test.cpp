#include "terrain/globe_scene/waypoint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace qv::terrain::globe_scene {
namespace {

constexpr double kWpNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWpInf = std::numeric_limits<double>::infinity();
constexpr double kR = 6371000.0;
constexpr double kDeg = 0.017453292519943295;

struct TargetCase {
    const char* name;
    double lon, lat;
    const char* error;  // nullptr: valid
};

TEST(GlobeTarget, AcceptsAndRefusesInRuleOrder) {
    const TargetCase cases[] = {
        {"Everest", 180.0, 0.0, nullptr},
        {"Everest", -180.0, 90.0, nullptr},
        {"Everest", 180.0000001, 0.0, "target longitude must be in [-180, 180]"},
        {"Everest", 500.0, kWpNaN, "target longitude and latitude must be finite"},
        {"Everest", kWpInf, 0.0, "target longitude and latitude must be finite"},
        {"Everest", 0.0, -90.5, "target latitude must be in [-90, 90]"},
        {" \t\u3000", 0.0, 0.0, "target_name must not be empty"},
        {"", 0.0, 0.0, "target_name must not be empty"},
        {"  K2 ", 76.5, 35.9, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.lon) + " " + std::to_string(c.lat));
        const auto result = validate_target(c.name, c.lon, c.lat);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.ok());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message(), c.error);
            EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
        }
    }
}

struct WaypointCase {
    double lon, lat, altitude, heading, pitch;
    const char* error;
    double heading_out;
};

TEST(GlobeWaypoint, ValidatesAndNormalisesHeading) {
    const WaypointCase cases[] = {
        {86.9, 27.9, 0.0, 0.0, 0.0, nullptr, 0.0},
        {86.9, 27.9, -0.0, 0.0, 0.0, nullptr, 0.0},
        {86.9, 27.9, 9000000.0, 0.0, 0.0, nullptr, 0.0},
        {86.9, 27.9, 9000000.5, 0.0, 0.0, "waypoint altitude must be finite and in [0, 9000000] metres", 0.0},
        {86.9, 27.9, -5.0, 0.0, 0.0, "waypoint altitude must be finite and in [0, 9000000] metres", 0.0},
        {86.9, 27.9, kWpNaN, 0.0, 0.0, "waypoint altitude must be finite and in [0, 9000000] metres", 0.0},
        {86.9, 27.9, 1000.0, 0.0, 90.0, "waypoint pitch must be finite and in [0, 90) degrees", 0.0},
        {86.9, 27.9, 1000.0, 0.0, -0.5, "waypoint pitch must be finite and in [0, 90) degrees", 0.0},
        {86.9, 27.9, 10000.0, 0.0, 89.9, nullptr, 0.0},
        {86.9, 27.9, 5000000.0, 0.0, 60.0,
         "waypoint camera sits 10000000 m from its target (altitude / cos(pitch)); the maximum is 9800000 m", 0.0},
        {86.9, 27.9, 1000.0, -90.0, 0.0, nullptr, 270.0},
        {86.9, 27.9, 1000.0, 720.0, 0.0, nullptr, 0.0},
        {86.9, 27.9, 1000.0, 359.5, 0.0, nullptr, 359.5},
        {86.9, 27.9, 1000.0, -720.0, 0.0, nullptr, 0.0},
        {86.9, 27.9, 1000.0, kWpInf, 0.0, "waypoint heading must be finite", 0.0},
        // The coordinates follow the target's rules and messages.
        {181.0, 27.9, 1000.0, 0.0, 0.0, "target longitude must be in [-180, 180]", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.altitude) + " h=" + std::to_string(c.heading) + " p=" + std::to_string(c.pitch));
        const auto result = validate_waypoint(c.lon, c.lat, c.altitude, c.heading, c.pitch);
        if (c.error == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error().message();
            EXPECT_EQ(result->heading_deg, c.heading_out);
            EXPECT_EQ(result->altitude_m, c.altitude);
            EXPECT_EQ(result->pitch_deg, c.pitch);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message(), c.error);
        }
    }
}

TEST(GlobeWaypoint, SlantOfNearlyHorizontalLowCameraPasses) {
    // 10 km at 89.9 degrees sits about 5.7 million metres from the target.
    EXPECT_TRUE(validate_waypoint(0.0, 0.0, 10000.0, 0.0, 89.9).ok());
    EXPECT_FALSE(validate_waypoint(0.0, 0.0, 20000.0, 0.0, 89.9).ok());
}

foundation::math::DVec3 on_sphere(double lon, double lat, double r = kR) {
    return {r * std::cos(lat * kDeg) * std::cos(lon * kDeg), r * std::cos(lat * kDeg) * std::sin(lon * kDeg),
            r * std::sin(lat * kDeg)};
}

foundation::math::DVec3 sub(const foundation::math::DVec3& a, const foundation::math::DVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const foundation::math::DVec3& a, const foundation::math::DVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const foundation::math::DVec3& a) { return std::sqrt(dot(a, a)); }

TEST(GlobeCamera, PitchZeroSitsStraightAboveTheTarget) {
    const foundation::math::DVec3 t = on_sphere(86.925, 27.988);
    const auto camera = oriented_camera_ecef(t, GlobeWaypoint{86.925, 27.988, 5000.0, 123.0, 0.0});
    ASSERT_TRUE(camera.ok());
    const foundation::math::DVec3 expected = on_sphere(86.925, 27.988, kR + 5000.0);
    EXPECT_NEAR(camera->x, expected.x, 1e-6);
    EXPECT_NEAR(camera->y, expected.y, 1e-6);
    EXPECT_NEAR(camera->z, expected.z, 1e-6);
}

TEST(GlobeCamera, HeadingNorthPitch45SitsSouthOfTheTarget) {
    const double lon = 10.0, lat = 45.0, altitude = 2000.0;
    const foundation::math::DVec3 t = on_sphere(lon, lat);
    const auto camera = oriented_camera_ecef(t, GlobeWaypoint{lon, lat, altitude, 0.0, 45.0});
    ASSERT_TRUE(camera.ok());
    const foundation::math::DVec3 north{-std::sin(lat * kDeg) * std::cos(lon * kDeg), -std::sin(lat * kDeg) * std::sin(lon * kDeg),
                            std::cos(lat * kDeg)};
    const foundation::math::DVec3 east{-std::sin(lon * kDeg), std::cos(lon * kDeg), 0.0};
    const foundation::math::DVec3 offset = sub(*camera, t);
    EXPECT_NEAR(dot(offset, north), -altitude, 1e-6);
    EXPECT_NEAR(dot(offset, east), 0.0, 1e-6);
    EXPECT_NEAR(dot(offset, on_sphere(lon, lat, 1.0)), altitude, 1e-6);
}

TEST(GlobeCamera, RandomWaypointsKeepSlantAndSightLine) {
    std::mt19937_64 rng(20261230);
    std::uniform_real_distribution<double> lon_d(-180.0, 180.0), lat_d(-89.0, 89.0), alt_d(1.0, 400000.0),
        heading_d(0.0, 360.0), pitch_d(0.0, 80.0);
    for (int i = 0; i < 200; ++i) {
        const GlobeWaypoint w{lon_d(rng), lat_d(rng), alt_d(rng), heading_d(rng), pitch_d(rng)};
        SCOPED_TRACE(i);
        const foundation::math::DVec3 t = on_sphere(w.lon_deg, w.lat_deg);
        const auto camera = oriented_camera_ecef(t, w);
        ASSERT_TRUE(camera.ok());
        const foundation::math::DVec3 sight = sub(t, *camera);
        const double slant = w.altitude_m / std::cos(w.pitch_deg * kDeg);
        EXPECT_NEAR(norm(sight) / slant, 1.0, 1e-9);
        // The sight line leaves the nadir by the pitch, towards the heading.
        const foundation::math::DVec3 up = on_sphere(w.lon_deg, w.lat_deg, 1.0);
        const foundation::math::DVec3 north{-std::sin(w.lat_deg * kDeg) * std::cos(w.lon_deg * kDeg),
                                -std::sin(w.lat_deg * kDeg) * std::sin(w.lon_deg * kDeg), std::cos(w.lat_deg * kDeg)};
        const foundation::math::DVec3 east{-std::sin(w.lon_deg * kDeg), std::cos(w.lon_deg * kDeg), 0.0};
        const double down = -dot(sight, up) / norm(sight);
        EXPECT_NEAR(std::acos(std::min(1.0, down)) / kDeg, w.pitch_deg, 1e-6);
        if (w.pitch_deg > 1.0) {
            double bearing = std::atan2(dot(sight, east), dot(sight, north)) / kDeg;
            if (bearing < 0.0) bearing += 360.0;
            double diff = std::fmod(std::abs(bearing - w.heading_deg), 360.0);
            EXPECT_LT(std::min(diff, 360.0 - diff), 1e-6);
        }
    }
}

TEST(GlobeCamera, RefusesDegenerateTargets) {
    const GlobeWaypoint w{0.0, 0.0, 100.0, 0.0, 0.0};
    for (const foundation::math::DVec3& t : {foundation::math::DVec3{0.0, 0.0, 0.0}, foundation::math::DVec3{kWpNaN, 0.0, 0.0}, foundation::math::DVec3{kWpInf, 0.0, 0.0}}) {
        const auto camera = oriented_camera_ecef(t, w);
        ASSERT_FALSE(camera.ok());
        EXPECT_EQ(camera.error(), "camera target ECEF must be non-zero");
    }
    // A length that overflows has no direction either.
    const auto huge = oriented_camera_ecef({1e300, 1e300, 0.0}, w);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "camera target ECEF must be non-zero");
}

TEST(GlobePose, AltitudeZeroIsTheDefaultPoseWithoutTheFrame) {
    // A flat frame at the target would fail the radius check; altitude 0
    // never looks at it.
    const foundation::math::DVec3 t = on_sphere(1.0, 2.0);
    for (double altitude : {0.0, -0.0}) {
        const auto pose = camera_pose(terrain::globe::GlobeFrame::flat(t), t, altitude);
        ASSERT_TRUE(pose.ok());
        EXPECT_EQ(pose->radius, 1.0f);
        EXPECT_EQ(pose->phi_deg, 0.0f);
        EXPECT_EQ(pose->theta_deg, 0.0f);
        EXPECT_EQ(pose->target, (foundation::math::Vec3{0.0f, 0.0f, -1.0f}));
    }
}

TEST(GlobePose, TargetAtTheAnchorHasNoRadius) {
    const foundation::math::DVec3 t = on_sphere(1.0, 2.0);
    const auto frame = terrain::globe::GlobeFrame::globe(t, kR);
    ASSERT_TRUE(frame.ok());
    const auto pose = camera_pose(*frame, t, 10.0);
    ASSERT_FALSE(pose.ok());
    EXPECT_EQ(pose.error(), "oriented camera radius must be finite and positive");
}

TEST(GlobePose, OrbitEyeLiesAtTheAnchor) {
    const GlobeWaypoint w{86.925, 27.988, 3000.0, 30.0, 40.0};
    const foundation::math::DVec3 t = on_sphere(w.lon_deg, w.lat_deg);
    const auto camera = oriented_camera_ecef(t, w);
    ASSERT_TRUE(camera.ok());
    const auto frame = terrain::globe::GlobeFrame::globe(*camera, kR);
    ASSERT_TRUE(frame.ok());
    const auto pose = camera_pose(*frame, t, w.altitude_m);
    ASSERT_TRUE(pose.ok());
    const float th = pose->theta_deg / 57.29578f, ph = pose->phi_deg / 57.29578f;
    const float ex = pose->target.x + pose->radius * std::sin(th) * std::cos(ph);
    const float ey = pose->target.y + pose->radius * std::sin(th) * std::sin(ph);
    const float ez = pose->target.z + pose->radius * std::cos(th);
    EXPECT_NEAR(ex, 0.0f, 0.05f);
    EXPECT_NEAR(ey, 0.0f, 0.05f);
    EXPECT_NEAR(ez, 0.0f, 0.05f);
    EXPECT_NEAR(pose->radius, 3000.0 / std::cos(40.0 * kDeg), 0.01);
    // The frame's vertical is the camera's, which leans from the target's
    // by the arc between them: slant * sin(pitch) / R radians.
    const double arc_deg = 3000.0 * std::tan(40.0 * kDeg) / kR / kDeg;
    EXPECT_NEAR(pose->theta_deg, 40.0 - arc_deg, 0.002);
}

TEST(GlobeDescent, DefaultAltitudesFallGeometrically) {
    ASSERT_EQ(kDefaultDescentAltitudes.size(), 25u);
    EXPECT_EQ(kDefaultDescentAltitudes.front(), 408000.0);
    EXPECT_EQ(kDefaultDescentAltitudes.back(), 0.0);
    for (std::size_t k = 1; k < 24; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(kDefaultDescentAltitudes[k], kDefaultDescentAltitudes[k - 1]);
        EXPECT_DOUBLE_EQ(kDefaultDescentAltitudes[k],
                  std::exp(std::log(408001.0) * (1.0 - static_cast<double>(k) / 24.0)) - 1.0);
    }
}

TEST(GlobeContext, WaypointContextQuotesAndPrintsPlainNumbers) {
    EXPECT_EQ(waypoint_context("validation", "dem \"a\".tif", "Everest", GlobeWaypoint{86.9, 27.9, 5000.0, 0.0, 0.0},
                               "ValueError: boom"),
              "RIDEV validation failed for COG source \"dem \\\"a\\\".tif\", target \"Everest\", waypoint (86.9, 27.9, "
              "5000 m): ValueError: boom");
}

}  // namespace
}  // namespace qv::terrain::globe_scene
