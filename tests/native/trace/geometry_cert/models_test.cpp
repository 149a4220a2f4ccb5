// The WGSL f32 rounding models and the certified elementary enclosures: the
// fixed cases, the refusals, and the cases where rounding a point result to a
// double first would lose the other f32 neighbour of the exact result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace gc = qv::trace::geometry_cert;
using gc::Iv;
using gc::Uncertifiable;

namespace {

// Values to 20 digits or more (beyond a double's precision) of the functions
// at the double arguments the tests pass.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Pins the reason as well as the refusal, whatever the payload type. The ASSERT comes first
// because error() belongs to a refused result, and it ends this helper, not the calling test.
template <class T>
void expect_model_refused(const gc::CertResult<T>& r) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Uncertifiable::UnresolvedRoot);
}

// Compares in long double: widening a double bound is exact, so the comparison itself adds no
// rounding and the reference keeps digits a double would drop. A refused r stops here before it is
// dereferenced.
void expect_contains(const gc::CertResult<Iv>& r, long double exact, const char* what = "") {
    ASSERT_TRUE(r.ok()) << what;
    EXPECT_LE(static_cast<long double>(r->lo), exact) << what;
    EXPECT_GE(static_cast<long double>(r->hi), exact) << what;
}

// The float argument selects the f32 overload of nextafter, so a step is one f32 gap. With a
// double argument it would be a far smaller double gap.
float f32_below(float x) { return std::nextafter(x, -INFINITY); }
float f32_above(float x) { return std::nextafter(x, INFINITY); }

}  // namespace

TEST(CorrectResult, ExactPointsStayAndOthersGainTheNeighbours) {
    // 1.0 is an f32 already, so a point stays a point with no step to either side.
    auto one = gc::wgsl_correct_result(1.0, 1.0);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->lo, 1.0);
    EXPECT_EQ(one->hi, 1.0);
    // The double 0.1 is no f32; the nearest is 0.1f, about 1.5e-9 above it. The expected bounds
    // lie one f32 step to each side of 0.1f, so 0.1f itself is the middle value of the enclosure.
    auto tenth = gc::wgsl_correct_result(0.1, 0.1);
    ASSERT_TRUE(tenth.ok());
    EXPECT_EQ(tenth->lo, static_cast<double>(f32_below(0.1f)));
    EXPECT_EQ(tenth->hi, static_cast<double>(f32_above(0.1f)));
    // The two bounds are widened independently and away from each other: the lower one steps down
    // from -0.3f, the upper one up from -0.1f.
    auto negative = gc::wgsl_correct_result(-0.3, -0.1);
    ASSERT_TRUE(negative.ok());
    EXPECT_EQ(negative->lo, static_cast<double>(f32_below(-0.3f)));
    EXPECT_EQ(negative->hi, static_cast<double>(f32_above(-0.1f)));
    // Zero is exact and must not widen to the smallest normal. EXPECT_EQ treats -0.0 and 0.0 as
    // equal, so the sign of a zero bound is left open.
    auto zero = gc::wgsl_correct_result(-0.0, 0.0);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->lo, 0.0);
    EXPECT_EQ(zero->hi, 0.0);
}

TEST(CorrectResult, FlushesSubnormalsOutward) {
    struct Case {
        double lo, hi, want_lo, want_hi;
    };
    // 2^-126 is about 1.18e-38, so 1e-40 is subnormal in f32. A bound that ends up subnormal moves
    // outward, to zero or to ±2^-126, whichever lies on its outer side. For 1e-50 both steps are
    // subnormal, one of each sign, hence the symmetric result.
    const Case cases[] = {
        {1e-40, 1e-40, 0.0, 0x1p-126},      // a subnormal f32 result may be kept or flushed
        {-1e-40, -1e-40, -0x1p-126, 0.0},
        {1e-50, 1e-50, -0x1p-126, 0x1p-126},  // rounds to zero: the step below is a negative subnormal
        {0x1p-126, 0x1p-126, 0x1p-126, 0x1p-126},  // the smallest normal is exact
    };
    for (const Case& c : cases) {
        auto r = gc::wgsl_correct_result(c.lo, c.hi);
        ASSERT_TRUE(r.ok()) << c.lo;
        EXPECT_EQ(r->lo, c.want_lo) << c.lo;
        EXPECT_EQ(r->hi, c.want_hi) << c.lo;
    }
}

