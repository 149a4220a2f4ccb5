// Slices of terrains whose shadow boundaries are known in closed form,
// re-derived in 256-bit MPFR: every certified event must contain one exact
// boundary, every exact boundary the drawn pixel sees must be certified,
// and the gradient weight of a boundary must contain its exact value.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "shadow_fixtures.hpp"

namespace gc = qv::trace::geometry_cert;
using shadow_fixtures::Grid;
using shadow_fixtures::on_small_stack;
using shadow_fixtures::overhead_camera;
using shadow_fixtures::slice_of;

namespace {

// A 256-bit real with value semantics, enough for the closed forms below.
class Mp {
public:
    Mp(double x = 0.0) {
        mpfr_init2(v_, 256);
        mpfr_set_d(v_, x, MPFR_RNDN);
    }
    Mp(const Mp& o) {
        mpfr_init2(v_, 256);
        mpfr_set(v_, o.v_, MPFR_RNDN);
    }
    Mp& operator=(const Mp& o) {
        mpfr_set(v_, o.v_, MPFR_RNDN);
        return *this;
    }
    ~Mp() { mpfr_clear(v_); }
    friend Mp operator+(const Mp& a, const Mp& b) { return op(a, b, mpfr_add); }
    friend Mp operator-(const Mp& a, const Mp& b) { return op(a, b, mpfr_sub); }
    friend Mp operator*(const Mp& a, const Mp& b) { return op(a, b, mpfr_mul); }
    friend Mp operator/(const Mp& a, const Mp& b) { return op(a, b, mpfr_div); }
    friend Mp sqrt(const Mp& a) {
        Mp r;
        mpfr_sqrt(r.v_, a.v_, MPFR_RNDN);
        return r;
    }
    friend Mp abs(const Mp& a) {
        Mp r;
        mpfr_abs(r.v_, a.v_, MPFR_RNDN);
        return r;
    }
    bool in(gc::Iv iv) const { return mpfr_cmp_d(v_, iv.lo) >= 0 && mpfr_cmp_d(v_, iv.hi) <= 0; }
    double approx() const { return mpfr_get_d(v_, MPFR_RNDN); }

private:
    static Mp op(const Mp& a, const Mp& b, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)) {
        Mp r;
        f(r.v_, a.v_, b.v_, MPFR_RNDN);
        return r;
    }
    mpfr_t v_;
};

// The overhead one-pixel camera's offsets of a ground point at height 0.
struct PixelOracle {
    gc::Camera cam;
    Mp u(const Mp& x) const { return (x - cam.origin[0]) / (Mp(2.0) * cam.origin[1] * cam.half_w); }
    Mp v(const Mp& z) const { return (z - cam.origin[2]) / (Mp(2.0) * cam.origin[1] * cam.half_h); }
    bool sees(const Mp& x, const Mp& z) const {
        return abs(u(x)).approx() < 0.5 && abs(v(z)).approx() < 0.5;
    }
    Mp density(const Mp& x, const Mp& z) const {
        const Mp wx = Mp(2.0) * (Mp(1.0) - Mp(2.0) * abs(u(x)));
        const Mp wy = Mp(2.0) * (Mp(1.0) - Mp(2.0) * abs(v(z)));
        const Mp d = cam.origin[1];
        const Mp jac = Mp(1.0) / (Mp(4.0) * d * d * cam.half_w * cam.half_h);
        return wx * wy * jac;
    }
};

// Every event contains one boundary, the events are sorted and separated,
// and every boundary the pixel sees is among them.
void expect_events_match(const gc::TrackedVec<gc::CertifiedEvent>& events, const std::vector<Mp>& boundaries,
                         const std::vector<bool>& seen) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        int matches = 0;
        for (const Mp& b : boundaries) matches += b.in(events[i].s);
        EXPECT_EQ(matches, 1) << "event " << i << " at " << events[i].s.lo;
        if (i > 0) {
            EXPECT_LT(events[i - 1].s.hi, events[i].s.lo);
        }
    }
    for (std::size_t k = 0; k < boundaries.size(); ++k) {
        if (!seen[k]) continue;
        bool found = false;
        for (std::size_t i = 0; i < events.size(); ++i) found = found || boundaries[k].in(events[i].s);
        EXPECT_TRUE(found) << "boundary " << boundaries[k].approx() << " seen by the pixel but not certified";
    }
}

}  // namespace

TEST(ClosedFormShadows, FlatGroundAndAPlaneHaveNoEvents) {
    on_small_stack([] {
        Grid level(8, 4, shadow_fixtures::flat_ground);
        Grid plane(8, 4, [](auto c, auto r) { return 2.0 * c + 3.0 * r; });
        const gc::Camera cam = overhead_camera(3.3, 40.0, 1.7, 0.05);
        for (const gc::Dem* dem : {&level.dem, &plane.dem}) {
            for (std::uint8_t axis : {0, 1}) {
                auto events = gc::certify_scene_slice(
                    slice_of(*dem, axis == 0 ? 1.5 : 3.5, {-0.4, 0.9, 0.3}, cam, axis));
                ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
                EXPECT_EQ(events->size(), 0u);
            }
        }
    });
}

