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

// Rows of small diamonds touching corner to corner inside a box polygon,
// most often a frame whose hole holds them, so that the box is asked about
// each of them. The rows end in the hole, at its sides (a diamond's corner
// shared with the next one then lies on the hole's ring too, a third ring),
// or reach through the frame and beyond; the hole's lower and upper sides
// run clear of the rows or along their tips. Now and then every other
// diamond of a row is a square, whose sides' middles its neighbours' corners
// touch, a diamond is left out, or one is moved over its neighbour.
std::vector<model::Polygon> touching_rows(std::mt19937_64& rng) {
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const auto box = [](double x0, double y0, double x1, double y1) {
        return model::Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    };
    const double left = pick(0, 1) + 0.5, right = pick(15, 16) + 0.5;
    const double hole_left = left + pick(1, 2), hole_right = right - pick(1, 2);
    model::Polygon frame{box(left, 0.0, right, 18.0), {}};
    if (pick(0, 3) != 0) frame.holes.push_back(box(hole_left, pick(0, 1) ? 1.0 : 1.5, hole_right, pick(0, 1) ? 17.0 : 16.5));
    if (pick(0, 1)) std::reverse(frame.exterior.begin(), frame.exterior.end());
    std::vector<model::Polygon> out{frame};
    const bool held = pick(0, 9) < 4;
    for (int row = 2; row <= 16; row += 2) {
        const bool squares = pick(0, 7) == 0;
        // The diamonds wholly in the hole are those from hole_left + 0.5 to hole_right - 0.5.
        const int first = static_cast<int>(hole_left + 0.5) + (held ? pick(0, 1) : pick(-2, 1));
        const int last = static_cast<int>(hole_right - 0.5) - (held ? pick(0, 1) : pick(-2, 1));
        for (int k = first; k <= last; ++k) {
            if (pick(0, 11) == 0) continue;
            const double cx = k + (pick(0, 799) == 0 ? 0.5 : 0.0), cy = row;
            model::Ring ring;
            if (squares && k % 2 == 0) {
                // The diamonds on either side touch its sides' middles.
                ring = box(cx - 0.5, cy - 0.5, cx + 0.5, cy + 0.5);
            } else {
                ring = {{cx - 0.5, cy}, {cx, cy - 0.5}, {cx + 0.5, cy}, {cx, cy + 0.5}, {cx - 0.5, cy}};
            }
            if (pick(0, 1)) std::reverse(ring.begin(), ring.end());
            out.push_back({ring, {}});
        }
    }
    // The frame first or anywhere among the rows.
    std::swap(out[0], out[static_cast<std::size_t>(pick(0, static_cast<int>(out.size()) - 1))]);
    return out;
}

TEST(ValidityMatchesAllPairs, SameReportsForRowsOfTouchingPolygonsInsideOneBox) {
    std::mt19937_64 rng(20270102);
    int valid = 0, overlapping = 0;
    for (int n = 0; n < 300; ++n) {
        const std::vector<model::Polygon> polygons = touching_rows(rng);
        const ValidityReport want = all_pairs::is_valid_polygonal(polygons);
        const ValidityReport got = is_valid_polygonal(polygons);
        ASSERT_EQ(got.reasons, want.reasons) << "set " << n;
        ASSERT_EQ(got.valid, want.valid) << "set " << n;
        valid += want.valid;
        overlapping += std::any_of(want.reasons.begin(), want.reasons.end(), [](const std::string& reason) {
            return reason.rfind("polygon components", 0) == 0;
        });
    }
    // Both verdicts, many times: rows wholly in the hole or outside the box,
    // and rows reaching into the box.
    EXPECT_GT(valid, 10);
    EXPECT_GT(overlapping, 100);
}

