#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "terrain/globe_scene/probe_geometry.hpp"

namespace qv::terrain::globe_scene {
namespace {

double probe_test_length(const Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(ProbeGeometry, ReanchorThresholdMustLeaveRoomForTheTwoMillimetreStep) {
    const Vec3d base = {kElevatedProbeBaseRadius, 0.0, 0.0};
    struct Case {
        float threshold_m;
        bool ok;
    };
    // 4 mm is 0.004000000189989805 in f32: half of it lies above 2 mm.
    for (const Case c : {Case{0.003f, false}, Case{0.004f, true}, Case{0.005f, true}, Case{10.0f, true}}) {
        auto cameras = ridev_probe_cameras(base, probe_half_threshold(c.threshold_m));
        ASSERT_EQ(static_cast<bool>(cameras), c.ok) << c.threshold_m;
        if (!cameras) {
            EXPECT_EQ(cameras.error(), "RIDEV clipmap reanchor threshold is too small for the 2 mm probe");
            continue;
        }
        const auto& [lower, upper] = cameras.value();
        const double half = probe_half_threshold(c.threshold_m);
        EXPECT_NEAR(probe_test_length(lower) - kElevatedProbeBaseRadius, half - 0.001, 1e-8);
        EXPECT_NEAR(probe_test_length(upper) - kElevatedProbeBaseRadius, half + 0.001, 1e-8);
        const Vec3d gap = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
        EXPECT_NEAR(probe_test_length(gap), 0.002, 1e-9);
    }
    EXPECT_EQ(ridev_probe_cameras(base, 0.002).error(), "RIDEV clipmap reanchor threshold is too small for the 2 mm probe");
}

TEST(ProbeGeometry, CamerasOfAnObliqueAnchorStayOnItsVertical) {
    auto base = elevated_probe_base(86.925, 27.9881);
    ASSERT_TRUE(base) << base.error();
    auto cameras = ridev_probe_cameras(base.value(), 2.5);
    ASSERT_TRUE(cameras) << cameras.error();
    for (const auto& camera : cameras.value())
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(camera[i] / probe_test_length(camera), base.value()[i] / kElevatedProbeBaseRadius, 1e-12);
    const auto& [lower, upper] = cameras.value();
    const Vec3d gap = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    EXPECT_NEAR(probe_test_length(gap), 0.002, 1e-9);
}

TEST(ProbeGeometry, AnchorRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Vec3d anchor : {Vec3d{0, 0, 0}, Vec3d{nan, 0, 0}, Vec3d{1e200, 1e200, 0}})
        EXPECT_EQ(ridev_probe_cameras(anchor, 1.0).error(), "RIDEV elevated probe anchor must be finite and non-zero");
}

TEST(ProbeGeometry, ElevatedBase) {
    auto base = elevated_probe_base(90.0, 0.0);
    ASSERT_TRUE(base) << base.error();
    EXPECT_NEAR(base.value()[0], 0.0, 1e-6);
    EXPECT_NEAR(base.value()[1], 6377000.0, 1e-6);
    EXPECT_NEAR(base.value()[2], 0.0, 1e-9);
    EXPECT_NEAR(probe_test_length(elevated_probe_base(-120.0, -45.0).value()), 6377000.0, 1e-6);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lon, lat;
        const char* message;
    };
    for (const Case c : {Case{nan, 0.0, "RIDEV probe base coordinate failed: longitude must be finite"},
                         Case{0.0, INFINITY, "RIDEV probe base coordinate failed: latitude must be finite"},
                         Case{0.0, 90.5, "RIDEV probe base coordinate failed: latitude must be in -90..=90 degrees"}})
        EXPECT_EQ(elevated_probe_base(c.lon, c.lat).error(), c.message);
}

// A globe streamer that records where it was stepped and reanchors at the
// camera unless told to keep its old anchor.
struct StubStreamer {
    std::vector<Vec3d> steps;
    Vec3d anchor = {1.0, 2.0, 3.0};
    bool reanchors = true;
    bool exposes_state = true;
    float threshold_m = 0.5f;
    const char* step_error = nullptr;

