// Random simple polygons with coordinates off every grid, overlaid by the
// whole engine: snap rounding bends their edges through each other's hot
// pixels, so the face classification meets pieces moved well away from the
// edges they came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/driver/overlay.hpp"
#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/validity/validity.hpp"
#include "vector/overlay/verification/cases.hpp"
#include "vector/overlay/verification/measures.hpp"

namespace qv::vector::overlay {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Uniform in [lo, hi), from the top 53 bits of a draw.
double uniform(verification::CaseGenerator& generator, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(generator.next() >> 11) * 0x1p-53);
}

// A polygon star-shaped about a random centre, 3 to 8 vertices at jittered
// angles: for four or more vertices no gap between angles reaches half a
// turn, so the ring is simple; a triangle always is. Counter-clockwise.
model::Polygon random_star(verification::CaseGenerator& generator) {
    const std::uint64_t n = 3 + generator.next() % 6;
    const double cx = uniform(generator, -2.0, 2.0);
    const double cy = uniform(generator, -2.0, 2.0);
    model::Ring ring;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double angle = 2.0 * kPi * (static_cast<double>(k) + 0.8 * uniform(generator, 0.0, 1.0)) /
                             static_cast<double>(n);
        const double radius = uniform(generator, 0.3, 3.0);
        ring.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    ring.push_back(ring.front());
    if (exact::predicates::signed_area2(ring) < 0.0) ring = model::Ring(ring.rbegin(), ring.rend());
    return model::Polygon{std::move(ring), {}};
}

double perimeter_of(const std::vector<model::Polygon>& polygons) {
    return verification::perimeter(model::MultiPolygon{polygons});
}

TEST(RandomPolygonPairs, EveryOperationSucceedsAndTheAreasAddUp) {
    constexpr int kPairs = 3000;
    constexpr model::BooleanOp kOps[] = {model::BooleanOp::Union, model::BooleanOp::Intersection, model::BooleanOp::Difference,
                                  model::BooleanOp::SymmetricDifference};
    verification::CaseGenerator generator(20261230);
    int valid_pairs = 0;
    int failed_pairs = 0;
    int area_mismatches = 0;
    std::string first_failures;
    for (int i = 0; i < kPairs; ++i) {
        const std::vector<model::Polygon> a{random_star(generator)};
        const std::vector<model::Polygon> b{random_star(generator)};
        if (!validity::is_valid_polygonal(a).valid || !validity::is_valid_polygonal(b).valid) continue;
        ++valid_pairs;
        model::OverlayResult results[4];  // in the order of kOps
        bool failed = false;
        for (int k = 0; k < 4; ++k) {
            auto outcome = driver::overlay(a, b, kOps[k]);
            if (!outcome) {
                failed = true;
                if (failed_pairs < 3)
                    first_failures += model::debug_render(kOps[k]) + " of " + model::debug_render(model::MultiPolygon{a}) + " and " +
                                      model::debug_render(model::MultiPolygon{b}) + ": " + outcome.error().message + "\n";
                break;
            }
            results[k] = std::move(*outcome);
        }
        if (failed) {
            ++failed_pairs;
            continue;
        }
        // Exact input areas; the results' areas may differ from the exact
        // answers by what snapping moves, bounded as in the fuzz report:
        // every boundary involved moved at most s, plus the corners' discs.
        const double area_a = 0.5 * exact::predicates::signed_area2(a[0].exterior);
        const double area_b = 0.5 * exact::predicates::signed_area2(b[0].exterior);
        double s = 0.0;
        double area[4];
        double length[4];
        for (int k = 0; k < 4; ++k) {
            s = std::fmax(s, results[k].snap_motion_bound);
            area[k] = verification::area(results[k].geometry);
            length[k] = verification::perimeter(results[k].geometry);
        }
        const double inputs = perimeter_of(a) + perimeter_of(b);
        const double corners = s * 4.0 * kPi * s;
        const bool conserved =
            std::fabs(area[0] + area[1] - area_a - area_b) <= corners + (inputs + length[0] + length[1]) * s;
        const bool difference =
            std::fabs(area[2] + area[1] - area_a) <= corners + (inputs + length[2] + length[1]) * s;
        const bool symmetric =
            std::fabs(area[3] - (area[0] - area[1])) <= corners + (length[3] + length[0] + length[1]) * s;
        if (!(conserved && difference && symmetric)) ++area_mismatches;
    }
    // The generator makes valid pairs; this guards it against a change that
    // would quietly skip most of them.
    EXPECT_GT(valid_pairs, kPairs * 9 / 10);
    EXPECT_EQ(failed_pairs, 0) << "of " << valid_pairs << " valid pairs; the first:\n" << first_failures;
    EXPECT_EQ(area_mismatches, 0) << "of " << valid_pairs << " valid pairs";
}

}  // namespace
}  // namespace qv::vector::overlay
