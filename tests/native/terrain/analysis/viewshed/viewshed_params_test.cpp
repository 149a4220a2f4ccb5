#include "terrain/analysis/viewshed/viewshed_params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "terrain/analysis/viewshed/gpu/line_of_sight.hpp"

namespace qv::terrain::analysis::viewshed {
namespace {

constexpr const char* kInvalid = "viewshed dimensions, observer, heights, spacing, and distance are invalid";

geo::spheroid::RefractionModel no_refraction() { return {geo::spheroid::RefractionModel::NoRefraction{}}; }

// A valid 4 x 3 request on a flat earth; each case changes one thing.
ViewshedParams flat_request(std::uint32_t width = 4, std::uint32_t height = 3) {
    ViewshedParams p;
    p.earth = {geo::spheroid::EarthModel::Flat{}};
    p.refraction = no_refraction();
    p.width = width;
    p.height = height;
    p.observer_x = 1.0f;
    p.observer_y = 1.0f;
    p.observer_height_m = 1.7f;
    p.max_distance_m = 1000.0f;
    p.observer_lat_rad = 0.5f;
    p.west_deg = 10.0f;
    p.north_deg = 30.0f;
    p.pixel_lon_deg = 0.01f;
    p.pixel_lat_deg = 0.01f;
    return p;
}

std::string validation_error(const ViewshedParams& p, std::vector<float> heights = {}, bool finite = true) {
    if (heights.empty()) heights.assign(std::size_t{p.width} * p.height, 5.0f);
    auto result = validate_common(heights, heights.size(), finite, p);
    return result.ok() ? std::string() : result.error();
}

std::string dimensions_message(std::uint32_t w, std::uint32_t h) {
    return "DEM/position lengths do not match supported dimensions " + std::to_string(w) + "x" + std::to_string(h) +
           " (both dimensions must be at least 2 and packed traversal supports at most 8192 cells per axis)";
}

TEST(ViewshedValidation, RefusesGridsThePackedTraversalCannotAddress) {
    EXPECT_EQ(validation_error(flat_request(1, 5)), dimensions_message(1, 5));
    EXPECT_EQ(validation_error(flat_request(8194, 2)), dimensions_message(8194, 2));
    EXPECT_EQ(validation_error(flat_request(2, 2)), "");
    // Heights and per-cell inputs must both count width x height.
    const ViewshedParams p = flat_request();
    const std::vector<float> heights(12, 1.0f);
    auto short_inputs = validate_common(heights, 11, true, p);
    ASSERT_FALSE(short_inputs.ok());
    EXPECT_EQ(short_inputs.error(), dimensions_message(4, 3));
}

TEST(ViewshedValidation, NonFiniteHeightsOrInputsNameTheHeightCount) {
    std::vector<float> heights(6, 2.0f);
    heights[4] = std::nanf("");
    EXPECT_EQ(validation_error(flat_request(3, 2), heights), "DEM heights and geodesic positions must be finite (6 heights)");
    EXPECT_EQ(validation_error(flat_request(3, 2), {}, false),
              "DEM heights and geodesic positions must be finite (6 heights)");
}

struct ScalarCase {
    const char* name;
    void (*change)(ViewshedParams&);
    bool accepted;
};

class ViewshedScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ViewshedScalars, ObserverAndSpacingMustLieInsideTheFootprint) {
    ViewshedParams p = flat_request();
    GetParam().change(p);
    EXPECT_EQ(validation_error(p), GetParam().accepted ? "" : kInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewshedScalars,
    ::testing::Values(ScalarCase{"WestEdge", [](ViewshedParams& p) { p.observer_x = -0.5f; }, true},
                      ScalarCase{"EastEdge", [](ViewshedParams& p) { p.observer_x = 3.5f; }, true},
                      ScalarCase{"SouthEdge", [](ViewshedParams& p) { p.observer_y = 2.5f; }, true},
                      ScalarCase{"BeyondWest", [](ViewshedParams& p) { p.observer_x = -0.5001f; }, false},
                      ScalarCase{"BeyondEast", [](ViewshedParams& p) { p.observer_x = 3.5001f; }, false},
                      ScalarCase{"BeyondNorth", [](ViewshedParams& p) { p.observer_y = -0.6f; }, false},
                      ScalarCase{"ZeroDistance", [](ViewshedParams& p) { p.max_distance_m = 0.0f; }, false},
                      ScalarCase{"NegativeEye", [](ViewshedParams& p) { p.observer_height_m = -1.0f; }, false},
                      ScalarCase{"ZeroPixel", [](ViewshedParams& p) { p.pixel_lat_deg = 0.0f; }, false},
                      ScalarCase{"NanLongitude", [](ViewshedParams& p) { p.observer_lon_rad = std::nanf(""); }, false},
                      ScalarCase{"NegativeSphere", [](ViewshedParams& p) { p.sphere_radius_m = -1.0f; }, false}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

TEST(ViewshedPhysics, EachEarthGivesItsInverseRadii) {
    ViewshedParams p = flat_request();
    auto flat = physics_terms(p);
    ASSERT_TRUE(flat.ok());
    EXPECT_EQ(*flat, (PhysicsTerms{0.0f, 0.0f, 1.0f, 0.0f}));

    p.earth = {geo::spheroid::EarthModel::Sphere{6371000.0}};
    p.refraction = {geo::spheroid::RefractionModel::EffectiveRadius{0.25}};
    auto sphere = physics_terms(p);
    ASSERT_TRUE(sphere.ok());
    EXPECT_EQ(*sphere, (PhysicsTerms{static_cast<float>(1.0 / 6371000.0), static_cast<float>(1.0 / 6371000.0),
                                     0.75f, 1.0f}));

    // At the equator M = a(1 - e²) and N = a.
    p.earth = {geo::spheroid::EarthModel::Wgs84Ellipsoid{0.0}};
    auto equator = physics_terms(p);
    ASSERT_TRUE(equator.ok());
    EXPECT_EQ((*equator)[0], static_cast<float>(1.0 / 6335439.3272928195));
    EXPECT_EQ((*equator)[1], static_cast<float>(1.0 / 6378137.0));
}

TEST(ViewshedPhysics, RefusesModelsWithoutAValidCurvature) {
    ViewshedParams p = flat_request();
    p.refraction = {geo::spheroid::RefractionModel::Bennett{1013.25, 15.0}};
    EXPECT_EQ(physics_terms(p).error(), "flat earth only supports refraction_model='none'");
    p.refraction = no_refraction();
    p.earth = {geo::spheroid::EarthModel::Sphere{0.0}};
    EXPECT_EQ(physics_terms(p).error(), "sphere radius must be finite and positive");
    p.earth = {geo::spheroid::EarthModel::Wgs84Ellipsoid{95.0}};
    EXPECT_EQ(physics_terms(p).error(), "latitude must be finite and in [-90, 90]");
    p.earth = {geo::spheroid::EarthModel::Wgs84Ellipsoid{45.0}};
    p.refraction = {geo::spheroid::RefractionModel::EffectiveRadius{1.0}};
    EXPECT_EQ(physics_terms(p).error(), "refraction k must be finite and less than 1");
}

TEST(ViewshedPhysics, UniformsPackTheRequestInTheShadersOrder) {
    ViewshedParams p = flat_request();
    p.target_height_m = 2.0f;
    p.sphere_radius_m = 7.0f;
    const ViewshedUniforms u = make_uniforms(p, PhysicsTerms{1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(u.dimensions, (std::array<std::uint32_t, 4>{4, 3, 0, 0}));
    EXPECT_EQ(u.observer, (std::array<float, 4>{1.0f, 1.0f, 1.7f, 2.0f}));
    EXPECT_EQ(u.metric, (std::array<float, 4>{1000.0f, 0.01f, 0.01f, 7.0f}));
    EXPECT_EQ(u.physics, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(u.geodetic, (std::array<float, 4>{0.5f, 0.0f, 10.0f, 30.0f}));
}

// Refusals come before the GPU: this binary opens no device (none is
// configured for it), so reaching for one would fail with a Device error.
TEST(ViewshedRequests, RefusedBeforeAnyGpuWork) {
    ViewshedParams p = flat_request();
    p.refraction = {geo::spheroid::RefractionModel::Bennett{1013.25, 15.0}};
    const std::vector<float> heights(12, 1.0f);
    const std::vector<std::array<float, 2>> positions(12, {0.0f, 0.0f});
    auto viewshed = compute_viewshed(heights, positions, p);
    ASSERT_FALSE(viewshed.ok());
    EXPECT_EQ(viewshed.error().display(), "Render error: flat earth only supports refraction_model='none'");

    const std::vector<std::array<float, 4>> sun(11, {0.0f, 0.0f, 0.0f, 0.1f});
    auto mask = compute_shadow_mask(heights, sun, flat_request());
    ASSERT_FALSE(mask.ok());
    EXPECT_EQ(mask.error().display(), "Render error: shadow-mask geodetic/solar inputs do not match the DEM");
}

}  // namespace
}  // namespace qv::terrain::analysis::viewshed
