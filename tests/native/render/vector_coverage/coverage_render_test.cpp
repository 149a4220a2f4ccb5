// The analytic coverage passes on the test device: exact pixel areas of
// polygons and strokes predicted from the geometry, the layer resolve, the
// proofs that each pass ran (with failpoints standing in for a faulty
// device), the overflow words and the budgets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "foundation/crypto/sha256.hpp"
#include "render/vector_coverage/coverage_execution.hpp"
#include "render/vector_coverage/coverage_failpoints.hpp"
#include "support/gpu_fixture.hpp"
#include "vector/coverage/compiled_scene.hpp"

namespace qv::render::vector_coverage {
namespace {

using gpu::testing::GpuTest;
namespace cov = ::qv::vector::coverage;

constexpr double kHalfStep = 0.5 / 255.0;

class CoverageRenderTest : public GpuTest {
protected:

    Result<CoverageRenderOutput> render(const std::string& text) {
        auto lookup = cov::compiled_coverage_scene(text);
        if (!lookup) return unexpected(lookup.error());
        const cov::CoverageCompiledScene& scene = *lookup->scene;
        return render_prepared_coverage(device(), queue(), scene.geometry, scene.bin_layout, scene.plan);
    }
};

std::string layer(const std::string& rule, const std::string& color, const std::string& members) {
    return R"({"name": "l", "quality": "analytic", "fill_rule": ")" + rule + R"(", "color": )" + color + members + "}";
}

std::string scene(std::uint32_t w, std::uint32_t h, const std::string& layers) {
    return R"({"width": )" + std::to_string(w) + R"(, "height": )" + std::to_string(h) + R"(, "layers": [)" + layers +
           "]}";
}

std::string polygons(const std::string& list) { return R"(, "polygons": [)" + list + "]"; }

std::string square(double x0, double y0, double x1, double y1) {
    auto n = [](double v) { return std::to_string(v); };
    return R"({"exterior": [[)" + n(x0) + "," + n(y0) + "],[" + n(x1) + "," + n(y0) + "],[" + n(x1) + "," + n(y1) +
           "],[" + n(x0) + "," + n(y1) + "]]}";
}

float at(const CoverageRenderOutput& out, std::uint32_t width, std::uint32_t height, std::uint32_t layer_index,
         std::uint32_t x, std::uint32_t y) {
    return out.coverage[(std::size_t{layer_index} * height + y) * width + x];
}

TEST_P(CoverageRenderTest, ASquareOnThePixelGridCoversExactlyItsPixel) {
    const std::string text = scene(6, 6, layer("nonzero", "[1,1,1,1]", polygons(square(2, 2, 3, 3))));
    auto out = render(text);
    ASSERT_TRUE(out) << out.error().display();
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(at(*out, 6, 6, 0, x, y), (x == 2 && y == 2) ? 1.0f : 0.0f) << x << "," << y;
    EXPECT_EQ(out->written_memberships, out->measured_memberships);
    EXPECT_EQ(out->dispatch_retries, 0u);
}

TEST_P(CoverageRenderTest, AHalfPixelOffsetSquareGivesAQuarterToFourPixels) {
    auto out = render(scene(6, 6, layer("nonzero", "[1,1,1,1]", polygons(square(2.5, 2.5, 3.5, 3.5)))));
    ASSERT_TRUE(out) << out.error().display();
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const bool quarter = (x == 2 || x == 3) && (y == 2 || y == 3);
            EXPECT_NEAR(at(*out, 6, 6, 0, x, y), quarter ? 0.25 : 0.0, 1e-6) << x << "," << y;
        }
}

TEST_P(CoverageRenderTest, DeepInsideALargePolygonIsFullAndSharedEdgesSum) {
    // A 40 x 40 square (pixel (20, 20) far from its edges) and, in a second
    // layer, two triangles splitting the square [1, 3] x [1, 3] along its
    // diagonal: every pixel they cut is covered by their sum, 1.
    const std::string big = layer("nonzero", "[1,1,1,1]", polygons(square(0.5, 0.5, 39.5, 39.5)));
    const std::string halves =
        layer("nonzero", "[1,1,1,1]",
              polygons(R"({"exterior": [[1,1],[3,1],[3,3]]}, {"exterior": [[1,1],[3,3],[1,3]]})"));
    auto out = render(scene(40, 40, big + "," + halves));
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(at(*out, 40, 40, 0, 20, 20), 1.0f);
    EXPECT_NEAR(at(*out, 40, 40, 0, 0, 0), 0.25, 1e-6);
    EXPECT_NEAR(at(*out, 40, 40, 0, 10, 0), 0.5, 1e-6);
    for (std::uint32_t y = 1; y < 3; ++y)
        for (std::uint32_t x = 1; x < 3; ++x) EXPECT_NEAR(at(*out, 40, 40, 1, x, y), 1.0, 1e-6) << x << "," << y;
    EXPECT_EQ(at(*out, 40, 40, 1, 3, 1), 0.0f);
}

TEST_P(CoverageRenderTest, ASelfOverlappingRingIsEmptyWhereDoublyCoveredOnlyUnderEvenOdd) {
    // One ring going twice round: the outer square [1, 5]^2 once, then the
    // inner square [2, 4]^2 in the same direction, so [2, 4]^2 is wound twice.
    const std::string twice =
        R"({"exterior": [[1,1],[5,1],[5,5],[1,5],[1,2],[2,2],[4,2],[4,4],[2,4],[2,2],[1,2]]})";
    for (const char* rule : {"nonzero", "evenodd"}) {
        SCOPED_TRACE(rule);
        auto out = render(scene(6, 6, layer(rule, "[1,1,1,1]", polygons(twice))));
        ASSERT_TRUE(out) << out.error().display();
        const bool evenodd = std::string(rule) == "evenodd";
        EXPECT_NEAR(at(*out, 6, 6, 0, 3, 3), evenodd ? 0.0 : 1.0, 1e-6);  // wound twice
        EXPECT_NEAR(at(*out, 6, 6, 0, 4, 4), 1.0, 1e-6);                    // wound once
        EXPECT_NEAR(at(*out, 6, 6, 0, 0, 0), 0.0, 1e-6);
    }
}

TEST_P(CoverageRenderTest, AHorizontalStrokeIsFullInItsBandAndACircularSegmentAtTheCaps) {
    // Width 4 from (4, 8) to (12, 8): the band y in [6, 10]; the cap around
    // (12, 8) of radius 2 covers, in column 12, the quarter-disc parts.
    auto out = render(scene(16, 16,
                            layer("nonzero", "[1,1,1,1]",
                                  R"(, "polylines": [{"path": [[4, 8], [12, 8]], "width": 4, "cap": "round", "join": "round"}])")));
    ASSERT_TRUE(out) << out.error().display();
    for (std::uint32_t x = 4; x < 12; ++x)
        for (std::uint32_t y = 6; y < 10; ++y) EXPECT_NEAR(at(*out, 16, 16, 0, x, y), 1.0, kHalfStep) << x << "," << y;
    EXPECT_EQ(at(*out, 16, 16, 0, 8, 5), 0.0f);
    EXPECT_EQ(at(*out, 16, 16, 0, 8, 10), 0.0f);
    // The quarter disc of radius 2 right of x = 12 below y = 8, cut into the
    // unit squares [12, 13] x [8, 9] and so on: areas from the circle's
    // integral, the same in the four mirrored pixels.
    const auto area = [](double x0, double x1, double y0, double y1) {
        // Exact area of the disc of radius 2 at the origin inside the box, by
        // a fine midpoint rule in x of the covered height.
        const int n = 200000;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double x = x0 + (x1 - x0) * (i + 0.5) / n;
            const double h = x < 2 ? std::sqrt(4 - x * x) : 0.0;
            sum += std::max(0.0, std::min(h, y1) - y0);
        }
        return sum * (x1 - x0) / n;
    };
    const double near_corner = area(0, 1, 0, 1), far_column = area(1, 2, 0, 1), far_row = area(0, 1, 1, 2),
                 far_corner = area(1, 2, 1, 2);
    EXPECT_NEAR(at(*out, 16, 16, 0, 12, 8), near_corner, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 13, 8), far_column, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 12, 9), far_row, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 13, 9), far_corner, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 12, 7), near_corner, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 3, 6), far_row, kHalfStep);
    EXPECT_NEAR(at(*out, 16, 16, 0, 2, 7), far_column, kHalfStep);
    EXPECT_EQ(at(*out, 16, 16, 0, 14, 8), 0.0f);
}

