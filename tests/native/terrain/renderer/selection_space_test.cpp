// What a frame feeds the GPU level-of-detail selection besides the camera:
// the skirt allowance and the height bounds it lowers, the planetary space of a globe frame and the key
// that names a selection.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "terrain/renderer/inputs/clipmap/selection_space.hpp"

namespace qv::terrain::renderer {
namespace {

// Builds a vertex with only its morph data set. In the cases below a negative weight marks a skirt
// and its magnitude is the depth; the ring number may take either sign.
terrain::clipmap::ClipmapVertex vertex(float morph_weight, float ring) {
    terrain::clipmap::ClipmapVertex v;
    v.morph_data = {morph_weight, ring};
    return v;
}

TEST(ClipmapSkirtAllowance, TheDeepestSkirtOfTheMeshCounts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<terrain::clipmap::ClipmapVertex> vertices;
        float expected;
    };
    // The allowance is the largest finite depth, whatever the sign of the ring: -0.01 and -1.0
    // give 1.0. An infinite depth would make the height bounds useless, so it is replaced by a
    // value from the ring resolution passed below, 64 / 1000 = 0.064.
    const Case cases[] = {
        {"no vertices", {}, 0.0f},
        {"no skirts", {vertex(0.0f, 0.0f), vertex(0.7f, 2.0f)}, 0.0f},
        {"flat skirt: its own depth", {vertex(0.2f, 1.0f), vertex(-0.5f, 2.0f)}, 0.5f},
        {"planetary skirts: their own depth", {vertex(-2.5f, -3.0f), vertex(-0.5f, -1.0f)}, 2.5f},
        {"the deeper of both kinds", {vertex(-0.01f, -1.0f), vertex(-1.0f, 0.0f)}, 1.0f},
        {"an unbounded depth: ring resolution / 1000", {vertex(-inf, -2.0f), vertex(-inf, 1.0f)}, 0.064f},
        {"a NaN weight is no skirt", {vertex(nan, -2.0f)}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(clipmap_skirt_allowance(c.vertices, 64), c.expected) << c.name;
}

// Fills the fields directly instead of going through GlobeFrame::globe, which returns a result
// that can fail. That lets zero, infinite and overflowing anchors reach planetary_lod_space
// itself. The rotation keeps its default, which the tests below rely on being the identity.
terrain::globe::GlobeFrame raw_frame(const foundation::math::DVec3& anchor, double radius) {
    terrain::globe::GlobeFrame frame;
    frame.anchor = anchor;
    frame.radius = radius;
    frame.kind = terrain::globe::GlobeFrameKind::Planetary;
    return frame;
}

TEST(PlanetaryLodSpace, TheAnchorGivesAltitudeAndUpInTheRenderFrame) {
    const double radius = 6371000.0;
    // 45 degrees north on the prime meridian, 1500 m up: the local frame's
    // up is +z.
    const double r = radius + 1500.0;
    // Equal x and z of r * sqrt(0.5) give a vector of length r, so the altitude is 6372500 -
    // 6371000 = 1500.
    auto frame = terrain::globe::GlobeFrame::globe({r * std::sqrt(0.5), 0.0, r * std::sqrt(0.5)}, radius);
    ASSERT_TRUE(frame.ok());
    auto space = planetary_lod_space(*frame, 12, 12);
    ASSERT_TRUE(space.ok()) << space.error().full_text();
    EXPECT_EQ(space->radius, static_cast<float>(radius));
    // Floats near 6.37 million are 0.5 apart, so a length taken in float could miss this
    // tolerance. The subtraction has to happen in double, before narrowing.
    EXPECT_NEAR(space->camera_altitude, 1500.0f, 1e-3f);
    EXPECT_NEAR(space->camera_up[0], 0.0f, 1e-6f);
    EXPECT_NEAR(space->camera_up[1], 0.0f, 1e-6f);
    EXPECT_NEAR(space->camera_up[2], 1.0f, 1e-6f);

    // Below the surface the altitude is 0.
    auto below = planetary_lod_space(raw_frame({radius - 10.0, 0.0, 0.0}, radius), 1, 1);
    ASSERT_TRUE(below.ok());
    // The plain difference would be -10; it is clamped, not passed on as a negative altitude.
    EXPECT_EQ(below->camera_altitude, 0.0f);
    // The identity rotation leaves the anchor's direction as it is.
    EXPECT_EQ(below->camera_up, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
}

TEST(PlanetaryLodSpace, SetupErrorsNameTheirCause) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        terrain::globe::GlobeFrame frame;
        std::uint32_t selector_tiles;
        std::size_t records;
        const char* message;
    };
    // Only the first case has differing counts. The others pass 3 and 3, so that the anchor alone
    // can cause their error. A zero anchor has no direction and gets the same message as an
    // infinite one.
    const Case cases[] = {
        {raw_frame({7000000.0, 0.0, 0.0}, 6371000.0), 4, 3,
         "planetary GPU LOD setup failed: planetary LOD tile count mismatch: expected 4, got 3"},
        {raw_frame({0.0, 0.0, 0.0}, 6371000.0), 3, 3,
         "planetary GPU LOD setup failed: ECEF position must contain only finite values"},
        {raw_frame({inf, 0.0, 0.0}, 6371000.0), 3, 3,
         "planetary GPU LOD setup failed: ECEF position must contain only finite values"},
        // Its length overflows: the direction collapses to zero.
        {raw_frame({1e308, 1e308, 0.0}, 6371000.0), 3, 3,
         "planetary GPU LOD setup failed: ECEF position magnitude is out of range"},
    };
    for (const Case& c : cases) {
        auto space = planetary_lod_space(c.frame, c.selector_tiles, c.records);
        ASSERT_FALSE(space.ok()) << c.message;
        EXPECT_EQ(space.error().message(), c.message);
    }
    // A rotation that does not keep the direction finite.
    terrain::globe::GlobeFrame broken = raw_frame({7000000.0, 0.0, 0.0}, 6371000.0);
    // The anchor and the counts are valid here, so the error can only come from the direction
    // after it is rotated: checking the anchor alone would let this frame through.
    broken.world_to_local.at(0, 0) = inf;
    auto space = planetary_lod_space(broken, 1, 1);
    ASSERT_FALSE(space.ok());
    EXPECT_EQ(space.error().message(), "planetary GPU LOD setup failed: ECEF position magnitude is out of range");
}

TEST(SelectionHeightBounds, ScaledClampRangeAroundItsMiddleWithTheSkirtsBelow) {
    struct Case {
        const char* name;
        std::array<float, 2> clamp;
        float z_scale, skirt;
        std::array<float, 2> expected;
    };
    // The bounds are half the clamp range times the absolute scale, on either side of zero: (300 -
    // 100) / 2 * 2 = 200. The skirt is scaled too and lowers only the bottom: 0.064 * 2 = 0.128
    // gives -200.128. In the flat case just 1.5 * 3 = 4.5 below zero remains.
    const Case cases[] = {
        {"no skirts", {100.0f, 300.0f}, 2.0f, 0.0f, {-200.0f, 200.0f}},
        {"skirts hang below the scaled range", {100.0f, 300.0f}, 2.0f, 0.064f, {-200.128f, 200.0f}},
        {"a negative scale bounds the same", {100.0f, 300.0f}, -2.0f, 0.064f, {-200.128f, 200.0f}},
        {"a flat range keeps only the skirts", {5.0f, 5.0f}, 3.0f, 1.5f, {-4.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        terrain::params::TerrainParams params;
        params.decoded.clamp.height_range = c.clamp;
        params.z_scale = c.z_scale;
        ClipmapGeometry geometry;
        geometry.skirt_allowance = c.skirt;
        const std::array<float, 2> bounds = selection_height_bounds(params, geometry);
        EXPECT_FLOAT_EQ(bounds[0], c.expected[0]) << c.name;
        EXPECT_FLOAT_EQ(bounds[1], c.expected[1]) << c.name;
    }
}

TEST(LodSelectionKey, EqualSelectionsShareAKeyAndEveryInputChangesIt) {
    ClipmapGeometry geometry;
    geometry.tiles.resize(3);
    // Distinct ids 0, 1 and 2, so that the 9 given to one tile further down is new to the list.
    for (std::uint32_t i = 0; i < 3; ++i) geometry.tiles[i].tile_id = i;
    geometry.templates.resize(3);
    const render::camera::Mat4 vp = render::camera::Mat4::identity();
    const std::uint64_t key = lod_selection_key(geometry, vp, {1, 2, 3}, -1.0f, 1.0f, true);
    // The key must depend on the values alone; a key that differed between equal calls would never
    // let a selection be recognised as the same.
    EXPECT_EQ(lod_selection_key(geometry, vp, {1, 2, 3}, -1.0f, 1.0f, true), key);

    // From here each check changes one input and leaves the rest as in the first call, so a
    // failure points at the input the key misses.
    render::camera::Mat4 moved = vp;
    moved.m[12] = 0.5f;
    EXPECT_NE(lod_selection_key(geometry, moved, {1, 2, 3}, -1.0f, 1.0f, true), key);
    EXPECT_NE(lod_selection_key(geometry, vp, {1, 2, 4}, -1.0f, 1.0f, true), key);
    EXPECT_NE(lod_selection_key(geometry, vp, {1, 2, 3}, -2.0f, 1.0f, true), key);
    EXPECT_NE(lod_selection_key(geometry, vp, {1, 2, 3}, -1.0f, 2.0f, true), key);
    EXPECT_NE(lod_selection_key(geometry, vp, {1, 2, 3}, -1.0f, 1.0f, false), key);
    ClipmapGeometry other_tiles = geometry;
    // The number of tiles stays at 3, so the key has to cover the ids and not just the count.
    other_tiles.tiles[2].tile_id = 9;
    EXPECT_NE(lod_selection_key(other_tiles, vp, {1, 2, 3}, -1.0f, 1.0f, true), key);
    ClipmapGeometry other_templates = geometry;
    // Likewise for templates: the count is unchanged and a single field of one entry differs.
    other_templates.templates[1].index_count = 6;
    EXPECT_NE(lod_selection_key(other_templates, vp, {1, 2, 3}, -1.0f, 1.0f, true), key);
    ClipmapGeometry globe = geometry;
    // Tiles, templates and camera inputs stay equal; the globe frame alone must separate this
    // selection from the flat one.
    globe.globe_frame = raw_frame({7000000.0, 0.0, 0.0}, 6371000.0);
    EXPECT_NE(lod_selection_key(globe, vp, {1, 2, 3}, -1.0f, 1.0f, true), key);
}

}  // namespace
}  // namespace qv::terrain::renderer
