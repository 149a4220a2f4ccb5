/*
 * Feeds small scenes through decoding and ingestion and checks the primitive records, or the exact
 * refusal text, that come out. Scenes written as JSON go through geometry_of, which stops at the
 * first error; records_of and failure_of then reduce the outcome to records or to text. Tests that
 * need finer control drive CoverageGeometryBuilder themselves: a layer is added first, pieces are
 * pushed against its index, and finish yields the geometry. Record order and stable ids are part
 * of what is checked, so a change in emission order fails here even if the shapes stay the same.
 * Coordinates are compared exactly except at one arc split.
 */
#include "vector/coverage/geometry_ingest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "coverage_fixtures.hpp"
#include "support/time_limits.hpp"

namespace qv::vector::coverage {
namespace {

using testing::failure_of;
using testing::geometry_of;
using testing::one_layer_scene;

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function with a
// result. A refused scene therefore marks the test failed and yields an empty vector, so callers
// that index the result must assert its size first.
std::vector<PrimitiveRecord> records_of(const std::string& text) {
    auto geometry = geometry_of(text);
    EXPECT_TRUE(geometry.ok()) << (geometry.ok() ? "" : geometry.error().display());
    return geometry.ok() ? geometry->primitives : std::vector<PrimitiveRecord>{};
}

// Compares raw bytes, so ids, windings, bounds and record order must all agree, and 0.0 differs
// from -0.0. The size test comes first, which keeps memcmp within both arrays.
bool same_records(const std::vector<PrimitiveRecord>& a, const std::vector<PrimitiveRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PrimitiveRecord)) == 0;
}

// The ring texts are pasted in unchecked, which lets a test pass an empty, closed or overflowing
// ring. The scene keeps the 8 by 8 nonzero defaults.
std::string polygon_scene(std::string_view exterior, std::string_view holes = "[]") {
    return one_layer_scene(", \"polygons\": [{\"exterior\": " + std::string(exterior) + ", \"holes\": " +
                           std::string(holes) + "}]");
}

// The width is text rather than a number so that a case can pass 1e39, which no float can hold.
// The join is fixed as round, so only the cap can break the style rule.
std::string stroke_scene(std::string_view path, std::string_view width = "4", std::string_view cap = "round",
                         std::string_view fill_rule = "nonzero") {
    // The larger extent gives room for strokes such as the one from x 10 to 30, whose caps reach x
    // 32.
    return one_layer_scene(", \"polylines\": [{\"path\": " + std::string(path) + ", \"width\": " + std::string(width) +
                               ", \"cap\": \"" + std::string(cap) + "\", \"join\": \"round\"}]",
                           fill_rule, 64, 64);
}