TEST_P(CoverageRenderTest, ABoxEndingOnAPixelsLeftEdgeStillClosesItsRunThere) {
    // [1, 3] x [0, 1] ends on pixel 3's left edge, where [3.5, 5] x [0, 1]
    // covers half of pixel 3: the first square's right edge must close its
    // run in pixel 3, or the pixel reads as full.
    auto out = render(scene(6, 1, layer("nonzero", "[1,1,1,1]", polygons(square(1, 0, 3, 1) + "," + square(3.5, 0, 5, 1)))));
    ASSERT_TRUE(out) << out.error().display();
    const std::vector<float> expected{0, 1, 1, 0.5f, 1, 0};
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_NEAR(at(*out, 6, 1, 0, x, 0), expected[x], 1e-6) << x;
}

TEST_P(CoverageRenderTest, ResolveCompositesEachLayerOnceInLayerOrder) {
    struct Case {
        const char* name;
        std::string layers;
        std::array<float, 4> expected;  // premultiplied linear at pixel (1, 1)
    };
    const std::string full = polygons(square(1, 1, 2, 2));
    const std::string half = polygons(square(1, 1, 1.5, 2));
    const std::string quarter = polygons(square(1, 1, 1.25, 2));
    const std::string halves = polygons(square(1, 1, 1.5, 2) + "," + square(1.5, 1, 2, 2));
    const std::vector<Case> cases{
        {"half red, full", layer("nonzero", "[1,0,0,0.5]", full), {0.5f, 0, 0, 0.5f}},
        {"half red, half", layer("nonzero", "[1,0,0,0.5]", half), {0.25f, 0, 0, 0.25f}},
        {"red quarter over blue", layer("nonzero", "[0,0,1,1]", full) + "," + layer("nonzero", "[1,0,0,1]", quarter),
         {0.25f, 0, 0.75f, 1.0f}},
        {"two halves of one layer", layer("nonzero", "[0,1,0,1]", halves), {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = render(scene(3, 3, c.layers));
        ASSERT_TRUE(out) << out.error().display();
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(out->resolved[(1 * 3 + 1) * 4 + k], c.expected[k], 1e-6) << k;
        // Pixels no layer touches are not resolved and stay transparent black.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out->resolved[(2 * 3 + 2) * 4 + k], 0.0f);
    }
}

TEST_P(CoverageRenderTest, ASceneTouchingNoPixelIsAllZeroWithTheDigestOfZeroBytes) {
    struct Case {
        std::uint32_t size;
        const char* digest;
    };
    for (const Case c : {Case{1, "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119"},
                         Case{64, "4fe7b59af6de3b665b67788cc2f99892ab827efae3a467342b3bb4e3bc8e5bfe"}}) {
        // A ring wholly left of the image.
        auto out = render(scene(c.size, c.size, layer("nonzero", "[1,0,0,1]", polygons(square(-9, 0, -5, 4)))));
        ASSERT_TRUE(out) << out.error().display();
        EXPECT_EQ(out->output_sha256, c.digest);
        EXPECT_EQ(out->rgba, std::vector<std::uint8_t>(std::size_t{c.size} * c.size * 4, 0));
        EXPECT_EQ(out->active_pixel_count, 0u);
        EXPECT_EQ(out->written_memberships, 0u);
        EXPECT_EQ(out->dispatch_retries, 0u);
    }
}

TEST_P(CoverageRenderTest, ADroppedFirstBinDispatchIsRetriedOnceWithTheSameImage) {
    const std::string text = scene(8, 8, layer("nonzero", "[1,0,0,1]", polygons(square(1.5, 1.5, 5.25, 6))));
    auto clean = render(text);
    ASSERT_TRUE(clean) << clean.error().display();
    open_degradation_capture();
    Result<CoverageRenderOutput> retried = unexpected(Error::render("not run"));
    {
        failpoints::ScopedCoverageFaults faults({.drop_first_bin_dispatch = true});
        retried = render(text);
    }
    const auto degradations = take_degradation_capture();
    ASSERT_TRUE(retried) << retried.error().display();
    EXPECT_EQ(retried->dispatch_retries, 1u);
    EXPECT_EQ(retried->rgba, clean->rgba);
    EXPECT_EQ(retried->output_sha256, clean->output_sha256);
    ASSERT_TRUE(degradations);
    std::vector<Degradation> retries;
    for (const Degradation& d : *degradations)
        if (d.kind == "dispatch_retry") retries.push_back(d);
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_EQ(retries[0].name, "vector.coverage.bin");
    EXPECT_EQ(retries[0].consequence,
              "adapter required 1 verified retry submission(s) before the measured membership count was complete");
}

TEST_P(CoverageRenderTest, ARasterStageThatNeverLeavesItsMarkerFailsAfterThreeSubmissions) {
    const std::string text = scene(4, 4, layer("nonzero", "[1,0,0,1]", polygons(square(0.5, 0.5, 2, 2))));
    {
        failpoints::ScopedCoverageFaults faults({.drop_raster_dispatches = 2});
        auto late = render(text);
        ASSERT_TRUE(late) << late.error().display();
        EXPECT_EQ(late->dispatch_retries, 2u);
        EXPECT_NEAR(late->coverage[1 * 4 + 1], 1.0, 1e-6);
    }
    failpoints::ScopedCoverageFaults faults({.drop_raster_dispatches = 3});
    auto missing = render(text);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Render);
    EXPECT_EQ(missing.error().message(), R"({"status":"vector_coverage_raster_dispatch_missing","attempts":3})");
}

TEST_P(CoverageRenderTest, APixelNeedingMoreThan256BreakValuesFailsWithTheOverflowWords) {
    // Sixteen copies of one triangle inside the pixel: every pair of edges of
    // different copies meets at a shared vertex, and each meeting is a break.
    std::string copies;
    for (int i = 0; i < 16; ++i) copies += std::string(i ? "," : "") + R"({"exterior": [[0.2,0.2],[0.8,0.3],[0.5,0.8]]})";
    auto out = render(scene(1, 1, layer("nonzero", "[1,0,0,1]", polygons(copies))));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), ErrorKind::Render);
    EXPECT_EQ(out.error().message(),
              R"({"status":"vector_coverage_overflow","bin":0,"active_list":0,"breakpoints":1,"dispatch_stage_bits":3})");
}