// A frame whose hole holds eight rows of nine diamonds touching corner to
// corner, so that the frame is asked about more than sixty of them, and
// what may join a diamond that overlaps the frame to ones that do not: a
// corner it shares with a hole diamond on the hole's side (three rings
// there), the frame's own corners it and an outside diamond touch, or a
// diamond crossing the hole's side between it and the hole's row; and a
// touch on a hole of a polygon that overlaps the frame where the touching
// polygon does not.
TEST(ValidityMatchesAllPairs, SameReportsWhereTouchesCouldJoinInsideToOutside) {
    const auto box = [](double x0, double y0, double x1, double y1) {
        return model::Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    };
    const auto diamond = [](double cx, double cy, double half) {
        return model::Polygon{{{cx - half, cy}, {cx, cy - half}, {cx + half, cy}, {cx, cy + half}, {cx - half, cy}}, {}};
    };
    const auto frame_with_rows = [&](model::Ring exterior, model::Ring hole) {
        std::vector<model::Polygon> out{{std::move(exterior), {std::move(hole)}}};
        for (int row = 2; row <= 16; row += 2)
            for (int k = 2; k <= 10; ++k) out.push_back(diamond(k, row, 0.5));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<model::Polygon> polygons;
        bool valid;
    };
    std::vector<Case> cases;
    cases.push_back({"rows in the hole", frame_with_rows(box(0.5, 0.0, 11.5, 18.0), box(1.5, 1.0, 10.5, 17.0)), true});
    {
        // In the frame at (1, 2), its right corner shared with the first
        // hole diamond of the row and with a corner of the hole's side.
        const model::Ring hole{{1.5, 1.0}, {10.5, 1.0}, {10.5, 17.0}, {1.5, 17.0}, {1.5, 2.0}, {1.5, 1.0}};
        std::vector<model::Polygon> set = frame_with_rows(box(0.5, 0.0, 11.5, 18.0), hole);
        set.push_back(diamond(1.0, 2.0, 0.5));
        cases.push_back({"a corner on the hole's side", set, false});
        // The same with the frame last, its rings after the diamonds'.
        std::rotate(set.begin(), set.begin() + 1, set.end());
        cases.push_back({"a corner on the hole's side, the frame last", std::move(set), false});
    }
    {
        // The frame's left side has corners at (0.5, 4) and (0.5, 6): the
        // diamond inside the frame touches the first, one outside the
        // second, each at a corner of both.
        const model::Ring exterior{{0.5, 0.0}, {11.5, 0.0}, {11.5, 18.0}, {0.5, 18.0}, {0.5, 6.0}, {0.5, 4.0}, {0.5, 0.0}};
        std::vector<model::Polygon> set = frame_with_rows(exterior, box(1.5, 1.0, 10.5, 17.0));
        set.push_back(diamond(0.75, 4.0, 0.25));
        set.push_back(diamond(0.25, 6.0, 0.25));
        cases.push_back({"the frame's own corners", std::move(set), false});
    }
    {
        // A diamond across the hole's side at (1.5, 3) between one in the
        // frame and the hole diamond at (2.5, 3): rings cross, so nothing
        // may carry an answer along the touches.
        std::vector<model::Polygon> set = frame_with_rows(box(0.5, 0.0, 11.5, 18.0), box(1.5, 1.0, 10.5, 17.0));
        set.push_back(diamond(0.75, 3.0, 0.25));
        set.push_back(diamond(1.5, 3.0, 0.5));
        set.push_back(diamond(2.5, 3.0, 0.5));
        cases.push_back({"a crossing between", std::move(set), false});
    }
    {
        // Above the rows, a holed square in the frame; a second hole of the
        // frame inside it around the square's own hole, where a diamond
        // touches the square's hole at a corner of both: the square
        // overlaps the frame and the diamond does not.
        std::vector<model::Polygon> set = frame_with_rows(box(0.5, 0.0, 11.5, 24.0), box(1.5, 1.0, 10.5, 17.0));
        set.front().holes.push_back(box(3.0, 19.0, 7.0, 23.0));
        set.push_back({box(2.0, 18.0, 8.0, 23.5), {{{4.0, 20.0}, {6.0, 20.0}, {6.0, 22.0}, {4.0, 22.0}, {4.0, 21.0}, {4.0, 20.0}}}});
        set.push_back(diamond(4.5, 21.0, 0.5));
        cases.push_back({"a touch on another polygon's hole", std::move(set), false});
    }
    for (const Case& c : cases) {
        const ValidityReport want = all_pairs::is_valid_polygonal(c.polygons);
        const ValidityReport got = is_valid_polygonal(c.polygons);
        EXPECT_EQ(want.valid, c.valid) << c.name;
        EXPECT_EQ(got.reasons, want.reasons) << c.name;
        EXPECT_EQ(got.valid, want.valid) << c.name;
    }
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