// 4e38 is finite as a double but past the largest f32, about 3.403e38. A NaN compares false with
// everything, so a plain test for lo > hi would let it through.
TEST(CorrectResult, RefusesReversedNonFiniteAndOverflowingBounds) {
    expect_model_refused(gc::wgsl_correct_result(1.0, 0.0));
    expect_model_refused(gc::wgsl_correct_result(4e38, 4e38));
    expect_model_refused(gc::wgsl_correct_result(0.0, INFINITY));
    expect_model_refused(gc::wgsl_correct_result(std::nan(""), 1.0));
    // The largest f32 is exact, but its upper neighbour is infinite.
    expect_model_refused(gc::wgsl_correct_result(1.0, std::numeric_limits<float>::max()));
}

TEST(ArithmeticModels, PointsOfExactProductsAreExact) {
    // 3 · 0.5 = 1.5 is exact in double and in f32, so the product may keep zero width.
    auto p = gc::wgsl_mul(Iv::point(3.0), Iv::point(0.5));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->lo, 1.5);
    EXPECT_EQ(p->hi, 1.5);
    // A zero factor gives exactly zero however wide the other factor is, with no flush margin
    // around it.
    auto z = gc::wgsl_mul(Iv{-5.0, 7.0}, Iv::point(0.0));
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z->lo, 0.0);
    EXPECT_EQ(z->hi, 0.0);
    // These bounds are wider than the exact sums 1.5 and 2.5, although both are f32 values: an
    // interval sum is rounded outward in double first, which takes it off the f32 and costs one
    // f32 step at either end.
    auto s = gc::wgsl_add(Iv{1.0, 2.0}, Iv{0.5, 0.5});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->lo, static_cast<double>(f32_below(1.5f)));
    EXPECT_EQ(s->hi, static_cast<double>(f32_above(2.5f)));
}

// An exact sum or product that no double holds can round to a double that is
// an f32; the other f32 neighbour of the exact result is still admissible.
TEST(ArithmeticModels, AnInexactPointResultKeepsBothF32Neighbours) {
    // The models run while the table is built; the loop further down just inspects the stored
    // results.
    struct Case {
        const char* what;
        gc::CertResult<Iv> r;
        double exact_above;  // the exact result lies just above this f32
    };
    // 2^100 + 2^-100 needs 201 significant bits, so the nearest double is 2^100 itself. The
    // product is 1 + 2^-51 + 2^-104, whose nearest f32 is 1.0. In both situations the upper f32
    // neighbour is easily lost.
    const Case cases[] = {
        {"add", gc::wgsl_add(Iv::point(0x1p100), Iv::point(0x1p-100)), 0x1p100},
        {"sub", gc::wgsl_sub(Iv::point(0x1p100), Iv::point(-0x1p-100)), 0x1p100},
        {"mul", gc::wgsl_mul(Iv::point(1.0 + 0x1p-52), Iv::point(1.0 + 0x1p-52)), 1.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.r.ok()) << c.what;
        EXPECT_LE(c.r->lo, c.exact_above) << c.what;
        // The required upper bound is the next f32, for example 2^100 + 2^77 above 2^100 and 1 +
        // 2^-23 above 1.
        EXPECT_GE(c.r->hi, static_cast<double>(f32_above(static_cast<float>(c.exact_above)))) << c.what;
    }
}