    ProbeStreamer streamer() {
        return {[this](const Vec3d& camera) -> Result<void, std::string> {
                    steps.push_back(camera);
                    if (step_error != nullptr) return unexpected(std::string(step_error));
                    if (reanchors) anchor = camera;
                    return {};
                },
                [this]() -> std::optional<ProbeReanchorState> {
                    if (!exposes_state) return std::nullopt;
                    return ProbeReanchorState{anchor, threshold_m};
                }};
    }
};

TEST(ProbeSetup, StandsOverTheLastWaypointOrElseTheTarget) {
    const GlobeWaypoint target{86.925, 27.988, 0.0, 0.0, 0.0};
    const GlobeWaypoint current{86.9, 27.9, 1000.0, 0.0, 0.0};
    EXPECT_EQ(&probe_position(std::nullopt, target), &target);
    const std::optional<GlobeWaypoint> rendered = current;
    EXPECT_EQ(probe_position(rendered, target).lon_deg, 86.9);

    StubStreamer stub;
    auto setup = setup_probe_cameras(probe_position(std::nullopt, target), stub.streamer());
    ASSERT_TRUE(setup) << setup.error();
    const Vec3d base = elevated_probe_base(86.925, 27.988).value();
    ASSERT_EQ(stub.steps.size(), 1u);
    EXPECT_EQ(stub.steps[0], base);
    EXPECT_EQ(setup->anchor, base);
    EXPECT_NEAR(setup->anchor_altitude_m, 6000.0, 1e-6);
    // Half of the 0.5 m threshold, 1 mm below and above it.
    EXPECT_NEAR(probe_test_length(setup->cameras[0]) - kElevatedProbeBaseRadius, 0.249, 1e-8);
    EXPECT_NEAR(probe_test_length(setup->cameras[1]) - kElevatedProbeBaseRadius, 0.251, 1e-8);
}

TEST(ProbeSetup, RefusesAStreamerThatDidNotReanchorAtTheBase) {
    const GlobeWaypoint over{86.925, 27.988, 0.0, 0.0, 0.0};
    struct Case {
        const char* name;
        void (*spoil)(StubStreamer&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"kept its anchor", [](StubStreamer& s) { s.reanchors = false; },
         "RIDEV globe streamer did not reanchor at the requested elevated probe base"},
        {"no state", [](StubStreamer& s) { s.exposes_state = false; },
         "RIDEV reanchor probe state failed: RIDEV globe reanchor state is unavailable"},
        {"step failed", [](StubStreamer& s) { s.step_error = "RIDEV physical probe base streaming failed: x"; },
         "RIDEV physical probe base streaming failed: x"},
        {"threshold 3 mm", [](StubStreamer& s) { s.threshold_m = 0.003f; },
         "RIDEV clipmap reanchor threshold is too small for the 2 mm probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubStreamer stub;
        c.spoil(stub);
        auto setup = setup_probe_cameras(over, stub.streamer());
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.error(), c.message);
    }
}

TEST(ProbeSetup, ANonFiniteLongitudeFailsBeforeAnyStep) {
    StubStreamer stub;
    auto setup = setup_probe_cameras({std::nan(""), 27.9, 0.0, 0.0, 0.0}, stub.streamer());
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), "RIDEV probe base coordinate failed: longitude must be finite");
    EXPECT_TRUE(stub.steps.empty());
}

TEST(ProbeCaptureBasis, ColumnsAreEastNorthUpOfTheAnchor) {
    const struct {
        const char* name;
        Vec3d anchor;
        Vec3d east, north, up;
    } cases[] = {
        {"equator at 0", {kElevatedProbeBaseRadius, 0.0, 0.0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"equator at 90 E", {0.0, 5.0, 0.0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"north pole", {0.0, 0.0, 7.0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"45 N over 0", {1.0, 0.0, 1.0}, {0, 1, 0}, {-std::sqrt(0.5), 0, std::sqrt(0.5)},
         {std::sqrt(0.5), 0, std::sqrt(0.5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = probe_capture_basis(c.anchor);
        ASSERT_TRUE(m) << m.error();
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR((*m)[0 * 4 + r], c.east[r], 1e-15);
            EXPECT_NEAR((*m)[1 * 4 + r], c.north[r], 1e-15);
            EXPECT_NEAR((*m)[2 * 4 + r], c.up[r], 1e-15);
            EXPECT_EQ((*m)[3 * 4 + r], 0.0);
            EXPECT_EQ((*m)[4 * r + 3], 0.0);
        }
        EXPECT_EQ((*m)[15], 1.0);
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const Vec3d& bad : {Vec3d{0.0, 0.0, 0.0}, Vec3d{std::nan(""), 1.0, 0.0}, Vec3d{1e300, 1e300, 0.0},
                             Vec3d{inf, 0.0, 0.0}})
        EXPECT_EQ(probe_capture_basis(bad).error(), "RIDEV capture could not build its ENU-to-ECEF basis");
}

}  // namespace
}  // namespace qv::terrain::globe_scene
