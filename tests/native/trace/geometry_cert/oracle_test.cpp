// Every enclosure checked against GNU MPFR at 256 bits: a seeded table of
// operands per operation (subnormals, signed zeros, values near 2^126 and
// ±π among them); every returned interval must contain the exact result of
// every sampled operand, and every model interval both f32 neighbours of it.
#include <gtest/gtest.h>

#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace gc = qv::trace::geometry_cert;
using gc::Iv;

namespace {

// Operand sets per operation. The acceptance thresholds below are fractions of this number, so
// they scale with it.
constexpr int kCases = 10000;
// Far more than the 106 bits that the product of two doubles can need, so such a product is held
// without rounding.
constexpr mpfr_prec_t kBits = 256;

// A 256-bit MPFR number with its lifetime.
struct Big {
    mpfr_t v;
    // A fresh MPFR number is NaN. It has to be written, by an operation or by mpfr_set_zero,
    // before it is compared or accumulated into.
    Big() { mpfr_init2(v, kBits); }
    // Delegating allocates first. A 53-bit double fits into 256 bits, so the rounding mode has no
    // effect here.
    explicit Big(double x) : Big() { mpfr_set_d(v, x, MPFR_RNDN); }
    ~Big() { mpfr_clear(v); }
    // mpfr_t refers to heap storage, so a memberwise copy would have two destructors clear the
    // same memory.
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
};

// Compares the 256-bit value with the double bounds directly, without rounding it to double first;
// a value equal to a bound counts as inside.
bool contains(const Iv& r, const Big& exact) {
    return mpfr_cmp_d(exact.v, r.lo) >= 0 && mpfr_cmp_d(exact.v, r.hi) <= 0;
}

// The f32 values just below and just above an exact real (equal when it is
// an f32), through its directed double roundings; false past the f32 range.
bool f32_neighbours(const Big& exact, double& below, double& above) {
    // The two directed roundings bracket the exact value. As f32 values are also doubles, no f32
    // lies strictly between the exact value and either rounding, so searching from dn and up finds
    // the true neighbours.
    const double dn = mpfr_get_d(exact.v, MPFR_RNDD);
    const double up = mpfr_get_d(exact.v, MPFR_RNDU);
    // Written as negated comparisons so that a NaN also counts as out of range.
    if (!(std::fabs(dn) <= std::numeric_limits<float>::max()) || !(std::fabs(up) <= std::numeric_limits<float>::max()))
        return false;
    // The cast rounds to nearest and may land on the wrong side. For 0.1 it gives 0.1f, which is
    // above, so one step down is needed; for the upper neighbour 0.1f already serves.
    float f = static_cast<float>(dn);
    if (static_cast<double>(f) > dn) f = std::nextafter(f, -INFINITY);
    float g = static_cast<float>(up);
    if (static_cast<double>(g) < up) g = std::nextafter(g, INFINITY);
    below = f;
    above = g;
    return std::isfinite(f) && std::isfinite(g);
}

// Operands: f32 values over the whole exponent range (subnormals included),
// signed zeros, values near 2^126 and ±π, small integers.
class Operands {
public:
    // A given seed repeats the same operands with the same build. Adding or removing a draw shifts
    // the operands that follow it.
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    double any() {
        // Five special groups get one eighth of the draws apiece; the remaining three eighths go
        // to ordinary f32 values.
        switch (pick(8)) {
            case 0: return pick(2) ? 0.0 : -0.0;
            // Exponents 100 … 139 give magnitudes up to 2^140, which covers both sides of 2^126
            // and goes past the f32 range. These are doubles, not rounded to f32.
            case 1: return sign() * std::ldexp(1.0 + unit(), static_cast<int>(pick(40)) + 100) ;  // near 2^126
            case 2: return sign() * (3.141592653589793 + (unit() - 0.5) * 1e-6);
            case 3: return static_cast<double>(static_cast<int>(pick(17)) - 8);
            // The integer stays below 2^23, so the magnitude stays below 2^-126. It can also be
            // zero.
            case 4: return sign() * std::ldexp(static_cast<double>(pick(1u << 23)), -149);  // subnormal f32
            default: return f32_of(sign() * std::ldexp(1.0 + unit(), static_cast<int>(pick(200)) - 100));
        }
    }
    double in(double lo, double hi) { return lo + (hi - lo) * unit(); }
    Iv interval_around(double x) {
        // About a third of the operands are points, where a model has no operand width to hide a
        // missing rounding step.
        if (pick(3) == 0) return Iv::point(x);
        // The half width is a random part of |x|, scaled down by up to 2^29. The optional 1e-30
        // matters for zeros and tiny values: x = 0 can become [-1e-30, 1e-30], while for large x
        // it vanishes in rounding.
        const double w = std::fabs(x) * std::ldexp(unit(), -static_cast<int>(pick(30))) + (pick(2) ? 0.0 : 1e-30);
        return Iv{x - w, x + w};
    }
    // Clamping to ±3e38 keeps the conversion inside the f32 range, whose limit is about 3.4e38.
    static double f32_of(double x) { return static_cast<float>(std::fmax(std::fmin(x, 3e38), -3e38)); }
    std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
    double sign() { return pick(2) ? 1.0 : -1.0; }

private:
    std::mt19937_64 rng_;
};

using MpfrBinary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Samples of an interval: both bounds and an interior point.
std::array<double, 3> samples(const Iv& x, Operands& ops) { return {x.lo, x.hi, ops.in(x.lo, x.hi)}; }

// Counts the outcomes so that a model which refuses nearly everything cannot pass by leaving
// nothing to check.
struct Tally {
    int accepted = 0;
    int refused = 0;
};

// Checks a two-operand model over kCases operand intervals: every sampled
// exact result is inside, and for point operands both f32 neighbours are.
void check_binary(const char* what, std::uint64_t seed, const std::function<gc::CertResult<Iv>(Iv, Iv)>& model,
                  MpfrBinary exact, bool f32_result, Tally& tally) {
    Operands ops(seed);
    for (int i = 0; i < kCases; ++i) {
        const Iv a = ops.interval_around(ops.any());
        const Iv b = ops.interval_around(ops.any());
        auto r = model(a, b);
        // A refusal is a permitted answer, so it is counted and skipped; the caller judges the
        // accepted share.
        if (!r) {
            ++tally.refused;
            continue;
        }
        ++tally.accepted;
        // Three samples per operand give nine pairs. The interior points are drawn for accepted
        // cases alone, so a model that starts to accept or refuse more also changes the operands
        // that follow.
        for (double x : samples(a, ops))
            for (double y : samples(b, ops)) {
                Big bx(x), by(y), e;
                exact(e.v, bx.v, by.v, MPFR_RNDN);
                ASSERT_TRUE(contains(*r, e)) << what << " " << x << ", " << y << " -> [" << r->lo << ", " << r->hi << "]";
                double lo, hi;
                // The stricter check applies to each sampled pair, from wide operands too. It is
                // skipped for plain double intervals and where the exact result leaves the f32
                // range.
                if (f32_result && f32_neighbours(e, lo, hi)) {
                    // A flushed subnormal result may be zero or ±2^-126 instead.
                    if (std::fabs(lo) < 0x1p-126) lo = std::fmin(lo, 0.0);
                    // An exact 1e-40 has its lower neighbour replaced by 0, and -1e-40 its upper
                    // one, so the model must admit a result flushed to zero as well as the kept
                    // subnormal.
                    if (std::fabs(hi) < 0x1p-126) hi = std::fmax(hi, 0.0);
                    ASSERT_LE(r->lo, lo) << what << " " << x << ", " << y;
                    ASSERT_GE(r->hi, hi) << what << " " << x << ", " << y;
                }
            }
    }
}

}  // namespace