// Some scenes break several rules at once and so pin the order of the checks. The first has zero
// width, a wrongly cased quality and an unknown fill rule, and the extent is what must be
// reported.
TEST(CoverageIngest, ValueRulesRefuseTheSceneWithTheirMessage) {
    const std::string square = "[[0, 0], [4, 0], [4, 4], [0, 4]]";
    struct Case {
        std::string text;
        const char* message;
    };
    // 1e39 is finite as a double but beyond float's maximum of about 3.4e38, so it counts as not
    // finite. The ring cases separate three stages. [0,0], [1,0], [0,0] loses its closing vertex
    // and fails the first count. The hole with [1,1] three times passes that count with four
    // entries, then shrinks to two vertices and is degenerate, although its area is zero too. The
    // triangle with a side of 1e-7 has a non-zero area of 2e-7, yet two of its vertices are too
    // close to both remain.
    const Case cases[] = {
        {R"({"width": 0, "height": 1, "layers": [{"name": "a", "quality": "Analytic", "fill_rule": "x", "color": [1, 0, 0, 1]}]})",
         "vector_coverage_invalid_extent: width and height must be non-zero"},
        {R"({"width": 1, "height": 1, "layers": []})", "vector_coverage_no_layers: at least one layer is required"},
        {R"({"width": 1, "height": 1, "layers": [{"name": "a", "quality": "Analytic", "fill_rule": "nonzero", "color": [1, 0, 0, 1]}]})",
         "vector_coverage_quality: expected 'default' or 'analytic', got \"Analytic\""},
        {R"({"width": 1, "height": 1, "layers": [{"name": "roads \"main\"", "quality": "default", "fill_rule": "nonzero", "color": [1, 0, 0, 1]}]})",
         "vector_coverage_quality: layer \"roads \\\"main\\\"\" is \"default\"; the analytic entry point is opt-in and "
         "will not replace the default pipeline"},
        {one_layer_scene("", "EvenOdd"), "vector_coverage_fill_rule: expected 'nonzero' or 'evenodd', got \"EvenOdd\""},
        {R"({"width": 1, "height": 1, "layers": [{"name": "a", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0, 1.5]}]})",
         "vector_coverage_invalid_color: RGBA channels must be finite and in [0,1]"},
        {R"({"width": 1, "height": 1, "layers": [{"name": "a", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 1e39, 1]}]})",
         "vector_coverage_invalid_color: RGBA channels must be finite and in [0,1]"},
        {one_layer_scene(R"(, "polygon_grid": {"columns": 0, "rows": 1, "origin": [0, 0], "cell_size": [1, 1]})"),
         "vector_coverage_grid: rows, columns, and cell sizes must be positive"},
        {one_layer_scene(R"(, "polygon_grid": {"columns": 1, "rows": 1, "origin": [0, 0], "cell_size": [1, -1]})"),
         "vector_coverage_grid: rows, columns, and cell sizes must be positive"},
        {polygon_scene("[]"), "vector_coverage_invalid_ring: at least three distinct vertices are required"},
        {polygon_scene("[[0, 0], [1, 0], [0, 0]]"), "vector_coverage_invalid_ring: at least three distinct vertices are required"},
        {polygon_scene("[[0, 0], [1e39, 0], [0, 1]]"), "vector_coverage_non_finite_geometry: coordinates must be finite"},
        {polygon_scene("[[0, 0], [2, 2], [4, 4]]"), "vector_coverage_zero_area_ring: ring has zero signed area"},
        {polygon_scene("[[0, 0], [4, 0], [4, 1e-7]]"), "vector_coverage_degenerate_ring: fewer than three vertices remain"},
        {polygon_scene(square, "[[[1, 1], [1, 1], [1, 1], [2, 2]]]"),
         "vector_coverage_degenerate_ring: fewer than three vertices remain"},
        {stroke_scene("[[0, 0], [1, 0]]", "4", "butt"),
         "vector_coverage_stroke_style: ROZOV currently requires round cap/join, got cap=\"butt\" join=\"round\""},
        {stroke_scene("[[0, 0], [1, 0]]", "4", "round", "evenodd"),
         "vector_coverage_stroke_fill_rule: analytic strokes require nonzero fill"},
        {stroke_scene("[[0, 0], [1, 0]]", "0"), "vector_coverage_invalid_stroke_width: stroke width must be finite and positive"},
        {stroke_scene("[[0, 0], [1, 0]]", "1e39"),
         "vector_coverage_invalid_stroke_width: stroke width must be finite and positive"},
        {stroke_scene("[[0, 0]]"), "vector_coverage_invalid_polyline: at least two vertices are required"},
        {stroke_scene("[[0, 0], [1, 1e39]]"), "vector_coverage_non_finite_geometry: coordinates must be finite"},
        {stroke_scene("[[3, 3], [3, 3], [3, 3]]"), "vector_coverage_degenerate_polyline: all segments have zero length"},
    };
    // An accepted scene gives "ok" and so fails the comparison as well. The scene text is printed
    // to tell the cases apart.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), std::string("Upload error: ") + c.message) << c.text;
}

TEST(CoverageIngest, RingsAreNormalisedBeforeTheirEdgesAreEmitted) {
    // A closing vertex repeating the first is the open ring.
    EXPECT_TRUE(same_records(records_of(polygon_scene("[[0, 0], [4, 0], [4, 4], [0, 0]]")),
                             records_of(polygon_scene("[[0, 0], [4, 0], [4, 4]]"))));
    // A hole either way round gives the same records.
    const std::string outer = "[[0, 0], [8, 0], [8, 8], [0, 8]]";
    // The second hole is the first list read backwards, so reversing one gives the other with the
    // same starting vertex. A different start would shift the edges and their ids and fail the
    // byte comparison.
    EXPECT_TRUE(same_records(records_of(polygon_scene(outer, "[[[2, 2], [4, 2], [4, 4], [2, 4]]]")),
                             records_of(polygon_scene(outer, "[[[2, 4], [4, 4], [4, 2], [2, 2]]]"))));
    // An exactly repeated vertex is dropped: the triangle's three edges.
    const auto triangle = records_of(polygon_scene("[[0, 0], [4, 0], [4, 0], [4, 4]]"));
    EXPECT_EQ(triangle.size(), 3u);
}

