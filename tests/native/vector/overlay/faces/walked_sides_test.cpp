// The sides found by walking each ring agree with the exact winding test at
// every piece's midpoint, on random polygons with holes snapped to a coarse
// grid, where snap rounding bends pieces through each other's hot pixels and
// the walk meets many vertices of the other operand.
#include "vector/overlay/faces/walked_sides.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/driver/snapping.hpp"
#include "vector/overlay/faces/keys.hpp"
#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/verification/cases.hpp"

namespace qv::vector::overlay::faces {
namespace {

constexpr double kPi = 3.14159265358979323846;

double uniform(verification::CaseGenerator& generator, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(generator.next() >> 11) * 0x1p-53);
}

// A ring star-shaped about (cx, cy) with radii in [r0, r1]: simple, and
// counter-clockwise unless `clockwise`.
model::Ring star_ring(verification::CaseGenerator& generator, double cx, double cy, double r0, double r1,
               std::uint64_t n, bool clockwise) {
    model::Ring ring;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double angle = 2.0 * kPi * (static_cast<double>(k) + 0.5 * uniform(generator, 0.0, 1.0)) /
                             static_cast<double>(n);
        const double radius = uniform(generator, r0, r1);
        ring.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    ring.push_back(ring.front());
    if (clockwise) ring = model::Ring(ring.rbegin(), ring.rend());
    return ring;
}

// One polygon, half the time with a hole well inside it.
std::vector<model::Polygon> random_operand(verification::CaseGenerator& generator) {
    const double cx = uniform(generator, -1.5, 1.5);
    const double cy = uniform(generator, -1.5, 1.5);
    const std::uint64_t n = 4 + generator.next() % 60;
    model::Polygon polygon{star_ring(generator, cx, cy, 1.2, 3.0, n, false), {}};
    if (generator.next() % 2 == 0) polygon.holes.push_back(star_ring(generator, cx, cy, 0.3, 0.9, 3 + n / 3, true));
    return {polygon};
}

std::vector<model::Segment> edges_of(const std::vector<model::Polygon>& polygons) {
    std::vector<model::Segment> edges;
    const auto add = [&](const model::Ring& ring) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            if (ring[i] != ring[i + 1]) edges.push_back({ring[i], ring[i + 1]});
    };
    for (const model::Polygon& p : polygons) {
        add(p.exterior);
        for (const model::Ring& h : p.holes) add(h);
    }
    return edges;
}

TEST(WalkedSides, AgreeWithTheWindingTestAtEveryPiece) {
    constexpr double kStep = 1.0 / 32.0;
    verification::CaseGenerator generator(20261231);
    std::size_t own_checked = 0;
    std::size_t other_checked = 0;
    std::size_t pieces_seen = 0;
    for (int pair = 0; pair < 300; ++pair) {
        const std::vector<model::Polygon> a = driver::snap_polygonal(random_operand(generator), kStep);
        const std::vector<model::Polygon> b = driver::snap_polygonal(random_operand(generator), kStep);
        std::vector<model::Segment> segments = edges_of(a);
        const std::vector<model::Segment> right = edges_of(b);
        segments.insert(segments.end(), right.begin(), right.end());
        const auto atomic = sweep::snap_rounded_atomic_segments(segments, kStep);
        ASSERT_TRUE(static_cast<bool>(atomic));
        const auto pieces = ring_pieces(*atomic, a, b);
        ASSERT_TRUE(pieces.has_value()) << "pair " << pair;
        const std::vector<PolygonBands> left_bands = polygon_bands(*atomic, pieces->left);
        const std::vector<PolygonBands> right_bands = polygon_bands(*atomic, pieces->right);
        const std::size_t first_right = pieces->right.front().exterior.begin;
        std::map<EdgeKey, int> uses[2];
        for (std::size_t i = 0; i < atomic->size(); ++i) ++uses[i < first_right ? 0 : 1][edge_key((*atomic)[i])];
        std::vector<bool> on_other(atomic->size());
        for (std::size_t i = 0; i < atomic->size(); ++i)
            on_other[i] = uses[i < first_right ? 1 : 0].contains(edge_key((*atomic)[i]));
        const std::vector<WalkedSides> walked = walked_sides(*atomic, *pieces, left_bands, right_bands, on_other);
        ASSERT_EQ(walked.size(), atomic->size());
        for (std::size_t i = 0; i < atomic->size(); ++i) {
            const model::Segment& piece = (*atomic)[i];
            const bool in_left = i < first_right;
            const std::optional<model::Point> mid = exact_midpoint(piece);
            if (!mid) continue;
            ++pieces_seen;
            const auto own = sides_in_operand(in_left ? left_bands : right_bands, piece, *mid);
            const auto other = sides_in_operand(in_left ? right_bands : left_bands, piece, *mid);
            // A piece its own operand has twice is not decided by its ring.
            if (walked[i].own && own && uses[in_left ? 0 : 1][edge_key(piece)] == 1) {
                ++own_checked;
                EXPECT_EQ(walked[i].own->left, own->left) << "pair " << pair << " piece " << i;
                EXPECT_EQ(walked[i].own->right, own->right) << "pair " << pair << " piece " << i;
            }
            if (walked[i].inside_other && other) {
                ++other_checked;
                EXPECT_EQ(*walked[i].inside_other, other->left) << "pair " << pair << " piece " << i;
                EXPECT_EQ(*walked[i].inside_other, other->right) << "pair " << pair << " piece " << i;
            }
        }
    }
    // Most pieces are decided by the walk (rings that snapping makes touch
    // themselves are left to the winding test), so the comparison covers it.
    EXPECT_GT(own_checked, pieces_seen * 3 / 4);
    EXPECT_GT(other_checked, pieces_seen * 8 / 10);
}

}  // namespace
}  // namespace qv::vector::overlay::faces