TEST(ClosedFormShadows, AStepAndARidgeOnAGridLineCastTheirCrestsBoundary) {
    on_small_stack([] {
        Grid step(8, 4, shadow_fixtures::step_ground);
        // The ridge: 2 on column 2 only, a lit front slope and a steep back.
        Grid ridge(8, 4, [](auto c, auto) { return c == 2 ? 2.0 : 0.0; });
        // High enough that every view ray over the slice descends more
        // steeply than the ridge's front slope of 2.
        const gc::Camera cam = overhead_camera(5.9, 40.0, 1.7, 0.0125);
        const PixelOracle pixel{cam};
        const double wx = -1.0, wy = 0.5, o = gc::kCertifiedNormalOffset, z = 1.5;
        // From (s, o, z) the ray reaches x = 2 at height 2 when
        // s = 2 - (2 - o)·wx/wy; it is shadowed below that.
        const Mp height = Mp(2.0) - o;
        const Mp s_star = Mp(2.0) - height * wx / wy;
        for (const gc::Dem* dem : {&step.dem, &ridge.dem}) {
            auto events = gc::certify_scene_slice(slice_of(*dem, z, {wx, wy, 0.0}, cam));
            ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
            expect_events_match(*events, {s_star}, {pixel.sees(s_star, z)});
            ASSERT_EQ(events->size(), 1u);
            const gc::CertifiedEvent e = (*events)[0];
            // sign -1 (shadowed before), density, slice pdf 0.5 / 3, and
            // ds/dw = (-(2 - o)/wy, (2 - o)·wx/wy², 0).
            const Mp scale = Mp(-1.0) * pixel.density(s_star, z) / (Mp(0.5) / 3.0);
            const Mp rate_x = Mp(0.0) - height / wy;
            const Mp rate_y = height * wx / (Mp(wy) * wy);
            EXPECT_TRUE((scale * rate_x).in(e.grad_weight[0])) << (scale * rate_x).approx();
            EXPECT_TRUE((scale * rate_y).in(e.grad_weight[1])) << (scale * rate_y).approx();
            EXPECT_TRUE(Mp(0.0).in(e.grad_weight[2]));
            EXPECT_TRUE(pixel.density(s_star, z).in(e.density_record.density));
        }
    });
}

TEST(ClosedFormShadows, TheGridBorderEndsTheShadowOfASlantingSun) {
    on_small_stack([] {
        Grid step(8, 4, shadow_fixtures::step_ground);
        const gc::Camera cam = shadow_fixtures::step_camera();
        const double x = 5.5, o = gc::kCertifiedNormalOffset;
        // Sun (-1, 0.5, 0.25): from (x, o, z) the ray meets the ramp
        // h = 6 - 2x' on the border z = 3 where o + 0.5T = 6 - 2(x - T),
        // so T = (2x - 6 + o) / 1.5; below z = 3 - 0.25T it is shadowed.
        const Mp t = (Mp(2.0) * x - 6.0 + o) / 1.5;
        const Mp z_star = Mp(3.0) - Mp(0.25) * t;
        auto events = gc::certify_scene_slice(slice_of(step.dem, x, {-1.0, 0.5, 0.25}, cam, 1));
        ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
        expect_events_match(*events, {z_star}, {PixelOracle{cam}.sees(x, z_star)});
        EXPECT_EQ(events->size(), 1u);
    });
}