// Winding follows the direction in y: +1 where y grows along the edge, -1 where it falls, 0 where
// it stays. Horizontal edges are still emitted as records, so a rectangle gives four.
TEST(CoverageIngest, HorizontalEdgesKeepWindingZeroAndTheirIds) {
    const auto square = records_of(polygon_scene("[[1, 1], [5, 1], [5, 3], [1, 3]]"));
    ASSERT_EQ(square.size(), 4u);
    std::vector<std::int32_t> windings;
    for (std::size_t i = 0; i < square.size(); ++i) {
        EXPECT_EQ(square[i].stable_id(), i);
        EXPECT_EQ(square[i].kind(), kPrimitiveLine);
        // Each edge carries the box of its whole ring, not its own: the edge from (1,1) to (5,1)
        // still reports y up to 3.
        EXPECT_EQ(square[i].bin_bounds, (CoverageBox{1, 1, 5, 3}));
        windings.push_back(square[i].winding());
    }
    // Positive area: the exterior keeps its order. Its left edge, the one
    // crossed left of every inside point, winds -1.
    EXPECT_EQ(windings, (std::vector<std::int32_t>{0, 1, 0, -1}));
    // A dropped piece still takes its id: two rings, the second starts at 4.
    auto builder = CoverageGeometryBuilder(8, 8);
    ASSERT_TRUE(builder.add_layer({"a", {1, 1, 1, 1}, kFillNonzero}).ok());
    // The arguments are the layer, the bin box, then the two end points. A dropped piece is not an
    // error: the call succeeds and merely adds no record.
    ASSERT_TRUE(builder.push_line(0, {0, 0, 1, 1}, 0, 0, 0, 0).ok());                 // zero length: id 0 used
    ASSERT_TRUE(builder.push_line(0, {0, 0, 1, 1}, 0, 0, std::nanf(""), 1).ok());     // not finite: id 1 used
    ASSERT_TRUE(builder.push_line(0, {0, 0, 1, 1}, 0, 0, 1, 1).ok());
    auto lines = std::move(builder).finish();
    ASSERT_TRUE(lines.ok());
    ASSERT_EQ(lines->primitives.size(), 1u);
    // The only survivor is the third piece, so its id is 2 although it sits at index 0. Ids must
    // not be used as positions in the record list.
    EXPECT_EQ(lines->primitives[0].stable_id(), 2u);
}

// Width 4 means a radius of 2, so the box grows from x 10..30, y 20 to x 8..32, y 18..22, and all
// six records share it. The outline is emitted as one loop: side, end cap, opposite side, start
// cap. The diagonal stroke gives 8 records, two sides and three arcs for each cap.
TEST(CoverageIngest, AHorizontalStrokeIsTwoSidesAndFourQuarterArcs) {
    const auto records = records_of(stroke_scene("[[10, 20], [30, 20]]"));
    ASSERT_EQ(records.size(), 6u);
    const std::uint32_t kinds[] = {kPrimitiveLine, kPrimitiveArc, kPrimitiveArc, kPrimitiveLine, kPrimitiveArc, kPrimitiveArc};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].kind(), kinds[i]) << i;
        EXPECT_EQ(records[i].stable_id(), i);
        EXPECT_EQ(records[i].bin_bounds, (CoverageBox{8, 18, 32, 22}));
    }
    // The two sides run in opposite directions, at y 22 to the right and at y 18 back to the left,
    // so that with the caps they form a closed loop around the segment.
    EXPECT_EQ(records[0].geometry, (std::array<float, 4>{10, 22, 30, 22}));
    EXPECT_EQ(records[3].geometry, (std::array<float, 4>{30, 18, 10, 18}));
    // The cap at the end runs down the right half (y from 22 to 18), the
    // cap at the start up the left half.
    for (std::size_t i : {1, 2}) {
        // An arc's geometry holds the centre x, centre y, radius and side, where 1 is the right
        // half of the circle and -1 the left. The winding again follows y: the end cap falls from
        // 22 to 18 and gets -1, the start cap rises and gets 1.
        EXPECT_EQ(records[i].geometry[0], 30.0f);
        EXPECT_EQ(records[i].geometry[1], 20.0f);
        EXPECT_EQ(records[i].geometry[2], 2.0f);
        EXPECT_EQ(records[i].geometry[3], 1.0f);
        EXPECT_EQ(records[i].winding(), -1);
    }
    for (std::size_t i : {4, 5}) {
        EXPECT_EQ(records[i].geometry[0], 10.0f);
        EXPECT_EQ(records[i].geometry[3], -1.0f);
        EXPECT_EQ(records[i].winding(), 1);
    }
    // bounds[1] is the lowest y and bounds[3] the highest. The split between the two arcs, at y
    // 20, is allowed a rounding error, while the extremes 22 and 18 must be exact.
    EXPECT_NEAR(records[1].bounds[1], 20.0f, 1e-5f);
    EXPECT_EQ(records[1].bounds[3], 22.0f);
    EXPECT_EQ(records[2].bounds[1], 18.0f);
    // A diagonal segment's caps each cross one more quarter turn.
    EXPECT_EQ(records_of(stroke_scene("[[10, 10], [30, 30]]")).size(), 8u);
    // A zero-length pair among others is skipped.
    EXPECT_EQ(records_of(stroke_scene("[[10, 20], [10, 20], [30, 20]]")).size(), 6u);
}