TEST(Oracle, IntervalOperationsContainEveryExactResult) {
    struct Op {
        const char* what;
        gc::CertResult<Iv> (*op)(Iv, Iv);
        MpfrBinary exact;
    };
    const Op table[] = {{"add", Iv::add, mpfr_add}, {"sub", Iv::sub, mpfr_sub},
                        {"mul", Iv::mul, mpfr_mul}, {"div", Iv::div, mpfr_div}};
    // Each operation gets its own seed, so a new row at the end leaves the operands of the earlier
    // ones unchanged.
    std::uint64_t seed = 1;
    for (const Op& op : table) {
        Tally tally;
        // These are double interval operations with no f32 result, hence false: containing the
        // exact value is enough.
        check_binary(op.what, seed++, op.op, op.exact, false, tally);
        EXPECT_GT(tally.accepted, kCases / 2) << op.what;
    }
}

TEST(Oracle, ArithmeticModelsContainBothF32Neighbours) {
    struct Op {
        const char* what;
        gc::CertResult<Iv> (*op)(Iv, Iv);
        MpfrBinary exact;
    };
    const Op table[] = {{"wgsl_add", gc::wgsl_add, mpfr_add}, {"wgsl_sub", gc::wgsl_sub, mpfr_sub},
                        {"wgsl_mul", gc::wgsl_mul, mpfr_mul}, {"wgsl_div", gc::wgsl_div, mpfr_div}};
    // Seeds 11 to 14 keep these operands separate from the 1 to 4 of the plain interval
    // operations.
    std::uint64_t seed = 11;
    for (const Op& op : table) {
        Tally tally;
        check_binary(op.what, seed++, op.op, op.exact, true, tally);
        // The bar is a quarter, not a half, because operands up to 2^140 and their products often
        // exceed the f32 range, where a model has to refuse.
        EXPECT_GT(tally.accepted, kCases / 4) << op.what;
    }
}

