// The fast check against the plain all-pairs one on random polygon sets.
// Coordinates lie mostly on a coarse grid, so rings touch, share vertices and
// run along each other's edges as often as they cross, holes fall inside,
// outside and across their shells, and components overlap or abut. Some sets
// are scaled so far that the side tests round, where the two checks must
// still agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "all_pairs_reference.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity {
namespace {

class RandomSets {
public:
    explicit RandomSets(std::uint64_t seed) : rng_(seed) {}

    std::vector<model::Polygon> polygon_set() {
        std::vector<model::Polygon> out(pick(1, 4));
        for (model::Polygon& polygon : out) {
            polygon.exterior = ring(2.0, 4.0, coordinate(), coordinate());
            // Holes near the middle of the shell: inside it, across it,
            // touching it or each other.
            double cx = 0.0, cy = 0.0;
            for (const model::Point& p : polygon.exterior) {
                cx += p.x / static_cast<double>(polygon.exterior.size());
                cy += p.y / static_cast<double>(polygon.exterior.size());
            }
            if (!std::isfinite(cx) || !std::isfinite(cy)) cx = coordinate(), cy = coordinate();
            const int holes = pick(0, 9) < 6 ? 0 : pick(1, 4);
            for (int h = 0; h < holes; ++h) {
                polygon.holes.push_back(ring(0.5, 1.5, std::round(2.0 * cx) / 2.0 + 0.5 * pick(-3, 3),
                                             std::round(2.0 * cy) / 2.0 + 0.5 * pick(-3, 3)));
            }
        }
        // Half the sets at another scale: a power of two keeps every exact
        // relation, unless the side tests' products overflow or underflow.
        const int power = pick(0, 1) ? 0 : pick(0, 1) ? pick(-380, 380) : pick(-1070, 1015);
        for (model::Polygon& polygon : out) {
            for (model::Point& p : polygon.exterior) p = {std::ldexp(p.x, power), std::ldexp(p.y, power)};
            for (model::Ring& hole : polygon.holes) {
                for (model::Point& p : hole) p = {std::ldexp(p.x, power), std::ldexp(p.y, power)};
            }
        }
        return out;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

    // Mostly half-units on [0, 8]; now and then any double there. Zero comes
    // with either sign: the pair tests take -0 and +0 for the same number.
    double coordinate() {
        const double v = pick(0, 19) == 0 ? 8.0 * unit() : 0.5 * pick(0, 16);
        return v == 0.0 && pick(0, 1) ? -0.0 : v;
    }
    double snapped(double v) { return pick(0, 4) == 0 ? v : std::round(v * 4.0) / 4.0; }

    // A ring about the size given, near (cx, cy).
    model::Ring ring(double low_size, double high_size, double cx, double cy) {
        model::Ring out;
        switch (pick(0, 3)) {
            case 0: {  // an axis-aligned box, either way round
                const double x = cx - 0.5 * pick(0, 2), y = cy - 0.5 * pick(0, 2);
                const double w = 0.5 * pick(1, static_cast<int>(2 * high_size));
                const double h = 0.5 * pick(1, static_cast<int>(2 * high_size));
                out = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
                if (pick(0, 1)) out = model::Ring(out.rbegin(), out.rend());
                break;
            }
            case 1: {  // a few points anywhere: often crossing itself
                const int n = pick(3, 8);
                for (int k = 0; k < n; ++k) {
                    out.push_back({cx + 0.5 * pick(-4, 4) * high_size / 4.0, cy + 0.5 * pick(-4, 4) * high_size / 4.0});
                }
                out.push_back(out.front());
                break;
            }
            default: {  // a star around a point: a long ring with many edges per height
                const int n = pick(0, 24) == 0 ? pick(60, 160) : pick(5, 24);
                const double jag = unit() * 0.6;
                for (int k = 0; k < n; ++k) {
                    const double angle = 2.0 * M_PI * k / n;
                    const double r = (low_size + (high_size - low_size) * unit()) * (1.0 - jag * unit());
                    out.push_back({snapped(cx + r * std::cos(angle)), snapped(cy + r * std::sin(angle))});
                }
                out.push_back(out.front());
                break;
            }
        }
        // Now and then a damaged ring.
        switch (pick(0, 39)) {
            case 0: out.pop_back(); break;  // not closed
            case 1: out.insert(out.begin() + pick(0, static_cast<int>(out.size()) - 1), out[1]); break;
            case 2: out.resize(pick(0, 3)); break;
            case 3: out[pick(0, static_cast<int>(out.size()) - 1)].x = std::numeric_limits<double>::quiet_NaN(); break;
            case 4: out[pick(0, static_cast<int>(out.size()) - 1)].y = std::numeric_limits<double>::infinity(); break;
            default: break;
        }
        return out;
    }

    std::mt19937_64 rng_;
};

// The finding's kind: its text without the ring or polygon numbers.
std::string kind_of(const std::string& reason) {
    std::string out;
    for (const char ch : reason) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) out += ch;
    }
    return out;
}