TEST(ArithmeticModels, DivisionWidensByTwoAndAHalfUlpsInItsDivisorRange) {
    auto q = gc::wgsl_div(Iv::point(1.0), Iv::point(3.0));
    ASSERT_TRUE(q.ok());
    // 1/3 lies in [2^-2, 2^-1), where neighbouring f32 values are 2^-25 apart, so 2.5 · 2^-25 is
    // two and a half ulps. The width limit 8 · 2^-24 equals 16 such ulps and keeps the model from
    // passing by being loose.
    const double third = 1.0 / 3.0;
    EXPECT_LT(q->lo, third - 2.5 * 0x1p-25);
    EXPECT_GT(q->hi, third + 2.5 * 0x1p-25);
    EXPECT_LT(q->hi - q->lo, 8 * 0x1p-24);
    // The divisor must keep its magnitude within 2^-126 … 2^126 over the whole interval. 1e-39 is
    // below that range, 1e38 is above 2^126 (about 8.5e37), and the remaining divisors touch or
    // cross zero.
    for (Iv divisor : {Iv{1e-39, 1.0}, Iv{-1.0, 1.0}, Iv{1.0, 1e38}, Iv{-1e38, -1.0}, Iv{0.0, 1.0}})
        expect_model_refused(gc::wgsl_div(Iv::point(1.0), divisor));
    // A zero numerator is exact, so the ulp allowance adds nothing around it.
    auto zero = gc::wgsl_div(Iv::point(0.0), Iv{2.0, 3.0});
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->lo, 0.0);
    EXPECT_EQ(zero->hi, 0.0);
}

TEST(RootModels, InverseSqrtAndSqrt) {
    // An interval that touches zero is refused because the reciprocal root has no finite bound
    // there; one that reaches below zero has no real root.
    expect_model_refused(gc::wgsl_inverse_sqrt(Iv{0.0, 1.0}));
    expect_model_refused(gc::wgsl_inverse_sqrt(Iv{-1.0, 1.0}));
    auto r = gc::wgsl_inverse_sqrt(Iv::point(4.0));
    ASSERT_TRUE(r.ok());
    // More than two f32 ulps beyond 0.5 on each side (the gaps are 2^-25 below, 2^-24 above).
    EXPECT_LT(r->lo, 0.5 - 2 * 0x1p-25);
    EXPECT_GT(r->hi, 0.5 + 2 * 0x1p-24);
    EXPECT_LT(r->hi - r->lo, 1e-5);
    // The first call is a point with an irrational root. The second takes a wide operand whose
    // roots run from 0.5 to 3 and checks the upper end.
    expect_contains(gc::wgsl_sqrt(Iv{2.0, 2.0}), 1.41421356237309504880L);
    expect_contains(gc::wgsl_sqrt(Iv{0.25, 9.0}), 3.0L);
}

TEST(VectorModels, DotCrossNormalize) {
    const gc::Iv3 a = {Iv::point(1.0), Iv::point(2.0), Iv::point(3.0)};
    const gc::Iv3 b = {Iv::point(0.1f), Iv::point(-0.2f), Iv::point(0.3f)};
    // The reference multiplies the f32 values 0.1f, -0.2f and 0.3f, not the decimals, because
    // those are the values b holds after widening to double. The sum is near 0.1 - 0.4 + 0.9 =
    // 0.6.
    const long double dot = 1.0L * 0.1f - 2.0L * 0.2f + 3.0L * 0.3f;
    expect_contains(gc::wgsl_dot3(a, b), dot, "dot");
    // The x axis crossed with the y axis gives the z axis. The products and differences involve
    // just 0 and 1, so the checked components must come out with zero width.
    auto cross = gc::wgsl_cross3({Iv::point(1.0), Iv::point(0.0), Iv::point(0.0)},
                                 {Iv::point(0.0), Iv::point(1.0), Iv::point(0.0)});
    ASSERT_TRUE(cross.ok());
    EXPECT_EQ((*cross)[0].lo, 0.0);
    EXPECT_EQ((*cross)[0].hi, 0.0);
    EXPECT_EQ((*cross)[2].lo, 1.0);
    EXPECT_EQ((*cross)[2].hi, 1.0);
    // The length is exactly 5, which gives 3/5 = 0.6 and 4/5 = 0.8. The width limit allows for the
    // accumulated rounding of squares, sum, root and scaling without letting it grow freely.
    auto n = gc::wgsl_normalize3({Iv::point(3.0), Iv::point(0.0), Iv::point(4.0)});
    ASSERT_TRUE(n.ok());
    EXPECT_LE((*n)[0].lo, 0.6);
    EXPECT_GE((*n)[0].hi, 0.6);
    EXPECT_LE((*n)[2].lo, 0.8);
    EXPECT_GE((*n)[2].hi, 0.8);
    EXPECT_LT((*n)[2].hi - (*n)[2].lo, 1e-5);
    // A zero vector has no direction. The refusal alone is checked here, not its reason.
    EXPECT_FALSE(gc::wgsl_normalize3({Iv::point(0.0), Iv::point(0.0), Iv::point(0.0)}).ok());
}