// Each arc covers half a turn. Started on a quarter turn it has one other quarter turn strictly
// inside and gives 2 pieces; started between them, as at 0.3, it has two inside and gives 3.
TEST(CoverageIngest, ArcsSplitAtTheQuarterTurnsTheyCross) {
    struct Case {
        double start;
        std::size_t pieces;
    };
    const double pi = std::numbers::pi;
    // The start at pi / 2 + 2e-7 lies just off a quarter turn. Split strictly it would give 3
    // pieces, one a sliver 2e-7 radians long; the expected 2 shows that such a sliver must not
    // become a record.
    const Case cases[] = {{pi / 2, 2}, {0.0, 2}, {-pi / 2, 2}, {pi, 2}, {pi / 2 + 2e-7, 2}, {0.3, 3}, {3 * pi / 4, 3}};
    for (const Case& c : cases) {
        CoverageGeometryBuilder builder(8, 8);
        ASSERT_TRUE(builder.add_layer({"a", {1, 1, 1, 1}, kFillNonzero}).ok());
        ASSERT_TRUE(builder.push_arc(0, {0, 0, 8, 8}, 4, 4, 2, c.start).ok());
        auto geometry = std::move(builder).finish();
        ASSERT_TRUE(geometry.ok());
        ASSERT_EQ(geometry->primitives.size(), c.pieces) << c.start;
        // Each piece stays on one side of the centre and is monotone in y.
        for (const auto& arc : geometry->primitives) {
            const float side = arc.geometry[3];
            EXPECT_TRUE(side == 1.0f || side == -1.0f);
            // The strict comparison also rules out a piece with no height.
            EXPECT_LT(arc.bounds[1], arc.bounds[3]) << c.start;
        }
    }
}

// The stroke is valid in width, cap and join, so the layer's fill rule alone causes the refusal,
// and it must leave no partial outline behind. These checks read message(), which lacks the
// "Upload error: " prefix that display() adds.
TEST(CoverageIngest, AStrokeOnAnEvenOddLayerEmitsNothing) {
    CoverageGeometryBuilder builder(8, 8);
    ASSERT_TRUE(builder.add_layer({"a", {1, 1, 1, 1}, kFillEvenOdd}).ok());
    CoveragePolylineInput line{{{1, 1}, {5, 1}}, 2, "round", "round"};
    auto refused = builder.push_stroke(0, line);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "vector_coverage_stroke_fill_rule: analytic strokes require nonzero fill");
    // Only layer 0 was added, so index 3 is refused as an error rather than used.
    EXPECT_EQ(builder.push_stroke(3, line).error().message(), "vector_coverage_unknown_layer: 3");
    auto geometry = std::move(builder).finish();
    ASSERT_TRUE(geometry.ok());
    EXPECT_TRUE(geometry->primitives.empty());
    EXPECT_EQ(builder.take_id().value(), 0u);  // the refusals took no id
}