TEST(Oracle, RootModelsContainTheF32NeighboursOfTheRoots) {
    Operands ops(21);
    int accepted = 0;
    for (int i = 0; i < kCases; ++i) {
        // The absolute value makes the centre a valid root operand, and every seventh case is
        // raised by 2^-140 so that a zero centre becomes a positive subnormal. The interval around
        // it can still reach zero or below.
        const Iv x = ops.interval_around(std::fabs(ops.any()) + (i % 7 == 0 ? 0x1p-140 : 0.0));
        auto inv = gc::wgsl_inverse_sqrt(x);
        auto root = gc::wgsl_sqrt(x);
        // Both models must accept, since the samples below are checked against both.
        if (!inv || !root) continue;
        ++accepted;
        for (double v : samples(x, ops)) {
            Big bx(v), e, s;
            mpfr_rec_sqrt(e.v, bx.v, MPFR_RNDN);
            mpfr_sqrt(s.v, bx.v, MPFR_RNDN);
            double lo, hi;
            // lo and hi are filled here for the reciprocal root and filled again below for the
            // root, so the checks must stay next to their own call.
            ASSERT_TRUE(f32_neighbours(e, lo, hi));
            ASSERT_LE(inv->lo, lo) << v;
            ASSERT_GE(inv->hi, hi) << v;
            ASSERT_TRUE(f32_neighbours(s, lo, hi));
            ASSERT_LE(root->lo, lo) << v;
            ASSERT_GE(root->hi, hi) << v;
        }
    }
    EXPECT_GT(accepted, kCases / 2);
}