namespace {

// A saddle cell (1, 1) rising to `peak` at its corners (2, 1) and (1, 2):
// along the path of a ray heading along (-1, -1), offset by d from the
// cell's diagonal, its height is 8w(1 - w) + 8d² (w along the diagonal).
double saddle_height(std::uint64_t c, std::uint64_t r) { return (c == 2 && r == 1) || (c == 1 && r == 2) ? 4.0 : 0.0; }

// The receivers on the flat cell (2, 2) whose ray (sun (-1, b, -1)) just
// grazes the saddle. With d = (x - z)/2 and p = (x + z - 2)/2 the lowest
// gap along the ray is G = o + b(p - w*) - 8w*(1 - w*) - 8d², w* = 1/2 + b/16,
// reached inside the saddle cell. On a slice z = line (axis 0) or x = line
// (axis 1) G = 0 is a quadratic in d; `kept` tells whether the boundary
// crosses that slice at least as steeply as 45 degrees (dG/dx = b/2 - 8d,
// dG/dz = b/2 + 8d), the tie going to slices along x.
struct Tangency {
    Mp s;
    bool kept;
};

std::vector<Tangency> saddle_tangencies(double b, double line, std::uint8_t axis) {
    const Mp o = gc::kCertifiedNormalOffset;
    const Mp w = Mp(0.5) + Mp(b) / 16.0;
    const Mp q = o + Mp(b) * (Mp(line) - 1.0 - w) - Mp(8.0) * w * (Mp(1.0) - w);
    const Mp root = sqrt(Mp(b) * b + Mp(32.0) * q);
    std::vector<Tangency> out;
    for (double sign : {-1.0, 1.0}) {
        // axis 0: s = line + 2d with 8d² - b·d - q = 0; axis 1: s = line - 2d
        // with 8d² + b·d - q = 0.
        const Mp d = axis == 0 ? (Mp(b) + Mp(sign) * root) / 16.0 : (Mp(0.0) - b + Mp(sign) * root) / 16.0;
        const Mp s = axis == 0 ? Mp(line) + Mp(2.0) * d : Mp(line) - Mp(2.0) * d;
        const double dx = (Mp(b) / 2.0 - Mp(8.0) * d).approx(), dz = (Mp(b) / 2.0 + Mp(8.0) * d).approx();
        const bool kept = axis == 0 ? std::fabs(dx) >= std::fabs(dz) : std::fabs(dz) > std::fabs(dx);
        if (s.approx() > 2.0 && s.approx() < 3.0) out.push_back({s, kept});
    }
    return out;
}

}  // namespace

TEST(ClosedFormShadows, ARidgeWhoseCrestLiesInsideACellGivesTangenciesOfBothFamilies) {
    on_small_stack([] {
        Grid saddle(4, 4, saddle_height);
        const double b = 2.0;
        const gc::Camera cam = overhead_camera(2.75, 40.0, 2.3, 0.0125);
        const PixelOracle pixel{cam};
        struct Case {
            double line;
            std::uint8_t axis;
            std::size_t expected;
        } cases[] = {
            {2.5, 0, 0},  // two boundaries, both running along the slice: the other family's
            {2.6, 0, 1},  // one boundary crossing steeply
            {2.7, 1, 1},  // the same saddle seen from a slice along z
        };
        for (const auto& c : cases) {
            const auto exact = saddle_tangencies(b, c.line, c.axis);
            ASSERT_FALSE(exact.empty());
            std::vector<Mp> at;
            std::vector<bool> seen;
            for (const auto& t : exact) {
                at.push_back(t.s);
                const Mp x = c.axis == 0 ? t.s : Mp(c.line), z = c.axis == 0 ? Mp(c.line) : t.s;
                seen.push_back(t.kept && pixel.sees(x, z));
            }
            auto events = gc::certify_scene_slice(slice_of(saddle.dem, c.line, {-1.0, b, -1.0}, cam, c.axis));
            ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
            expect_events_match(*events, at, seen);
            ASSERT_EQ(events->size(), c.expected) << c.line;
            for (std::size_t i = 0; i < events->size(); ++i)
                EXPECT_EQ((*events)[i].site, std::uint8_t(gc::Site::CellTangency));
        }
    });
}

TEST(ClosedFormShadows, TangenciesHiddenBehindAHigherRidgeAreNoEvents) {
    on_small_stack([] {
        // The same saddle with a tower of 50 at the grid corner (0, 0): every
        // ray that grazes the saddle then runs into the tower's cell.
        Grid hidden(4, 4, [](auto col, auto row) { return col == 0 && row == 0 ? 50.0 : saddle_height(col, row); });
        const double b = 2.0, c = 2.6;
        const gc::Camera cam = overhead_camera(2.75, 100.0, 2.3, 0.005);
        const auto exact = saddle_tangencies(b, c, 0);
        ASSERT_EQ(exact.size(), 1u);
        // The tangencies are still candidates of the receiver cell...
        auto ctx = shadow_fixtures::context_of(hidden.dem, 2, 2, c, {-1.0, b, -1.0}, cam);
        auto candidates = gc::enumerate_candidates(ctx);
        ASSERT_TRUE(candidates.ok()) << gc::uncertifiable_name(candidates.error());
        int tangencies = 0;
        for (std::size_t i = 0; i < candidates->size(); ++i) {
            const gc::Raw r = (*candidates)[i];
            if (r.kind.tag != gc::EventTag::Tangency) continue;
            ++tangencies;
            EXPECT_TRUE(exact[0].s.in(r.s));
        }
        EXPECT_EQ(tangencies, 1);
        // ...but shadowed on both sides, so none is an event.
        auto events = gc::certify_scene_slice(slice_of(hidden.dem, c, {-1.0, b, -1.0}, cam));
        ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
        EXPECT_EQ(events->size(), 0u);
    });
}