TEST(CoverageIngest, GridCellsComeRowByRow) {
    const auto records =
        records_of(one_layer_scene(R"(, "polygon_grid": {"columns": 3, "rows": 2, "origin": [1, 2], "cell_size": [2, 1.5]})"));
    ASSERT_EQ(records.size(), 24u);
    for (std::size_t cell = 0; cell < 6; ++cell) {
        // The column is the remainder and the row the quotient by 3. Cell 4 is column 1, row 1, so
        // its box starts at (3, 3.5) and ends at (5, 5). These values are exact in float, which
        // permits the equality checks.
        const float x0 = 1 + static_cast<float>(cell % 3) * 2;
        const float y0 = 2 + static_cast<float>(cell / 3) * 1.5f;
        for (std::size_t e = 0; e < 4; ++e) {
            EXPECT_EQ(records[cell * 4 + e].bin_bounds, (CoverageBox{x0, y0, x0 + 2, y0 + 1.5f})) << cell;
            EXPECT_EQ(records[cell * 4 + e].stable_id(), cell * 4 + e);
        }
        // Each cell starts with its edge at the lower y, running left to right. This is a
        // horizontal edge, so it also shows that grid cells keep theirs.
        EXPECT_EQ(records[cell * 4].geometry, (std::array<float, 4>{x0, y0, x0 + 2, y0}));
    }
}

// The grid has about 1.8e19 cells, a count that just fits 64 bits, while four edges for each would
// not. From origin 0 a cell's width would also vanish at x 2^24, so the budget refusal expected
// there shows that the records run out before that cell.
TEST(CoverageIngest, AGridTheRecordsCannotHoldIsSettledWithoutEmittingItsCells) {
    const auto grid = [](std::string_view origin) {
        return one_layer_scene(R"(, "polygon_grid": {"columns": 4294967295, "rows": 4294967295, "origin": )" +
                               std::string(origin) + R"(, "cell_size": [1, 1]})");
    };
    // Every cell is valid up to the one whose lines run out: the budget's
    // refusal, after checking the shapes of that many cells, not after
    // building half a gigabyte of records.
    const qv::testing::ThreadCpuTimer timer;
    EXPECT_EQ(failure_of(grid("[0, 0]")), "Memory budget exceeded: vector_coverage_primitive_budget: more than " +
                                              std::to_string(kMaxCoverageRecords) +
                                              " records cannot be binned within 536870912 bytes");
    // Read before the second grid is tried, so the limit covers the budget case alone.
    EXPECT_LT(timer.seconds(), 0.5);
    // Cell 216 of the first row starts at 2^24, where adding its width of 1
    // rounds back: that cell comes long before the budget runs out, so its
    // refusal is the one reported.
    EXPECT_EQ(failure_of(grid("[16777000, 0]")),
              "Upload error: vector_coverage_degenerate_ring: fewer than three vertices remain");
}

// The layer without shapes must still appear in the list, since records refer to layers by index.
TEST(CoverageIngest, LayersKeepTheirNameColourAndRuleInOrder) {
    auto geometry = geometry_of(
        R"({"width": 2, "height": 3, "layers": [
            {"name": "under", "quality": "analytic", "fill_rule": "evenodd", "color": [0, 0, 1, 1]},
            {"name": "over", "quality": "analytic", "fill_rule": "nonzero", "color": [1, 0, 0, 0.25],
             "polygons": [{"exterior": [[0, 0], [2, 0], [0, 2]]}]}]})");
    ASSERT_TRUE(geometry.ok()) << geometry.error().display();
    EXPECT_EQ(geometry->width, 2u);
    EXPECT_EQ(geometry->height, 3u);
    ASSERT_EQ(geometry->layers.size(), 2u);
    EXPECT_EQ(geometry->layers[0].name, "under");
    EXPECT_EQ(geometry->layers[0].fill_rule, kFillEvenOdd);
    EXPECT_EQ(geometry->layers[1].color, (std::array<float, 4>{1, 0, 0, 0.25f}));
    // Only the second layer has a polygon, so its edges must carry index 1.
    for (const auto& record : geometry->primitives) EXPECT_EQ(record.layer(), 1u);
}

}  // namespace
}  // namespace qv::vector::coverage