TEST(Oracle, VectorModelsContainTheExactValues) {
    Operands ops(31);
    int accepted = 0;
    for (int i = 0; i < kCases; ++i) {
        gc::Iv3 a, b;
        for (int k = 0; k < 3; ++k) {
            // Centres are f32 values in [-4, 4], which keeps squares and sums far from overflow;
            // the widened bounds need not be f32.
            a[k] = ops.interval_around(Operands::f32_of(ops.in(-4.0, 4.0)));
            b[k] = ops.interval_around(Operands::f32_of(ops.in(-4.0, 4.0)));
        }
        const Iv t = ops.interval_around(Operands::f32_of(ops.unit()));
        auto dot = gc::wgsl_dot3(a, b);
        auto mix = gc::wgsl_mix(a[0], b[0], t);
        auto cross = gc::wgsl_cross3(a, b);
        auto unit = gc::wgsl_normalize3(a);
        // A case counts only if the four models all accept, so the final threshold covers them
        // jointly.
        if (!dot || !mix || !cross || !unit) continue;
        ++accepted;
        Big d, m, p, q, norm;
        Big av[3], bv[3];
        // d and norm accumulate sums in the loop below, and starting from MPFR's initial NaN would
        // keep them NaN.
        mpfr_set_zero(d.v, 1);
        mpfr_set_zero(norm.v, 1);
        for (int k = 0; k < 3; ++k) {
            // One sampled vector pair serves dot, cross and normalize, so the exact values belong
            // to the same point inside the operands.
            mpfr_set_d(av[k].v, ops.in(a[k].lo, a[k].hi), MPFR_RNDN);
            mpfr_set_d(bv[k].v, ops.in(b[k].lo, b[k].hi), MPFR_RNDN);
            mpfr_mul(p.v, av[k].v, bv[k].v, MPFR_RNDN);
            mpfr_add(d.v, d.v, p.v, MPFR_RNDN);
            mpfr_mul(p.v, av[k].v, av[k].v, MPFR_RNDN);
            mpfr_add(norm.v, norm.v, p.v, MPFR_RNDN);
        }
        ASSERT_TRUE(contains(*dot, d)) << i;
        // norm changes meaning here, from the sum of squares to the length that the division below
        // needs.
        mpfr_sqrt(norm.v, norm.v, MPFR_RNDN);
        for (int k = 0; k < 3; ++k) {
            // Cyclic indices: for k = 0 they are 1 and 2, which gives a1·b2 - a2·b1, the first
            // cross component.
            const int u = (k + 1) % 3, w = (k + 2) % 3;
            mpfr_mul(p.v, av[u].v, bv[w].v, MPFR_RNDN);
            mpfr_mul(q.v, av[w].v, bv[u].v, MPFR_RNDN);
            mpfr_sub(p.v, p.v, q.v, MPFR_RNDN);
            ASSERT_TRUE(contains((*cross)[k], p)) << "cross " << k << " case " << i;
            mpfr_div(p.v, av[k].v, norm.v, MPFR_RNDN);
            ASSERT_TRUE(contains((*unit)[k], p)) << "normalize " << k << " case " << i;
        }
        // The mix is checked at one corner of the operands: lowest first value, highest second
        // value and highest t, as (1 - t)·x + t·y.
        Big x(a[0].lo), y(b[0].hi), tt(t.hi), one(1.0);
        mpfr_sub(q.v, one.v, tt.v, MPFR_RNDN);
        mpfr_mul(q.v, q.v, x.v, MPFR_RNDN);
        mpfr_mul(p.v, y.v, tt.v, MPFR_RNDN);
        mpfr_add(m.v, q.v, p.v, MPFR_RNDN);
        ASSERT_TRUE(contains(*mix, m)) << i;
    }
    EXPECT_GT(accepted, kCases / 2);
}

TEST(Oracle, ElementaryIntervalsContainMpfrValues) {
    Big pi;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    auto p = gc::pi_interval();
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(contains(*p, pi));
    EXPECT_LT(p->hi - p->lo, 1e-13);

    // std::function lets plain functions share the table with the lambdas that fix the sine or
    // cosine kind. lo and hi are the sampling range, chosen inside the function's domain.
    struct Fn {
        const char* what;
        std::function<gc::CertResult<Iv>(double)> enclosure;
        int (*exact)(mpfr_t, const mpfr_t, mpfr_rnd_t);
        double lo, hi;
    };
    const Fn table[] = {
        {"atan", gc::atan_point_interval, mpfr_atan, -1.0, 1.0},
        {"ln", gc::ln_unit_interval, mpfr_log, 1.0, 2.0},
        {"log2", gc::log2_point_interval, mpfr_log2, 1e-30, 1e30},
        {"exp2", gc::exp2_point_interval, mpfr_exp2, -1000.0, 1000.0},
        {"sin", [](double x) { return gc::trig_point_interval(gc::kTrigSine, x); }, mpfr_sin, -3.14159, 3.14159},
        {"cos", [](double x) { return gc::trig_point_interval(gc::kTrigCosine, x); }, mpfr_cos, -3.14159, 3.14159},
    };
    // One generator runs through the whole table, so inserting a row changes the operands of the
    // rows after it.
    Operands ops(41);
    for (const Fn& fn : table) {
        int accepted = 0;
        for (int i = 0; i < kCases; ++i) {
            double x = ops.in(fn.lo, fn.hi);
            if (i % 5 == 0) x = Operands::f32_of(x);
            // A uniform draw from 1e-30 … 1e30 is above 1e29 nine times out of ten. Taking exp of
            // a uniform exponent spreads half of the log2 arguments over about 1e-26 … 1e26.
            if (fn.exact == mpfr_log2 && i % 2 == 0) x = std::exp(ops.in(-60.0, 60.0));
            auto r = fn.enclosure(x);
            if (!r) continue;
            ++accepted;
            Big bx(x), e;
            fn.exact(e.v, bx.v, MPFR_RNDN);
            ASSERT_TRUE(contains(*r, e)) << fn.what << "(" << x << ") -> [" << r->lo << ", " << r->hi << "]";
            // The width limit is absolute up to magnitude 1 and relative beyond, since exp2
            // reaches values near 2^1000.
            ASSERT_LT(r->hi - r->lo, 1e-12 * std::fmax(1.0, std::fabs(mpfr_get_d(e.v, MPFR_RNDN)))) << fn.what << x;
        }
        // The sampling ranges lie within the domains, so a single refusal fails the test.
        EXPECT_EQ(accepted, kCases) << fn.what;
    }
}