TEST(VectorModels, MixCoversBothWritingsAndTheExactValue) {
    // Both writings agree in exact arithmetic: 1 · 0.75 + 3 · 0.25 = 1.5 and 1 + (3 - 1) · 0.25 =
    // 1.5. They round differently in f32, so the enclosure has to cover both and still stay
    // narrow.
    auto m = gc::wgsl_mix(Iv::point(1.0), Iv::point(3.0), Iv::point(0.25));
    expect_contains(m, 1.5L);
    ASSERT_TRUE(m.ok());
    EXPECT_LT(m->hi - m->lo, 1e-6);
    // 1.25 is reached inside the operands, for example with first value 0.5 and t = 0.5: 0.25 + 1
    // = 1.25.
    expect_contains(gc::wgsl_mix(Iv{0.0, 1.0}, Iv{2.0, 2.0}, Iv{0.5, 0.75}), 1.25L);
    // 1 - t is not a double for the tiniest f32 t.
    expect_contains(gc::wgsl_mix(Iv::point(1.0), Iv::point(0.0), Iv::point(0x1p-149)), 1.0L - 0x1p-149L);
}

TEST(TranscendentalModels, AcosRefusesAtPlusMinusOneAndWidensAroundTheAngle) {
    expect_model_refused(gc::wgsl_acos(Iv::point(1.0)));
    expect_model_refused(gc::wgsl_acos(Iv::point(-1.0)));
    expect_model_refused(gc::wgsl_acos(Iv{2.0, 3.0}));  // clamped to 1
    // acos(0) is π/2, and the enclosure must reach at least 6.77e-5 past it on both sides. The
    // width ceiling is about 2.7e-4 + 2^-9, roughly 2.2e-3; 2^-23 is the f32 gap between 1 and 2,
    // where π/2 lies.
    auto right = gc::wgsl_acos(Iv::point(0.0));
    ASSERT_TRUE(right.ok());
    EXPECT_LE(static_cast<long double>(right->lo), kPi / 2 - 6.77e-5L);
    EXPECT_GE(static_cast<long double>(right->hi), kPi / 2 + 6.77e-5L);
    EXPECT_LT(right->hi - right->lo, 4 * 6.77e-5 + 4096 * 4 * 0x1p-23);
    expect_contains(gc::wgsl_acos(Iv::point(0.5)), kPi / 3);
    // A negative argument lands in the second quadrant, 2π/3, and the next operand straddles zero,
    // so both signs of the argument are covered.
    expect_contains(gc::wgsl_acos(Iv::point(-0.5)), 2 * kPi / 3);
    expect_contains(gc::wgsl_acos(Iv{-0.1, 0.1}), kPi / 2);
}

