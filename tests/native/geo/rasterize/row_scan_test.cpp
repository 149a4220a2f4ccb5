// A polygon of one ring on a grid whose columns add nothing to y has most of
// its rows decided by the crossing counts alone (scan_runs): those rows must
// burn exactly the cells the cell-by-cell scan and the exhaustive cell test
// burn, and the counts must decide most rows of such a polygon, or the burn
// loop's shortcut never runs.
#include "geo/rasterize/row_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geo/gis/affine.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/cell_tests.hpp"
#include "geo/rasterize/edge_index.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "pixel_paths.hpp"

namespace qv::geo::rasterize {
namespace {

using testing::GridSize;
using testing::PixelPath;
using testing::snapped;
using testing::star;

constexpr GridSize kScanGrid{64, 48};

struct ScanGridCase {
    const char* name;
    gis::Coefficients k;
};

// Every one with d = 0: a row's test points share one world y.
const ScanGridCase kScanGrids[] = {
    {"unit north-up", {1, 0, 0, 0, -1, 48}},
    {"fractional north-up", {0.1, 0, 100.3, 0, -0.1, 200.7}},
    {"south-up mirrored", {-0.7, 0, 30, 0, 0.3, -4}},
    {"rows sheared along x", {1, 0.3, -2, 0, -1, 10}},
};

struct ScanShape {
    const char* name;
    PixelPath (*path)(std::mt19937&);
    // Whether the counts decide most rows, under the centre rule and under
    // all_touched: they do for a ring wider than a cell whose vertices are
    // off the grid's lattice, where an edge rarely comes within tolerance of
    // a test point. Under all_touched a sliver narrower than a cell burns
    // cells no corner of which is inside (only the side tests reach them),
    // and sides along centres and corners keep the tolerance tests busy.
    bool mostly_counted[2];
};

const ScanShape kScanShapes[] = {
    {"a star inside the grid", [](std::mt19937& rng) { return star(rng, 31.3, 23.7, 20.0, 25); }, {true, true}},
    {"a star past the grid's edges", [](std::mt19937& rng) { return star(rng, 5.2, 40.9, 45.0, 40); }, {true, true}},
    {"a thin sliver", [](std::mt19937&) { return PixelPath{{2.3, 3.1}, {61.7, 44.2}, {60.9, 44.8}}; }, {true, false}},
    {"sides along cell centres and corners", [](std::mt19937& rng) { return snapped(rng, kScanGrid, 12); },
     {false, false}},
};

TEST(RowScan, RowsTheCountsDecideBurnWhatTheCellScanBurns) {
    std::mt19937 rng(23);
    for (const ScanGridCase& grid : kScanGrids) {
        const gis::AffineTransform transform = gis::AffineTransform::create(grid.k).value();
        ASSERT_TRUE(RowScan::applies(transform)) << grid.name;
        const gis::affine::InverseMapping inverse = gis::affine::InverseMapping::create(transform).value();
        for (const ScanShape& shape : kScanShapes) {
            const PixelPath path = shape.path(rng);
            EngineRing ring;
            for (const auto& p : path) {
                const gis::WorldPoint w = transform.apply(p[0], p[1]);
                ring.push_back({w.x, w.y});
            }
            ring.push_back(ring.front());
            const EnginePolygon polygon = {ring};
            std::vector<PixelRing> pixel_rings(1);
            for (const EnginePoint& v : ring) pixel_rings[0].push_back(inverse.apply(v.x, v.y));

            for (const bool all_touched : {false, true}) {
                const std::string what =
                    std::string(grid.name) + ", " + shape.name + (all_touched ? ", all touched" : ", centres");
                EdgeIndex index(polygon, pixel_rings, transform, kScanGrid.width, kScanGrid.height, all_touched);
                // As the burn loop does: one scanner takes the counts' runs
                // where they decide the row and scans the row otherwise; the
                // other always scans.
                RowScan counted, scanned;
                counted.begin_feature();
                scanned.begin_feature();
                std::vector<std::uint8_t> counted_hits(kScanGrid.width, 0), scanned_hits(kScanGrid.width, 0);
                std::size_t rows = 0, decided = 0, burned = 0;
                for (std::uint32_t row = index.first_row(); row < index.end_row(); ++row) {
                    const std::vector<CandidateEdge>& edges = index.advance_to(row);
                    if (edges.empty()) continue;
                    ++rows;
                    std::vector<std::uint8_t> by_counts(kScanGrid.width, 0);
                    if (counted.scan_runs(polygon, edges, transform, kScanGrid.width, row, all_touched)) {
                        ++decided;
                        std::uint32_t last_end = 0;
                        for (const RowScan::Run& run : counted.row_runs()) {
                            ASSERT_LT(run.from, run.to) << what << " row " << row;
                            ASSERT_LE(run.to, kScanGrid.width) << what << " row " << row;
                            ASSERT_TRUE(last_end == 0 || run.from > last_end) << what << " row " << row;
                            last_end = run.to;
                            for (std::uint32_t col = run.from; col < run.to; ++col) by_counts[col] = 1;
                        }
                    } else {
                        counted.begin_row(counted_hits);
                        counted.scan(polygon, pixel_rings, edges, transform, kScanGrid.width, row, all_touched, counted_hits);
                        by_counts = counted_hits;
                    }
                    scanned.begin_row(scanned_hits);
                    scanned.scan(polygon, pixel_rings, edges, transform, kScanGrid.width, row, all_touched, scanned_hits);
                    for (std::uint32_t col = 0; col < kScanGrid.width; ++col) {
                        const bool exhaustive = cell_matches(polygon, &pixel_rings, transform, col, row, all_touched);
                        ASSERT_EQ(by_counts[col] != 0, scanned_hits[col] != 0) << what << " row " << row << " col " << col;
                        ASSERT_EQ(by_counts[col] != 0, exhaustive) << what << " row " << row << " col " << col;
                        burned += by_counts[col];
                    }
                }
                EXPECT_GT(burned, 0U) << what;
                if (shape.mostly_counted[all_touched ? 1 : 0]) {
                    EXPECT_GT(decided * 4, rows * 3) << what << ": " << decided << " of " << rows;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qv::geo::rasterize