TEST_P(CoverageRenderTest, A97thActivePieceSetsTheActiveListWord) {
    // 32 copies of one triangle (96 pieces, one component since their boxes
    // are equal) on pixel (0, 0), the most a plan allows, and a 33rd
    // triangle in the same row but right of the image; the plan is then
    // widened by hand to list the 33rd's component for the pixel too.
    std::string copies;
    for (int i = 0; i < 32; ++i) copies += std::string(i ? "," : "") + R"({"exterior": [[0.2,0.2],[0.8,0.3],[0.5,0.8]]})";
    copies += R"(,{"exterior": [[5.2,0.2],[5.8,0.3],[5.5,0.8]]})";
    auto lookup = cov::compiled_coverage_scene(scene(1, 1, layer("nonzero", "[1,0,0,1]", polygons(copies))));
    ASSERT_TRUE(lookup) << lookup.error().display();
    cov::CoverageRasterPlan plan = lookup->scene->plan;
    ASSERT_EQ(plan.pixel_dispatch.size(), 1u);
    ASSERT_EQ(plan.components.size(), 2u);
    ASSERT_EQ(plan.pixel_dispatch[0].component_count, 1u);
    plan.pixel_components.push_back(1);
    plan.pixel_dispatch[0].component_count = 2;
    auto out = render_prepared_coverage(device(), queue(), lookup->scene->geometry, lookup->scene->bin_layout, plan);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(),
              R"({"status":"vector_coverage_overflow","bin":0,"active_list":1,"breakpoints":0,"dispatch_stage_bits":3})");
}