TEST(ValidityMatchesAllPairs, SameReportsOnRandomPolygonSets) {
    RandomSets sets(20261230);
    std::map<std::string, int> kinds;
    int valid = 0;
    for (int n = 0; n < 10000; ++n) {
        const std::vector<model::Polygon> polygons = sets.polygon_set();
        const ValidityReport want = all_pairs::is_valid_polygonal(polygons);
        const ValidityReport got = is_valid_polygonal(polygons);
        ASSERT_EQ(got.reasons, want.reasons) << "set " << n;
        ASSERT_EQ(got.valid, want.valid) << "set " << n;
        valid += want.valid;
        for (const std::string& reason : want.reasons) ++kinds[kind_of(reason)];
    }
    // The sets reach every finding often, and many are valid.
    EXPECT_GT(valid, 1000);
    for (const char* kind :
         {"polygon  exterior self-intersects", "polygon  hole  self-intersects", "polygon  exterior is not closed",
          "polygon  exterior contains NaN or infinity",
          "polygon  hole  is not strictly inside its shell", "polygon  holes  and  overlap",
          "polygon components  and  overlap"}) {
        EXPECT_GT(kinds[kind], 50) << kind;
    }
    // Rings touching in a cycle need several touches at once: rarer.
    EXPECT_GT(kinds["polygon  interior is disconnected"], 20);
}

TEST(ValidityMatchesAllPairs, ScalingByAPowerOfTwoChangesNoFinding) {
    // Near 2^-961 every product in a side test underflows, near 2^900 it
    // overflows; the tests are exact at every magnitude, so the holes that
    // touch and cross at 2^-961 touch and cross the same way at 1.
    const std::vector<model::Polygon> polygons = {
        {{{0, 0x1p-962}, {0x1p-962, 0x1p-962}, {0x1p-962, 0x1p-959}, {0, 0x1p-959}, {0, 0x1p-962}},
         {{{0x1p-967, 0x1.08p-961},
           {-0x1p-966, 0x1.5p-961},
           {-0x1.cp-964, 0x1.08p-961},
           {0x1p-965, 0x1.08p-961},
           {-0x1.4p-965, 0x1.38p-961},
           {0x1p-967, 0x1.08p-961}},
          {{0x1.ap-964, 0x1.64p-961},
           {0x1p-965, 0x1.1p-961},
           {0x1.cp-963, 0x1.1cp-961},
           {0x1.cp-965, 0x1.4p-961},
           {0x1.ap-964, 0x1.64p-961}}}}};
    const auto scaled = [&](int power) {
        std::vector<model::Polygon> out = polygons;
        for (model::Polygon& polygon : out) {
            for (model::Point& p : polygon.exterior) p = {std::ldexp(p.x, power), std::ldexp(p.y, power)};
            for (model::Ring& hole : polygon.holes)
                for (model::Point& p : hole) p = {std::ldexp(p.x, power), std::ldexp(p.y, power)};
        }
        return out;
    };
    const ValidityReport at_one = is_valid_polygonal(scaled(961));
    EXPECT_FALSE(at_one.valid);
    for (const int power : {0, 961 - 1074 + 962, 961 + 900}) {
        EXPECT_EQ(is_valid_polygonal(scaled(power)).reasons, at_one.reasons) << power;
        EXPECT_EQ(all_pairs::is_valid_polygonal(scaled(power)).reasons, at_one.reasons) << power;
    }
}

}  // namespace
}  // namespace qv::vector::overlay::validity