TEST(TranscendentalModels, TrigAllowsTheAbsoluteErrorOnMinusPiToPi) {
    // sin 0 is 0, which leaves the absolute allowance of 2^-11 as the whole enclosure. The 1e-15
    // tolerance therefore detects extra widening as well as a missing part.
    auto s = gc::wgsl_trig(gc::kTrigSine, Iv::point(0.0));
    ASSERT_TRUE(s.ok());
    EXPECT_LE(s->lo, -0x1p-11);
    EXPECT_GE(s->hi, 0x1p-11);
    EXPECT_NEAR(s->lo, -0x1p-11, 1e-15);
    EXPECT_NEAR(s->hi, 0x1p-11, 1e-15);
    expect_contains(gc::wgsl_trig(gc::kTrigCosine, Iv{1.0, 1.0}), 0.54030230586813971740L);
    expect_contains(gc::wgsl_trig(gc::kTrigSine, Iv{-3.0, -3.0}), -0.14112000805986722210L);
    // Refused in turn: reversed bounds, a kind that is neither sine nor cosine, and points beyond
    // π on either side.
    expect_model_refused(gc::wgsl_trig(gc::kTrigSine, Iv{1.0, 0.5}));
    expect_model_refused(gc::wgsl_trig(2, Iv::point(0.0)));
    expect_model_refused(gc::trig_point_interval(gc::kTrigSine, 3.2));
    expect_model_refused(gc::trig_point_interval(gc::kTrigCosine, -3.2));
}

TEST(TranscendentalModels, SineAndCosineTakeBothEndsOfTheHalfTurn) {
    // The double nearest pi and the doubles just below it, on either side of zero.
    const double below = std::nextafter(std::numbers::pi, 0.0);
    for (const double x : {std::numbers::pi, below, std::nextafter(below, 0.0), 3.1415926535897847}) {
        for (const double signed_x : {x, -x}) {
            // The reference is taken at the same double, widened without change, since an
            // enclosure of sin π would miss the sine of this argument.
            expect_contains(gc::trig_point_interval(gc::kTrigSine, signed_x), std::sin(static_cast<long double>(signed_x)),
                            "sine");
            expect_contains(gc::trig_point_interval(gc::kTrigCosine, signed_x),
                            std::cos(static_cast<long double>(signed_x)), "cosine");
        }
    }
    expect_model_refused(gc::trig_point_interval(gc::kTrigSine, -3.15));
}

TEST(TranscendentalModels, SrgbEncodesEachBranchAndRefusesTheThreshold) {
    // This operand has the branch threshold 0.0031308 inside it, so neither the linear nor the
    // power formula covers it alone.
    expect_model_refused(gc::wgsl_srgb(Iv{0.001, 0.01}));
    auto zero = gc::wgsl_srgb(Iv::point(0.0));
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->lo, 0.0);
    EXPECT_EQ(zero->hi, 0.0);
    // The factor is the f32 value of 12.92. With the decimal factor the reference would describe a
    // different function from the shader's.
    expect_contains(gc::wgsl_srgb(Iv::point(0.002)), 0.002L * 12.920000076293945L);
    // 1.055·0.5^(1/2.4) - 0.055 with the shader's f32 constants.
    const long double e = 1.0L / 2.4000000953674316L;
    const long double half = 1.0549999475479126L * std::pow(0.5L, e) - 0.054999999701976776L;
    auto h = gc::wgsl_srgb(Iv::point(0.5));
    expect_contains(h, half);
    EXPECT_LT(h->hi - h->lo, 1e-4);
    // The encode increases on this branch, so an operand that contains 0.5 must give a result that
    // contains its encoded value.
    expect_contains(gc::wgsl_srgb(Iv{0.2, 0.9}), half);
}