TEST_P(CoverageRenderTest, AGeneralPixelWhoseLoopsTheDeviceCutsShortFailsTheRender) {
    // A ring whose first 100000 edges zigzag far below a 1 x 1 image and
    // whose last three close it through the pixel: a trapezoid from x 0.2 to
    // 0.8 under the edge from (0.8, 0.3) to (0.2, 0.2), area 0.45. The plan
    // rasters such a pixel densely; widened by hand to the general entry,
    // the pixel's loop reads all 100003 records, more than a device may let
    // one invocation run. The pixel is then either exact or the render
    // fails with the active-list word, never drawn without the late edges.
    constexpr int kZigzag = 100000;
    std::string ring;
    for (int i = 0; i <= kZigzag; ++i)
        ring += "[" + std::to_string(0.2 + 0.6 * i / kZigzag) + "," + (i % 2 ? "6" : "5") + "],";
    ring += "[0.8,0.3],[0.2,0.2]";
    auto lookup =
        cov::compiled_coverage_scene(scene(1, 1, layer("nonzero", "[1,0,0,1]", polygons(R"({"exterior": [)" + ring + "]}"))));
    ASSERT_TRUE(lookup) << lookup.error().display();
    cov::CoverageRasterPlan plan = lookup->scene->plan;
    ASSERT_EQ(plan.components.size(), 1u);
    ASSERT_EQ(plan.components[0][1], kZigzag + 3u);
    ASSERT_EQ(plan.dense_dispatch_count, plan.pixel_dispatch.size());  // the plan's own choice
    plan.pixel_dispatch = {{0, 0, 1, 0}};
    plan.pixel_components = {0};
    plan.dense_dispatch_count = 0;
    plan.dense_partial_count = 0;
    auto out = render_prepared_coverage(device(), queue(), lookup->scene->geometry, lookup->scene->bin_layout, plan);
    if (out) {
        EXPECT_NEAR(at(*out, 1, 1, 0, 0, 0), 0.45, 1e-6);
    } else {
        EXPECT_EQ(out.error().message(),
                  R"({"status":"vector_coverage_overflow","bin":0,"active_list":1,"breakpoints":0,"dispatch_stage_bits":3})");
    }
    // The plan as made rasters the pixel densely and exactly.
    auto dense = render_prepared_coverage(device(), queue(), lookup->scene->geometry, lookup->scene->bin_layout,
                                          lookup->scene->plan);
    ASSERT_TRUE(dense) << dense.error().display();
    EXPECT_NEAR(at(*dense, 1, 1, 0, 0, 0), 0.45, 1e-6);
}

