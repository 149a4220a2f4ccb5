#include "mesh/polygon_fill/slab_clip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/polygon_fill/contour_groups.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"

namespace qv::mesh::polygon_fill {
namespace {

using Points = std::vector<PointD>;

// Twice the signed area of a closed polygon.
double twice_area(const Points& ring) {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const PointD p = ring[i], q = ring[(i + 1) % ring.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum;
}

TEST(SlabClip, KeepsWhatIsInsideAndRunsAlongTheSidesElsewhere) {
    const Points square = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    // Whole, from the end of its first edge.
    EXPECT_EQ(clip_to_slab(square, -1, 5), (Points{{4, 0}, {4, 2}, {0, 2}, {0, 0}}));
    EXPECT_TRUE(clip_to_slab(square, 5, 6).empty());
    // Crossing both sides: the edge along y = 0 enters at 1 and leaves at 3.
    EXPECT_EQ(clip_to_slab(square, 1, 3), (Points{{1, 0}, {3, 0}, {3, 2}, {1, 2}}));
    // Vertices on a side belong to the slab.
    EXPECT_EQ(clip_to_slab(square, 4, 9), (Points{{4, 0}, {4, 2}}));
    EXPECT_NEAR(twice_area(clip_to_slab(square, 1, 3)), 2 * 4.0, 1e-12);
}

TEST(SlabClip, AConcaveContourKeepsItsAreaInsideTheSlab) {
    // A "U" open at the top: its two arms rise past the slab's right side.
    const Points u = {{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
    const Points cut = clip_to_slab(u, 1, 5);
    // Inside 1 <= x <= 5: the base 4 x 2, and two arms 1 x 4.
    EXPECT_NEAR(twice_area(cut), 2 * (4 * 2 + 1 * 4 + 1 * 4), 1e-12);
    for (const PointD& p : cut) {
        EXPECT_GE(p.x, 1);
        EXPECT_LE(p.x, 5);
    }
}

TEST(SlabClip, NeighbouringSlabsComputeTheSameCrossingsFromEitherDirection) {
    // A slanted edge crossed at x = 1/3 in both directions of travel.
    const Points forward = {{0, 0.1}, {1, 0.7}, {1, 2}};
    const Points backward = {{1, 0.7}, {0, 0.1}, {0, 2}};
    const double side = 1.0 / 3.0;
    const Points left = clip_to_slab(forward, -1, side), right = clip_to_slab(backward, side, 2);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    const auto on_side = [&](const Points& ring) {
        for (const PointD& p : ring)
            if (p.x == side && p.y < 1) return p;
        return PointD{-1, -1};
    };
    EXPECT_EQ(on_side(left), on_side(right));
    EXPECT_GT(on_side(left).y, 0.1);
}

Contour square_contour(float x, float y, float side) {
    Contour c;
    c.start = {x, y};
    for (Point p : {Point{x + side, y}, Point{x + side, y + side}, Point{x, y + side}})
        c.segments.push_back({SegmentKind::Line, {}, {}, p});
    return c;
}

double fill_area(const Fill& fill) {
    double area = 0;
    for (std::size_t t = 0; t + 2 < fill.indices.size(); t += 3) {
        const Point a = fill.vertices[fill.indices[t]], b = fill.vertices[fill.indices[t + 1]],
                    c = fill.vertices[fill.indices[t + 2]];
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
    return area;
}

// The even-odd area of axis-aligned squares, counted cell by cell between
// all their sides.
double even_odd_area(const std::vector<Box>& squares) {
    std::vector<double> xs, ys;
    for (const Box& b : squares) {
        xs.insert(xs.end(), {b.min_x, b.max_x});
        ys.insert(ys.end(), {b.min_y, b.max_y});
    }
    for (auto* axis : {&xs, &ys}) {
        std::sort(axis->begin(), axis->end());
        axis->erase(std::unique(axis->begin(), axis->end()), axis->end());
    }
    double area = 0;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const double cy = (ys[j] + ys[j + 1]) / 2;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const double cx = (xs[i] + xs[i + 1]) / 2;
            int cover = 0;
            for (const Box& b : squares) cover += cx > b.min_x && cx < b.max_x && cy > b.min_y && cy < b.max_y;
            if (cover % 2 == 1) area += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
        }
    }
    return area;
}

TEST(SlabClip, ALongRunOfOverlappingContoursFillsEvenOddAcrossTheSlabs) {
    // Two rows of 600 unit squares, one stepping half a side, the other a
    // third of a side and half a side lower: one group of 1200 overlapping
    // contours, filled a slab at a time. In the upper row alone only the two
    // end halves are inside an odd number of squares.
    OutlinePath path;
    std::vector<Box> squares;
    const auto add = [&](float x, float y) {
        path.contours.push_back(square_contour(x, y, 1));
        squares.push_back({x, y, x + 1, y + 1});
    };
    for (int i = 0; i < 600; ++i) add(0.5f * static_cast<float>(i), 0);
    EXPECT_NEAR(even_odd_area(squares), 1.0, 1e-9);
    for (int i = 0; i < 600; ++i) add(static_cast<float>(i) / 3.0f, 0.5f);
    auto fill = fill_even_odd(path, 0.1f);
    ASSERT_TRUE(fill.ok()) << fill.error().message();
    const double expected = even_odd_area(squares);
    EXPECT_GT(expected, 10.0);
    EXPECT_NEAR(fill_area(*fill), expected, 1e-3);
}

}  // namespace
}  // namespace qv::mesh::polygon_fill
