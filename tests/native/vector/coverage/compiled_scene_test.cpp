#include "vector/coverage/compiled_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "coverage_fixtures.hpp"

namespace qv::vector::coverage {
namespace {

using testing::geometry_of;
using testing::one_layer_scene;

CoverageGeometry empty_geometry(std::uint32_t width, std::uint32_t height, std::size_t layers = 1,
                                std::uint32_t fill_rule = kFillNonzero) {
    CoverageGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    for (std::size_t i = 0; i < layers; ++i) geometry.layers.push_back({"l" + std::to_string(i), {1, 1, 1, 1}, fill_rule});
    return geometry;
}

PrimitiveRecord line_record(std::uint32_t layer, float x0, float y0, float x1, float y1, const CoverageBox& bin) {
    PrimitiveRecord record;
    record.geometry = {x0, y0, x1, y1};
    record.bounds = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    record.bin_bounds = bin;
    const std::int32_t winding = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
    record.metadata = {kPrimitiveLine, layer, static_cast<std::uint32_t>(winding), 0};
    return record;
}

void number_records(CoverageGeometry& geometry) {
    for (std::size_t i = 0; i < geometry.primitives.size(); ++i) geometry.primitives[i].metadata[3] = static_cast<std::uint32_t>(i);
}

TEST(CoverageBinLayout, TilesAreSixteenPixelsSquare) {
    struct Case {
        std::uint32_t width, height, columns, rows;
    };
    for (const Case c : {Case{16, 16, 1, 1}, Case{17, 16, 2, 1}, Case{1, 33, 1, 3}, Case{32, 1, 2, 1}}) {
        auto layout = BinLayout::measure(empty_geometry(c.width, c.height, 2));
        ASSERT_TRUE(layout.ok()) << layout.error().display();
        EXPECT_EQ(layout->tile_columns, c.columns) << c.width;
        EXPECT_EQ(layout->tile_rows, c.rows) << c.height;
        EXPECT_EQ(layout->tile_count, c.columns * c.rows);
        EXPECT_EQ(layout->layer_count, 2u);
        EXPECT_EQ(layout->tile_capacity, 1u);
        const std::uint64_t slots = 2 * c.columns * c.rows;
        EXPECT_EQ(layout->required_bytes, 64 + 4 * slots + 4 * slots + 48);
    }
}

TEST(CoverageBinLayout, MembershipsCountEveryTileOfEveryRecordsOwnExtent) {
    CoverageGeometry geometry = empty_geometry(40, 40, 2);
    const CoverageBox frame{0, 0, 40, 40};
    geometry.primitives = {
        line_record(0, 0, 0, 40, 40, frame),       // all 9 tiles of layer 0
        line_record(0, 16, 16, 17, 17, frame),     // the middle tile, though its box is the frame
        line_record(1, -5, 30, 100, 31, frame),    // the bottom row of layer 1
        line_record(1, -9, 0, -1, 40, frame),      // left of the image
        line_record(1, 0, 40, 40, 50, frame),      // below it
        // Bounds that are not numbers count as 0: the first tile.
        line_record(1, std::nanf(""), std::nanf(""), std::nanf(""), std::nanf(""), frame),
    };
    number_records(geometry);
    auto layout = BinLayout::measure(geometry);
    ASSERT_TRUE(layout.ok()) << layout.error().display();
    EXPECT_EQ(layout->measured_memberships, 9u + 1u + 3u + 1u);
    EXPECT_EQ(layout->tile_capacity, 2u);
    EXPECT_EQ(layout->membership_capacity, 18u * 2u);
    EXPECT_EQ(layout->required_bytes, 6u * 64 + 18 * 4 + 36 * 4 + 48);
}

TEST(CoverageBinLayout, ALongRingsBinsGrowWithItsEdgesNotItsBox) {
    // A ring of 100000 short edges around a 512 x 512 frame: binned by its
    // box, every edge would enter all 1024 tiles (about 410 MB of slots);
    // each edge enters the one or two tiles it runs through.
    CoverageGeometry geometry = empty_geometry(512, 512);
    const CoverageBox box{8, 8, 504, 504};
    constexpr int kEdges = 100000;
    for (int i = 0; i < kEdges; ++i) {
        const double a0 = 2 * 3.14159265358979 * i / kEdges, a1 = 2 * 3.14159265358979 * (i + 1) / kEdges;
        geometry.primitives.push_back(line_record(0, static_cast<float>(256 + 248 * std::cos(a0)),
                                                  static_cast<float>(256 + 248 * std::sin(a0)),
                                                  static_cast<float>(256 + 248 * std::cos(a1)),
                                                  static_cast<float>(256 + 248 * std::sin(a1)), box));
    }
    number_records(geometry);
    auto layout = BinLayout::measure(geometry);
    ASSERT_TRUE(layout.ok()) << layout.error().display();
    EXPECT_GE(layout->measured_memberships, std::uint64_t{kEdges});
    EXPECT_LT(layout->measured_memberships, std::uint64_t{kEdges} * 11 / 10);
    EXPECT_LT(layout->required_bytes, std::uint64_t{64} << 20);
}

// 3011 records covering all 755 x 59 tiles of one layer: 64 * 3011 + 4 *
// 44545 + 4 * 44545 * 3011 + 48 bytes, the budget exactly. Every term is a
// multiple of four, so no scene needs one byte more; the next larger need
// comes from one more record (64 bytes), even one binned to no tile.
TEST(CoverageBinLayout, TheBudgetIsAcceptedExactlyAndRefusedPastIt) {
    CoverageGeometry geometry = empty_geometry(755 * 16, 59 * 16);
    geometry.primitives.assign(3011, line_record(0, 0, 0, 755 * 16, 59 * 16, {0, 0, 755 * 16, 59 * 16}));
    number_records(geometry);
    auto exact = BinLayout::measure(geometry);
    ASSERT_TRUE(exact.ok()) << exact.error().display();
    EXPECT_EQ(exact->required_bytes, 536870912u);
    EXPECT_EQ(exact->measured_memberships, 3011u * 44545u);
    EXPECT_EQ(exact->tile_capacity, 3011u);
    geometry.primitives.push_back(line_record(0, -4, -4, -1, -1, {-4, -4, -1, -1}));
    number_records(geometry);
    auto over = BinLayout::measure(geometry);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(over.error().message(),
              "vector_coverage_bin_budget: required=536870976 budget=536870912 memberships=134124995 "
              "tile_capacity=3011; refusing to truncate");
}

TEST(CoverageBinLayout, HugeExtentsAreRefusedBeforeTheirCountersExist) {
    auto overflow = BinLayout::measure(empty_geometry(4294967295u, 4294967295u));
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().message(), "vector_coverage_bin_budget: tile-count overflow");
    // 65535 x 65535 tiles fit 32 bits but their counters alone pass the
    // budget: refused without making them.
    auto slots = BinLayout::measure(empty_geometry(65535 * 16, 65535 * 16));
    ASSERT_FALSE(slots.ok());
    EXPECT_EQ(slots.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(slots.error().message(),
              "vector_coverage_bin_budget: tile_slots=4294836225 records=0 need more than budget=536870912; "
              "refusing to truncate");
}

TEST(CoverageRasterPlan, ARingOutsideTheImageTouchesNothing) {
    for (const char* rule : {"nonzero", "evenodd"}) {
        for (const char* ring : {"[[-10, 1], [-2, 1], [-2, 5], [-10, 5]]", "[[10, 1], [12, 1], [12, 5], [10, 5]]"}) {
            auto geometry = geometry_of(one_layer_scene(std::string(", \"polygons\": [{\"exterior\": ") + ring + "}]", rule));
            ASSERT_TRUE(geometry.ok()) << geometry.error().display();
            auto layout = BinLayout::measure(*geometry);
            ASSERT_TRUE(layout.ok());
            EXPECT_EQ(layout->measured_memberships, 0u);
            auto lists = build_pixel_dispatch_lists(*geometry);
            ASSERT_TRUE(lists.ok());
            EXPECT_TRUE(lists->pixel_dispatch.empty());
            EXPECT_TRUE(lists->resolve_pixels.empty());
            auto baselines = build_pixel_baselines(*geometry);
            ASSERT_TRUE(baselines.ok());
            for (std::size_t i = 0; i < baselines->size(); ++i) {
                // Both crossings lie left of every pixel (an even count) or
                // right of it (none).
                if (std::string(rule) == "evenodd") {
                    EXPECT_EQ((*baselines)[i] % 2, 0) << ring << " " << i;
                } else {
                    EXPECT_EQ((*baselines)[i], 0) << ring << " " << i;
                }
            }
        }
    }
}

TEST(CoverageRasterPlan, BaselinesCountCrossingsStrictlyLeftOfTheLeftEdge) {
    CoverageGeometry geometry = empty_geometry(4, 4, 1, kFillEvenOdd);
    geometry.primitives = {
        line_record(0, 2, 0, 2, 4, {2, 0, 2, 4}),          // exactly on the left edge of column 2
        line_record(0, 0.5f, 0.5f, 0.5f, 2.5f, {0, 0, 1, 3}),  // rows whose centre is in [0.5, 2.5)
    };
    number_records(geometry);
    auto baselines = build_pixel_baselines(geometry);
    ASSERT_TRUE(baselines.ok());
    const std::vector<std::int32_t> expected = {
        0, 1, 1, 2,  // row 0: the centre 0.5 equals the short line's min y
        0, 1, 1, 2,  //
        0, 0, 0, 1,  // row 2: the centre 2.5 equals its max y
        0, 0, 0, 1,
    };
    EXPECT_EQ(*baselines, expected);
}

TEST(CoverageRasterPlan, NestedRingsOfOneOrientationStack) {
    CoverageGeometry geometry;
    for (const std::uint32_t rule : {kFillEvenOdd, kFillNonzero}) {
        CoverageGeometryBuilder builder(8, 8);
        ASSERT_TRUE(builder.add_layer({"a", {1, 1, 1, 1}, rule}).ok());
        const std::vector<store::VectorPoint> outer{{0, 0}, {8, 0}, {8, 8}, {0, 8}};
        const std::vector<store::VectorPoint> inner{{2, 2}, {6, 2}, {6, 6}, {2, 6}};
        ASSERT_TRUE(builder.push_ring(0, outer, true).ok());
        ASSERT_TRUE(builder.push_ring(0, inner, true).ok());
        auto built = std::move(builder).finish();
        ASSERT_TRUE(built.ok());
        auto baselines = build_pixel_baselines(*built);
        ASSERT_TRUE(baselines.ok());
        const auto at = [&](std::size_t x, std::size_t y) { return (*baselines)[y * 8 + x]; };
        if (rule == kFillEvenOdd) {
            EXPECT_EQ(at(4, 4), 2);  // inside both: an even count, outside
            EXPECT_EQ(at(1, 4), 1);
            EXPECT_EQ(at(4, 1), 1);
        } else {
            EXPECT_EQ(at(4, 4), -2);
            EXPECT_EQ(at(1, 4), -1);
        }
        EXPECT_EQ(at(0, 4), 0);  // the outer ring's edge is on column 0's left edge
    }
}

TEST(CoverageRasterPlan, OneCapsuleIsSimpleAndASecondComponentMakesAGeneralRecord) {
    auto geometry = geometry_of(
        R"({"width": 40, "height": 30, "layers": [{"name": "a", "quality": "analytic", "fill_rule": "nonzero",
            "color": [1, 1, 1, 1], "polygons": [{"exterior": [[19, 19], [21, 19], [21, 21], [19, 21]]}],
            "polylines": [{"path": [[10, 20], [30, 20]], "width": 4, "cap": "round", "join": "round"}]}]})");
    ASSERT_TRUE(geometry.ok()) << geometry.error().display();
    auto lists = build_pixel_dispatch_lists(*geometry);
    ASSERT_TRUE(lists.ok()) << lists.error().display();
    ASSERT_EQ(lists->components.size(), 2u);
    EXPECT_EQ(lists->components[0], (std::array<std::uint32_t, 4>{0, 4, 0, 0}));  // the square
    EXPECT_EQ(lists->components[1], (std::array<std::uint32_t, 4>{4, 6, 0, 1}));  // the capsule
    // The capsule's box [8, 32] x [18, 22) takes columns 8 to 32 (the box's
    // right side lies on column 32's left edge), 100 pixels; 6 of them the
    // square's columns 19 to 21 share.
    ASSERT_EQ(lists->pixel_dispatch.size(), 100u);
    EXPECT_EQ(lists->simple_dispatch_count, 94u);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < lists->pixel_dispatch.size(); ++i) {
        const PixelDispatchRecord& record = lists->pixel_dispatch[i];
        const std::uint32_t x = record.pixel_offset % 40, y = record.pixel_offset / 40;
        const bool shared = x >= 19 && x < 22 && y >= 19 && y < 21;
        EXPECT_EQ(i >= 94, shared) << x << "," << y;
        if (i != 0 && i != 94) {
            EXPECT_GT(record.pixel_offset, previous);  // ascending within each group
        }
        previous = record.pixel_offset;
        EXPECT_EQ(record.reserved, 0u);
        const std::vector<std::uint32_t> run(lists->pixel_components.begin() + record.component_offset,
                                             lists->pixel_components.begin() + record.component_offset + record.component_count);
        const std::vector<std::uint32_t> expected = shared ? std::vector<std::uint32_t>{0, 1} : std::vector<std::uint32_t>{1};
        EXPECT_EQ(run, expected);
    }
    ASSERT_EQ(lists->resolve_pixels.size(), 100u);
    EXPECT_TRUE(std::is_sorted(lists->resolve_pixels.begin(), lists->resolve_pixels.end()));
    EXPECT_EQ(lists->resolve_pixels.front(), 18u * 40 + 8);
}