TEST_P(CoverageRenderTest, BinningClampsToTheEdgeTilesAndCountsEachLayerApart) {
    // 40 x 40 pixels is 3 x 3 tiles. Layer 0: a box ending at x = 16 (tile
    // columns 0 and 1), one ending at 15.999 (column 0 only), one straddling
    // the right border (columns 1 and 2), one wholly left (none). Layer 1:
    // the first box again.
    const std::string zero = polygons(square(1, 1, 16, 2) + "," + square(1, 4, 15.999, 5) + "," +
                                      square(30, 6, 60, 7) + "," + square(-8, 1, -2, 3));
    const std::string one = polygons(square(1, 1, 16, 2));
    auto out = render(scene(40, 40, layer("nonzero", "[1,0,0,1]", zero) + "," + layer("nonzero", "[0,0,1,1]", one)));
    ASSERT_TRUE(out) << out.error().display();
    // Each edge enters the tiles of its own extent: a ring over two tile
    // columns has two edges in both and one in each, an edge wholly right
    // of the image none: 6 + 4 + 5 + 0 in layer 0, 6 in layer 1.
    EXPECT_EQ(out->measured_memberships, 6u + 4u + 5u + 0u + 6u);
    EXPECT_EQ(out->written_memberships, out->measured_memberships);
    EXPECT_EQ(out->populated_tiles, 3u + 2u);  // layer 0: tiles (0,0), (1,0), (2,0); layer 1: (0,0), (1,0)
    EXPECT_EQ(out->tile_columns, 3u);
    EXPECT_EQ(out->tile_rows, 3u);
}

TEST_P(CoverageRenderTest, TheSameSceneRendersToTheSameBytes) {
    const std::string text = scene(24, 20,
                                   layer("evenodd", "[0.2,0.6,1,0.8]",
                                         polygons(R"({"exterior": [[2,3],[21,5.5],[12,18.25]], "holes": [[[9,8],[13,9],[11,12]]]})")) +
                                       "," +
                                       layer("nonzero", "[1,0.5,0,0.5]",
                                             R"(, "polylines": [{"path": [[1,1],[20,15],[5,18]], "width": 2.5, "cap": "round", "join": "round"}])"));
    auto first = render(text);
    auto second = render(text);
    ASSERT_TRUE(first) << first.error().display();
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(first->coverage, second->coverage);
    EXPECT_EQ(first->rgba, second->rgba);
    EXPECT_EQ(first->output_sha256, second->output_sha256);
    EXPECT_EQ(first->output_sha256,
              foundation::crypto::sha256_hex(std::string_view(reinterpret_cast<const char*>(first->rgba.data()), first->rgba.size())));
}