TEST(Oracle, TranscendentalModelsContainTheF32NeighboursOfTheExactValues) {
    Operands ops(51);
    struct Tallies {
        int acos = 0, trig = 0, srgb = 0;
    } ok;
    for (int i = 0; i < kCases; ++i) {
        // Centres stop short of ±1, where acos is refused, but a wide interval can still reach
        // those ends. That is why half the cases suffice at the end.
        const Iv x = ops.interval_around(Operands::f32_of(ops.in(-0.999, 0.999)));
        if (auto r = gc::wgsl_acos(x)) {
            ++ok.acos;
            for (double v : samples(x, ops)) {
                Big bx(v), e;
                mpfr_acos(e.v, bx.v, MPFR_RNDN);
                double lo, hi;
                ASSERT_TRUE(f32_neighbours(e, lo, hi));
                ASSERT_LE(r->lo, lo) << "acos " << v;
                ASSERT_GE(r->hi, hi) << "acos " << v;
            }
        }
        const Iv angle = ops.interval_around(Operands::f32_of(ops.in(-3.14, 3.14)));
        for (std::uint8_t kind : {gc::kTrigSine, gc::kTrigCosine}) {
            auto r = gc::wgsl_trig(kind, angle);
            if (!r) continue;
            ++ok.trig;
            for (double v : samples(angle, ops)) {
                Big bx(v), e;
                (kind == gc::kTrigSine ? mpfr_sin : mpfr_cos)(e.v, bx.v, MPFR_RNDN);
                // Sine and cosine are checked for the exact value alone; the f32 neighbours are
                // not asked for here.
                ASSERT_TRUE(contains(*r, e)) << "trig " << v;
            }
        }
        // Odd cases stay at or below about 0.0031 and even ones start near 0.0032, which leaves
        // out the threshold 0.0031308 between them. Both branches get half the points and no
        // refusal is expected.
        const double c = i % 2 ? Operands::f32_of(ops.unit() * 0.0031) : Operands::f32_of(0.0032 + ops.unit());
        if (auto r = gc::wgsl_srgb(Iv::point(c))) {
            ++ok.srgb;
            Big bc(c), e, k;
            // The threshold and the factors below are the shader's f32 constants written out as
            // doubles, so the exact value follows the same function as the model.
            if (c <= 0.0031308000907301903) {
                mpfr_set_d(k.v, 12.920000076293945, MPFR_RNDN);
                mpfr_mul(e.v, bc.v, k.v, MPFR_RNDN);
            } else {
                // The exponent 1/2.4 is divided at 256 bits from the f32 value of 2.4. The
                // temporary divisor lives until the end of this statement, long enough for the
                // call.
                mpfr_ui_div(k.v, 1, Big(2.4000000953674316).v, MPFR_RNDN);
                mpfr_pow(e.v, bc.v, k.v, MPFR_RNDN);
                mpfr_mul_d(e.v, e.v, 1.0549999475479126, MPFR_RNDN);
                mpfr_sub_d(e.v, e.v, 0.054999999701976776, MPFR_RNDN);
            }
            double lo, hi;
            ASSERT_TRUE(f32_neighbours(e, lo, hi));
            ASSERT_LE(r->lo, lo) << "srgb " << c;
            ASSERT_GE(r->hi, hi) << "srgb " << c;
        }
    }
    EXPECT_GT(ok.acos, kCases / 2);
    // Both kinds are counted together, up to 2 · kCases, so this also asks for more than half.
    EXPECT_GT(ok.trig, kCases);
    EXPECT_EQ(ok.srgb, kCases);
}