TEST(ElementaryIntervals, ContainTheFunctionValues) {
    struct Case {
        const char* what;
        gc::CertResult<Iv> r;
        long double exact;
    };
    const Case cases[] = {
        {"pi", gc::pi_interval(), kPi},
        {"atan(1)", gc::atan_point_interval(1.0), kPi / 4},
        {"atan(-0.5)", gc::atan_point_interval(-0.5), -0.46364760900080611621L},
        {"atan(0.1)", gc::atan_point_interval(0.1), 0.0996686524911620328746L},
        {"atan(0.2000000001)", gc::atan_point_interval(0.2000000001), 0.197395559946034596465L},
        {"atan2(1, -2)", gc::rigorous_atan2(Iv::point(1.0), Iv::point(-2.0)), 2.67794504458898712225L},
        {"atan2(-2, 1)", gc::rigorous_atan2(Iv::point(-2.0), Iv::point(1.0)), -1.10714871779409050302L},
        {"ln(1.5)", gc::ln_unit_interval(1.5), 0.40546510810816438198L},
        {"ln(2)", gc::ln_unit_interval(2.0), 0.69314718055994530942L},
        {"log2(8)", gc::log2_point_interval(8.0), 3.0L},
        {"log2(0.3)", gc::log2_point_interval(0.3), -1.73696559416620621981L},
        {"exp2(3)", gc::exp2_point_interval(3.0), 8.0L},
        {"exp2(-2.5)", gc::exp2_point_interval(-2.5), 0.17677669529663688110L},
        {"sin(2)", gc::trig_point_interval(gc::kTrigSine, 2.0), 0.90929742682568169540L},
        {"cos(-3)", gc::trig_point_interval(gc::kTrigCosine, -3.0), -0.98999249660044545727L},
    };
    for (const Case& c : cases) {
        expect_contains(c.r, c.exact, c.what);
        // expect_contains returns to this loop after a refusal, so the width check needs its own
        // guard. The limit is absolute up to magnitude 1 and relative above: exp2(3) = 8 may be
        // 8e-13 wide.
        if (c.r.ok()) {
            EXPECT_LT(c.r->hi - c.r->lo, 1e-13 * std::fmax(1.0, std::fabs(static_cast<double>(c.exact)))) << c.what;
        }
    }
    // ln 1 is exactly zero, and the bounds must be too, not merely close to it.
    auto ln1 = gc::ln_unit_interval(1.0);
    ASSERT_TRUE(ln1.ok());
    EXPECT_EQ(ln1->lo, 0.0);
    EXPECT_EQ(ln1->hi, 0.0);
}

TEST(ElementaryIntervals, RefuseOutsideTheirDomains) {
    expect_model_refused(gc::atan_point_interval(1.5));
    expect_model_refused(gc::atan_point_interval(std::nan("")));
    expect_model_refused(gc::atan_small_interval(0.3));
    expect_model_refused(gc::atan_series_interval(0.7));
    // atan2 is refused when the second argument is zero or the first one straddles zero. In the
    // overlap case the ratio of magnitudes runs from 1/3 to 4/3, so neither argument is the larger
    // one throughout.
    expect_model_refused(gc::rigorous_atan2(Iv::point(1.0), Iv::point(0.0)));
    expect_model_refused(gc::rigorous_atan2(Iv{-1.0, 1.0}, Iv::point(1.0)));
    expect_model_refused(gc::rigorous_atan2(Iv{1.0, 2.0}, Iv{1.5, 3.0}));  // magnitudes overlap
    // 2.5 and 0.5 fall on either side of the accepted range; the ends 1 and 2 themselves are used
    // successfully above.
    expect_model_refused(gc::ln_unit_interval(2.5));
    expect_model_refused(gc::ln_unit_interval(0.5));
    expect_model_refused(gc::log2_point_interval(0.0));
    expect_model_refused(gc::log2_point_interval(1e-310));  // subnormal
    // 2^1024.5 overflows a double and 2^-1023.5 is below the smallest normal, 2^-1022. 1e300 is
    // finite, so a check for infinity alone would not stop it.
    expect_model_refused(gc::exp2_point_interval(1024.5));
    expect_model_refused(gc::exp2_point_interval(-1023.5));
    expect_model_refused(gc::exp2_point_interval(INFINITY));
    expect_model_refused(gc::exp2_point_interval(1e300));
}