TEST_P(CoverageRenderTest, AFrameRenderedInRowBandsHasTheWholeFramesBytes) {
    // Two layers, a ring, a hole and a stroke crossing the bands' seams;
    // bands of 1, 6 and 13 rows.
    const std::string text = scene(24, 20,
                                   layer("evenodd", "[0.2,0.6,1,0.8]",
                                         polygons(R"({"exterior": [[2,3],[21,5.5],[12,18.25]], "holes": [[[9,8],[13,9],[11,12]]]})")) +
                                       "," +
                                       layer("nonzero", "[1,0.5,0,0.5]",
                                             R"(, "polylines": [{"path": [[1,1],[20,15],[5,18]], "width": 2.5, "cap": "round", "join": "round"}])"));
    auto lookup = cov::compiled_coverage_scene(text);
    ASSERT_TRUE(lookup) << lookup.error().display();
    const cov::CoverageCompiledScene& whole = *lookup->scene;
    ASSERT_EQ(whole.bands.size(), 1u);
    auto single = render_compiled_coverage(device(), queue(), whole);
    ASSERT_TRUE(single) << single.error().display();
    cov::CoverageCompiledScene banded;
    banded.geometry = whole.geometry;
    banded.bin_layout = whole.bin_layout;
    banded.bands = {{0, 1}, {1, 6}, {7, 13}};
    auto bands = render_compiled_coverage(device(), queue(), banded);
    ASSERT_TRUE(bands) << bands.error().display();
    EXPECT_EQ(bands->coverage, single->coverage);
    EXPECT_EQ(bands->resolved, single->resolved);
    EXPECT_EQ(bands->output_sha256, single->output_sha256);
    EXPECT_EQ(bands->active_pixel_count, single->active_pixel_count);
    EXPECT_EQ(bands->resolve_pixel_count, single->resolve_pixel_count);
    EXPECT_EQ(bands->written_memberships, single->measured_memberships);
    EXPECT_LT(bands->allocation_bytes, single->allocation_bytes);  // one band's buffers at a time
}

TEST(LinearToStraightRgba8, UnpremultipliesAndRoundsHalfAwayFromZero) {
    struct Case {
        std::vector<float> in;
        std::vector<std::uint8_t> out;
    };
    const std::vector<Case> cases{
        {{0.25f, 0, 0, 0.5f}, {128, 0, 0, 128}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{2, 0, 0, 1}, {255, 0, 0, 255}},
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.1f}, {255, 255, 255, 128}},  // a trailing partial group is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(linear_to_straight_rgba8(c.in), c.out);
}

TEST(CoverageReadbackBudget, ExactlyTheBudgetPassesAndOneByteMoreIsRefused) {
    // coverage + pixels * 16 + 16 + tiles * 4 + the resolve stage's total.
    const std::uint64_t coverage = 4096, pixels = 1024, tiles = 4;
    const std::uint64_t fixed = coverage + pixels * 16 + 16 + tiles * 4;
    auto exact = readback_required_bytes(coverage, pixels, tiles, 536870912 - fixed);
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_EQ(*exact, 536870912u);
    auto over = readback_required_bytes(coverage, pixels, tiles, 536870913 - fixed);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(over.error().message(),
              "vector_coverage_readback_budget: required=536870913 budget=536870912; refusing to truncate");
    EXPECT_EQ(readback_required_bytes(0, 0, std::uint64_t{1} << 62, 0).error().message(),
              "vector_coverage_readback_budget: tile-count overflow");
    EXPECT_EQ(readback_required_bytes(~std::uint64_t{0}, 1, 0, 0).error().message(),
              "vector_coverage_readback_budget: byte-count overflow");
    EXPECT_EQ(readback_required_bytes(0, 1, 0, ~std::uint64_t{0}).error().message(),
              "vector_coverage_readback_budget: total-byte overflow");
}

QV_GPU_TEST_ON_BACKENDS(CoverageRenderTest);

}  // namespace
}  // namespace qv::render::vector_coverage