TEST(CoverageRasterPlan, APixelOfMoreThanNinetySixRecordsPerLayerIsDense) {
    // Pixel (2, 1) of layer 1 in a 3 x 2 image; each record its own component.
    CoverageGeometry geometry = empty_geometry(3, 2, 2);
    for (int i = 0; i < 96; ++i)
        geometry.primitives.push_back(line_record(1, 2, 1, 2.5f, 2, {2, 1, 3 - i * 1e-3f, 2}));
    // Another layer's records at the same pixel count on their own.
    for (int i = 0; i < 5; ++i) geometry.primitives.push_back(line_record(0, 2, 1, 2.5f, 2, {2, 1, 3 - i * 1e-3f, 2}));
    number_records(geometry);
    auto full = build_pixel_dispatch_lists(geometry);
    ASSERT_TRUE(full.ok()) << full.error().display();
    ASSERT_EQ(full->pixel_dispatch.size(), 2u);
    EXPECT_EQ(full->dense_dispatch_count, 0u);
    EXPECT_EQ(full->pixel_dispatch[1].pixel_offset, 6u + 3u + 2u);
    EXPECT_EQ(full->pixel_dispatch[1].component_count, 96u);
    // A 97th: the pixel goes last, to the dense entry, with its own list:
    // 97 local records (all reach into the pixel) and no left record's event.
    geometry.primitives.push_back(line_record(1, 2, 1, 2.5f, 2, {2, 1, 2.5f, 2}));
    number_records(geometry);
    auto dense = build_pixel_dispatch_lists(geometry);
    ASSERT_TRUE(dense.ok()) << dense.error().display();
    // 97 local records (x from 2 to 2.5): four columns of the pixel. The
    // first two cut each line at their sides and list its part inside; the
    // last two have the lines left of them: no local piece. The parts all
    // overlap in height, so no span height separates them: one span in the
    // first cell, two in the second (above and below where its parts
    // start), one in each of the others. A dispatch record a span, slots 0
    // to 4 in order.
    const std::uint32_t spans = 1 + 2 + 1 + 1;
    ASSERT_EQ(dense->pixel_dispatch.size(), 1u + spans);
    EXPECT_EQ(dense->dense_dispatch_count, spans);
    EXPECT_EQ(dense->dense_partial_count, spans);
    for (std::uint32_t k = 0; k < spans; ++k) {
        EXPECT_EQ(dense->pixel_dispatch[1 + k].pixel_offset, 6u + 3u + 2u);
        EXPECT_EQ(dense->pixel_dispatch[1 + k].reserved, k);
    }
    const auto payload_of = [&](std::uint32_t k) {
        return dense->pixel_components.data() + dense->pixel_dispatch[1 + k].component_offset;
    };
    const auto as_float = [](std::uint32_t bits) {
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    const auto heights_of = [&](const std::uint32_t* cell) {
        std::vector<float> heights;
        for (std::uint32_t k = 0; k <= cell[2]; ++k) heights.push_back(as_float(cell[kDenseHeaderWords + k]));
        return heights;
    };
    // A cut line: its record index, the lowest and highest height of its
    // part inside the cell.
    const auto piece_of = [&](std::uint32_t entry) {
        EXPECT_NE(entry & kDenseInlinePiece, 0u);
        const std::uint32_t* words = dense->pixel_components.data() + (entry & ~kDenseInlinePiece);
        return std::vector<float>{static_cast<float>(words[0]), as_float(words[1]), as_float(words[2])};
    };
    // local count, events, spans, cell's first slot, pixel's first slot and
    // slot count, the cell's edges, the state at its top edge left of it,
    // the span heights, the pieces
    const std::uint32_t* first = payload_of(0);
    EXPECT_EQ(std::vector<std::uint32_t>(first, first + 6), (std::vector<std::uint32_t>{97, 0, 1, 0, 0, spans}));
    EXPECT_EQ(as_float(first[6]), 2.0f);
    EXPECT_EQ(as_float(first[7]), 2.25f);
    EXPECT_EQ(first[8], 0u);
    EXPECT_EQ(heights_of(first), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(dense->pixel_dispatch[1].component_count, kDenseHeaderWords + 2u + 97u + kDenseInlineWords * 97u);
    // The lines' parts in x from 2 to 2.25: heights 1 to 1.5.
    const std::uint32_t* first_pieces = first + kDenseHeaderWords + 2;
    EXPECT_EQ(piece_of(first_pieces[0]), (std::vector<float>{0.0f, 1.0f, 1.5f}));
    EXPECT_EQ(piece_of(first_pieces[96]), (std::vector<float>{101.0f, 1.0f, 1.5f}));
    // The second column: each line's upper half is left of it, crossed
    // from the row's top (the state, 97) to 1.5 (one merged stop).
    const std::uint32_t* second = payload_of(1);
    EXPECT_EQ(payload_of(2), second);
    EXPECT_EQ(std::vector<std::uint32_t>(second, second + 6), (std::vector<std::uint32_t>{97, 1, 2, 1, 0, spans}));
    EXPECT_EQ(static_cast<std::int32_t>(second[8]), 97);
    EXPECT_EQ(heights_of(second), (std::vector<float>{1.0f, 1.5f, 2.0f}));
    const std::uint32_t* second_pieces = second + kDenseHeaderWords + 3;
    EXPECT_EQ(piece_of(second_pieces[0]), (std::vector<float>{0.0f, 1.5f, 2.0f}));
    EXPECT_EQ(as_float(second_pieces[97]), 1.5f);
    EXPECT_EQ(static_cast<std::int32_t>(second_pieces[98]), -97);
    // The lines end on the third column's left edge: wholly left of it, in
    // its state and the last one's.
    for (const std::uint32_t k : {3u, 4u}) {
        const std::uint32_t* cell = payload_of(k);
        EXPECT_EQ(std::vector<std::uint32_t>(cell, cell + 6), (std::vector<std::uint32_t>{0, 0, 1, k, 0, spans}));
        EXPECT_EQ(static_cast<std::int32_t>(cell[8]), 97);
    }
    EXPECT_EQ(as_float(payload_of(4)[6]), 2.75f);
    EXPECT_EQ(as_float(payload_of(4)[7]), 3.0f);
}

TEST(CoverageRasterPlan, ADensePixelListsItsLocalRecordsAndTheMergedHeightsOfTheLeftOnes) {
    // 8 x 1 pixels; pixel (6, 0) with 100 records of a row band. Left of
    // it: a chain of two edges through (1, 0.5) (the shared height cancels)
    // from (1, 0.25) to (1.5, 0.75), and an edge from (2, 0.375) to (2, 0.625)
    // going up; right of it an edge at x = 7.5; in it 96 short edges.
    CoverageGeometry geometry = empty_geometry(8, 1);
    const CoverageBox box{0, 0, 8, 1};
    geometry.primitives.push_back(line_record(0, 1, 0.25f, 1, 0.5f, box));
    geometry.primitives.push_back(line_record(0, 1, 0.5f, 1.5f, 0.75f, box));
    geometry.primitives.push_back(line_record(0, 2, 0.625f, 2, 0.375f, box));
    geometry.primitives.push_back(line_record(0, 7.5f, 0.1f, 7.5f, 0.9f, box));
    for (int i = 0; i < 96; ++i)
        geometry.primitives.push_back(line_record(0, 6.25f, 0.01f * i, 6.5f, 0.01f * i + 0.005f, box));
    number_records(geometry);
    auto lists = build_pixel_dispatch_lists(geometry);
    ASSERT_TRUE(lists.ok()) << lists.error().display();
    // Every pixel of the row is dense; pixel 6 has four cells. The short
    // edges start on the second one's left edge: the first lists none of
    // them, only the left records' heights; the second lists all 96.
    std::vector<const std::uint32_t*> cells;
    for (const PixelDispatchRecord& r : lists->pixel_dispatch) {
        const std::uint32_t* cell = lists->pixel_components.data() + r.component_offset;
        if (r.pixel_offset == 6 && (cells.empty() || cells.back() != cell)) cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][0], 0u);
    EXPECT_EQ(cells[0][1], 4u);
    const std::uint32_t* payload = cells[1];
    float left = 0;
    std::memcpy(&left, &payload[6], sizeof left);
    EXPECT_EQ(left, 6.25f);
    ASSERT_EQ(payload[0], 96u);
    ASSERT_EQ(payload[1], 4u);
    // Spans of 16 of the edges each (they are 0.01 apart).
    ASSERT_EQ(payload[2], 6u);
    EXPECT_EQ(payload[8], 0u);  // nothing left of the cell is crossed at the row's top edge
    for (std::uint32_t k = 1; k < 6; ++k) {
        float cut = 0;
        std::memcpy(&cut, &payload[kDenseHeaderWords + k], sizeof cut);
        EXPECT_EQ(cut, 0.01f * (16 * k)) << k;
    }
    const std::uint32_t h = kDenseHeaderWords + 7;
    for (std::uint32_t i = 0; i < 96; ++i) EXPECT_EQ(payload[h + i], 4u + i);
    const auto height = [&](std::uint32_t e) {
        float y = 0;
        std::memcpy(&y, &payload[h + 96 + 2 * e], sizeof y);
        return y;
    };
    const auto change = [&](std::uint32_t e) { return static_cast<std::int32_t>(payload[h + 96 + 2 * e + 1]); };
    EXPECT_EQ(height(0), 0.25f);
    EXPECT_EQ(change(0), 1);
    // The upward edge (winding -1) is crossed from its top to its bottom.
    EXPECT_EQ(height(1), 0.375f);
    EXPECT_EQ(change(1), -1);
    EXPECT_EQ(height(2), 0.625f);
    EXPECT_EQ(change(2), 1);
    EXPECT_EQ(height(3), 0.75f);
    EXPECT_EQ(change(3), -1);
}

TEST(CoverageRasterPlan, APixelWhoseComponentsHoldMoreRecordsThanAGeneralLoopReadsIsDense) {
    // One component: an edge through the pixel and level records (no
    // winding), which the general entry would read all the same. Its row
    // band keeps one record; only the records to read decide.
    for (const std::uint32_t level : {kGeneralRecordLoop - 1, kGeneralRecordLoop}) {
        CoverageGeometry geometry = empty_geometry(1, 1);
        const CoverageBox box{0, 0, 1, 1};
        geometry.primitives.push_back(line_record(0, 0.5f, 0, 0.5f, 1, box));
        geometry.primitives.resize(1 + level, line_record(0, 0, 0.5f, 1, 0.5f, box));
        number_records(geometry);
        auto lists = build_pixel_dispatch_lists(geometry);
        ASSERT_TRUE(lists.ok()) << lists.error().display();
        const bool dense = level == kGeneralRecordLoop;
        EXPECT_EQ(lists->dense_dispatch_count, dense ? 1u : 0u) << level;
        if (dense) {
            // The dense pixel lists only the edge: level records are never crossed.
            const std::uint32_t* payload = lists->pixel_components.data() + lists->pixel_dispatch[0].component_offset;
            EXPECT_EQ(payload[0], 1u);
            EXPECT_EQ(payload[kDenseHeaderWords], 0u);
        }
    }
}

TEST(CoverageRasterPlan, APixelCountsOnlyTheRecordsOfItsRowBand) {
    // One component of 200 records (a ring's box) over a 4 x 100 image: a
    // record in each half row band, two to a row, and 40 level ones (no
    // winding) in row 0. Every pixel keeps its row's two, far below 96,
    // though the component holds 200.
    CoverageGeometry geometry = empty_geometry(4, 100);
    const CoverageBox box{0, 0, 4, 100};
    for (int i = 0; i < 160; ++i)
        geometry.primitives.push_back(line_record(0, 1, 0.5f * i, 1, 0.5f * (i + 1), box));
    for (int i = 0; i < 40; ++i) geometry.primitives.push_back(line_record(0, 0, 0.5f, 4, 0.5f, box));
    number_records(geometry);
    auto lists = build_pixel_dispatch_lists(geometry);
    ASSERT_TRUE(lists.ok()) << lists.error().display();
    EXPECT_EQ(lists->components.size(), 1u);
    EXPECT_EQ(lists->components[0][1], 200u);
    EXPECT_EQ(lists->pixel_dispatch.size(), 400u);
    EXPECT_EQ(lists->dense_dispatch_count, 0u);
    // A row band holding 98 records with a winding is dense: its 4 pixels.
    for (int i = 0; i < 96; ++i) geometry.primitives.push_back(line_record(0, 2, 50.25f, 3, 50.75f, box));
    number_records(geometry);
    auto dense = build_pixel_dispatch_lists(geometry);
    ASSERT_TRUE(dense.ok()) << dense.error().display();
    EXPECT_GE(dense->dense_dispatch_count, 4u);  // its 4 pixels, in spans
    EXPECT_EQ(dense->pixel_dispatch.back().pixel_offset, 203u);
}

TEST(CoverageRasterPlan, ARowBandPastTheDenseCapacityIsRefusedNamingIt) {
    CoverageGeometry geometry = empty_geometry(2, 1);
    const CoverageBox box{0, 0, 2, 1};
    geometry.primitives.assign(kDenseRecordCapacity + 1, line_record(0, 1, 0.25f, 1, 0.75f, box));
    number_records(geometry);
    auto over = build_pixel_dispatch_lists(geometry);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(over.error().message(),
              R"({"status":"vector_coverage_active_list_overflow","pixel_offset":0,"required":65537,"capacity":65536})");
}

TEST(CoverageRasterPlan, TablesPastTheBudgetAreRefusedBeforeTheyAreMade) {
    const CoverageGeometry huge = empty_geometry(65536, 65536);
    auto baselines = build_pixel_baselines(huge);
    ASSERT_FALSE(baselines.ok());
    EXPECT_EQ(baselines.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(baselines.error().message(),
              "vector_coverage_raster_budget: pixel baselines need 17179869184 bytes or more, over the budget of 536870912");
    auto lists = build_pixel_dispatch_lists(huge);
    ASSERT_FALSE(lists.ok());
    EXPECT_EQ(lists.error().kind(), ErrorKind::Budget);
    // Tall records crossing many rows: the crossings are counted against the
    // budget before they are stored.
    CoverageGeometry tall = empty_geometry(1, 4000000);
    tall.primitives.assign(10, line_record(0, 0, 0, 0.5f, 4000000, {0, 0, 1, 4000000}));
    number_records(tall);
    auto crossings = build_pixel_baselines(tall);
    ASSERT_FALSE(crossings.ok());
    EXPECT_EQ(crossings.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(crossings.error().message().rfind("vector_coverage_raster_budget: row crossings need ", 0), 0u);
}

TEST(CoverageRowBands, AFrameThatFitsIsOneBandAndALargerOneIsCutIntoWholeRows) {
    // One component over the whole frame: every pixel lists it.
    const auto covered = [](std::uint32_t width, std::uint32_t height) {
        CoverageGeometry geometry = empty_geometry(width, height);
        const CoverageBox box{0, 0, static_cast<float>(width), static_cast<float>(height)};
        geometry.primitives.push_back(line_record(0, 0.5f, 0, 0.5f, static_cast<float>(height), box));
        number_records(geometry);
        return geometry;
    };
    auto one = plan_row_bands(covered(64, 64), 1024, 16);
    ASSERT_TRUE(one.ok()) << one.error().display();
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].first_row, 0u);
    EXPECT_EQ((*one)[0].rows, 64u);
    // 3000 x 3000 at 68 bytes a pixel (48 a pixel, 20 a listed pair) is
    // past one band of 512 MiB: bands of whole rows, in order, each within
    // the budget, covering the frame once.
    const std::uint64_t bins = 4096, tiles = 188 * 188;
    auto cut = plan_row_bands(covered(3000, 3000), bins, tiles);
    ASSERT_TRUE(cut.ok()) << cut.error().display();
    ASSERT_EQ(cut->size(), 2u);
    std::uint32_t next = 0;
    for (const RowBand& band : *cut) {
        EXPECT_EQ(band.first_row, next);
        EXPECT_LE(std::uint64_t{band.rows} * 3000 * 68 + bins + tiles * 4, kCoverageTableBudget);
        next += band.rows;
    }
    EXPECT_EQ(next, 3000u);
}

TEST(CoverageRowBands, ThePixelsOfAComponentTooLongForTheGeneralEntryCountTheirDenseWords) {
    // 2048 x 2048 under one component: of one record, every pixel lists
    // one index (16 MiB, one band); of more records than a general
    // invocation reads, every pixel is dense, its header and span heights
    // riding in the component list too (12 words a pixel, 192 MiB), with
    // its dispatch record and partial slot: past one storage binding and
    // the budget, so cut into bands each within both.
    const auto covered = [](std::uint32_t records) {
        CoverageGeometry geometry = empty_geometry(2048, 2048);
        const CoverageBox box{0, 0, 2048, 2048};
        for (std::uint32_t i = 0; i < records; ++i)
            geometry.primitives.push_back(line_record(0, 0.5f + i * 1e-3f, 0, 0.5f + i * 1e-3f, 2048, box));
        number_records(geometry);
        return geometry;
    };
    auto general = plan_row_bands(covered(kGeneralRecordLoop), 4096, 128 * 128);
    ASSERT_TRUE(general.ok()) << general.error().display();
    EXPECT_EQ(general->size(), 1u);
    auto dense = plan_row_bands(covered(kGeneralRecordLoop + 1), 4096, 128 * 128);
    ASSERT_TRUE(dense.ok()) << dense.error().display();
    ASSERT_GE(dense->size(), 2u);
    for (const RowBand& band : *dense)
        EXPECT_LE(std::uint64_t{band.rows} * 2048 * (1 + kDenseHeaderWords + 2) * 4, kCoverageWholeBindingBytes);
}

TEST(CoverageRowBands, AFrameTooLargeToHoldAndARowPastTheBudgetAreRefused) {
    auto frame = plan_row_bands(empty_geometry(8192, 8192), 0, 0);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(frame.error().message(),
              "vector_coverage_raster_budget: a 8192 x 8192 frame of 1 layer(s) needs 1610612736 bytes of image and "
              "coverage, over the budget of 536870912");
    // 8000 components over one row of 4000 pixels: 32 million listed pairs,
    // 640 MB of dispatch records and component indices.
    CoverageGeometry row = empty_geometry(4000, 2);
    for (int i = 0; i < 8000; ++i) {
        const float top = 1.0f + 5e-5f * static_cast<float>(i);  // boxes differ: each record its own component
        row.primitives.push_back(line_record(0, 0.5f, top, 0.5f, 1.5f, {0, top, 4000, 1.5f}));
    }
    number_records(row);
    auto heavy = plan_row_bands(row, 0, 0);
    ASSERT_FALSE(heavy.ok());
    EXPECT_EQ(heavy.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(heavy.error().message().rfind("vector_coverage_raster_budget: row 1 needs ", 0), 0u)
        << heavy.error().message();
}

TEST(CoverageRowBands, ABandsTablesAreTheWholeFramesRowsCountedFromItsFirstRow) {
    // A triangle over 12 x 10 pixels; the band of rows 4 to 7.
    const std::string text =
        one_layer_scene(R"(, "polygons": [{"exterior": [[1, 1], [11, 2.5], [4.5, 9.25]]}])", "evenodd", 12, 10);
    auto decoded = geometry_of(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().display();
    const CoverageGeometry& geometry = *decoded;
    auto whole = build_raster_plan(geometry, whole_frame(geometry));
    auto band = build_raster_plan(geometry, RowBand{4, 3});
    ASSERT_TRUE(whole.ok() && band.ok());
    EXPECT_EQ(band->band.first_row, 4u);
    ASSERT_EQ(band->tile_baselines.size(), 12u * 3);
    EXPECT_TRUE(std::equal(band->tile_baselines.begin(), band->tile_baselines.end(),
                           whole->tile_baselines.begin() + 4 * 12));
    std::vector<std::uint32_t> expected_pixels, expected_dispatch;
    for (const std::uint32_t p : whole->resolve_pixels)
        if (p >= 4 * 12 && p < 7 * 12) expected_pixels.push_back(p - 4 * 12);
    EXPECT_EQ(band->resolve_pixels, expected_pixels);
    for (const PixelDispatchRecord& r : whole->pixel_dispatch)
        if (r.pixel_offset >= 4 * 12 && r.pixel_offset < 7 * 12) expected_dispatch.push_back(r.pixel_offset - 4 * 12);
    std::vector<std::uint32_t> dispatch;
    for (const PixelDispatchRecord& r : band->pixel_dispatch) dispatch.push_back(r.pixel_offset);
    EXPECT_EQ(dispatch, expected_dispatch);
    EXPECT_FALSE(build_raster_plan(geometry, RowBand{8, 3}).ok());  // past the frame
}

TEST(CoverageSceneLookup, LookupsWithoutAStoreCompileEachTime) {
    const std::string text = one_layer_scene(R"(, "polygons": [{"exterior": [[1, 1], [3, 1], [2, 3]]}])", "nonzero", 5, 4);
    auto first = compiled_coverage_scene(text);
    auto second = compiled_coverage_scene(text);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first->entry.has_value() && second->entry.has_value());
    EXPECT_NE(first->scene, second->scene);
    EXPECT_EQ(first->entry->scene, first->scene);
    EXPECT_EQ(first->entry->input_json, text);
    const CoverageCompiledScene& scene = *first->scene;
    EXPECT_EQ(scene.geometry.primitives.size(), 3u);
    EXPECT_EQ(scene.bin_layout.tile_count, 1u);
    EXPECT_EQ(scene.plan.tile_baselines.size(), 20u);
    EXPECT_EQ(scene.plan.layer_rules, (std::vector<std::array<std::uint32_t, 4>>{{0, 0, 0, 0}}));
    EXPECT_EQ(scene.plan.simple_dispatch_count, 0u);
    EXPECT_EQ(scene.plan.pixel_dispatch.size(), 6u);  // columns 1 to 3 (the box ends on column 3's left edge), rows 1, 2
}

TEST(CoverageSceneLookup, AStoredSceneAnswersItsTextThenItsCanonicalForm) {
    const std::string text = one_layer_scene(R"(, "polygons": [{"exterior": [[0, 0], [5, 0], [0, 5]]}])", "evenodd", 6, 6);
    const std::string respelled =
        R"([6, 6, [{"fill_rule": "evenodd", "quality": "analytic", "name": "a", "color": [1.0, 0, 0, 1e0],
            "polygons": [[[[0, 0], [5, 0], [0, 5]], []]], "polylines": [], "polygon_grid": null}]])";
    auto miss = compiled_coverage_scene(text);
    ASSERT_TRUE(miss.ok());
    ASSERT_TRUE(coverage_scene_cache().store(*miss->entry).ok());
    auto exact = compiled_coverage_scene(text);
    ASSERT_TRUE(exact.ok());
    EXPECT_FALSE(exact->entry.has_value());
    EXPECT_EQ(exact->scene, miss->scene);
    auto canonical = compiled_coverage_scene(respelled);
    ASSERT_TRUE(canonical.ok());
    EXPECT_FALSE(canonical->entry.has_value());
    EXPECT_EQ(canonical->scene, miss->scene);
    // The entry now answers to the new spelling at the first level.
    auto first_level = coverage_scene_cache().find_exact(respelled);
    ASSERT_TRUE(first_level.ok());
    EXPECT_EQ(*first_level, miss->scene);
    // Another scene misses; decode and ingest errors pass unchanged.
    auto other = compiled_coverage_scene(one_layer_scene("", "nonzero", 6, 6));
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other->entry.has_value());
    auto broken = compiled_coverage_scene("{\"width\": 1,");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().message(), decode_coverage_scene("{\"width\": 1,").error().message());
    auto refused = compiled_coverage_scene(R"({"width": 0, "height": 1, "layers": []})");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Upload error: vector_coverage_invalid_extent: width and height must be non-zero");
}

}  // namespace
}  // namespace qv::vector::coverage

namespace qv::vector::coverage {
namespace {

TEST(CoverageSceneCacheFreshProcess, AFaultWhileLockedPoisonsEveryLaterLookup) {
    const std::string text = one_layer_scene("", "nonzero", 2, 2);
    auto miss = compiled_coverage_scene(text);
    ASSERT_TRUE(miss.ok());
    ASSERT_TRUE(coverage_scene_cache().store(*miss->entry).ok());
    // A canonical hit whose new text cannot be copied (longer than any text
    // can be) fails while the cache holds its lock.
    const std::string_view impossible(text.data(), std::string().max_size() + 1);
    EXPECT_THROW((void)coverage_scene_cache().find_canonical(miss->entry->canonical_json, impossible), std::length_error);
    EXPECT_EQ(coverage_scene_cache().store(*miss->entry).error().message(), "vector_coverage_scene_cache: lock poisoned");
    auto later = compiled_coverage_scene(text);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().kind(), ErrorKind::Render);
    EXPECT_EQ(later.error().message(), "vector_coverage_scene_cache: lock poisoned");
}

}  // namespace
}  // namespace qv::vector::coverage
