// Whatever the operands (NaN, infinities, the extremes of the double and f32
// ranges, subnormals, signed zeros), every operation either refuses or
// returns finite, ordered bounds, and every series ends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "trace/geometry_cert/derivative.hpp"
#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

std::vector<double> awkward_values() {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    const double f32_max = std::numeric_limits<float>::max();
    return {std::nan(""), inf, -inf, max, -max, 1.7e308, -1.7e308, f32_max, -f32_max, 3.5e38, 0x1p126, 0x1p-126,
            0x1p-149, 0x1p-150, -0x1p-149, 1e-320, -1e-320, std::numeric_limits<double>::denorm_min(), 0.0, -0.0,
            1.0, -1.0, 2.0, 0.5, 0.2, 0.67, 3.141592653589793, -3.2, 1023.999, 1024.0, -1074.0, 2147483648.0,
            1e300, -1e300};
}

// A refusal passes whatever its reason. For an accepted result the finiteness checks reject NaN
// and infinity at either end, and lo == hi is allowed, so a single point counts as ordered.
bool sound(const gc::CertResult<gc::Iv>& r) {
    return !r.ok() || (std::isfinite(r->lo) && std::isfinite(r->hi) && r->lo <= r->hi);
}

}  // namespace

// The sweeps run from two intervals to one interval, then to single points and pairs of ends. The
// first failed ASSERT ends the whole test, hence the operands in each message. A series that never
// ended would show as a hang, not as a failed assertion.
TEST(AnyOperand, EveryOperationRefusesOrReturnsFiniteOrderedBounds) {
    using gc::Iv;
    const std::vector<double> values = awkward_values();
    // Written as !(a > b) because a comparison with NaN is false: a <= b would drop the NaN pairs.
    // The 34 values give 629 intervals, 67 of them with a NaN end, and the first is [NaN, NaN].
    std::vector<Iv> intervals;
    for (double a : values)
        for (double b : values)
            if (!(a > b)) intervals.push_back({a, b});  // ordered pairs and every NaN pair

    const std::vector<std::pair<std::string, std::function<gc::CertResult<Iv>(Iv, Iv)>>> binary = {
        {"Iv::add", Iv::add},       {"Iv::sub", Iv::sub},         {"Iv::mul", Iv::mul},
        {"Iv::div", Iv::div},       {"wgsl_add", gc::wgsl_add},   {"wgsl_sub", gc::wgsl_sub},
        {"wgsl_mul", gc::wgsl_mul}, {"wgsl_div", gc::wgsl_div},   {"rigorous_atan2", gc::rigorous_atan2},
        {"correct_result", [](Iv a, Iv) { return gc::wgsl_correct_result(a.lo, a.hi); }},
        {"mix", [](Iv a, Iv b) { return gc::wgsl_mix(a, b, Iv{0.25, 0.5}); }},
        {"dot3", [](Iv a, Iv b) { return gc::wgsl_dot3({a, b, a}, {b, a, b}); }},
    };
    // Four partners for each interval keep this at 2516 calls an operation, where all pairs would
    // need 395641. The partners are [NaN, NaN], two from further along the list, and the interval
    // itself, for cases such as a - a and a / a.
    for (const auto& [name, op] : binary)
        for (const Iv& a : intervals)
            for (const Iv& b : {intervals[0], intervals[intervals.size() / 3], intervals[intervals.size() / 2], a}) {
                ASSERT_TRUE(sound(op(a, b))) << name << " [" << a.lo << ", " << a.hi << "] [" << b.lo << ", " << b.hi << "]";
            }

    const std::vector<std::pair<std::string, std::function<gc::CertResult<Iv>(Iv)>>> unary = {
        {"inverse_sqrt", gc::wgsl_inverse_sqrt},
        {"sqrt", gc::wgsl_sqrt},
        {"acos", gc::wgsl_acos},
        {"sin", [](Iv x) { return gc::wgsl_trig(gc::kTrigSine, x); }},
        {"cos", [](Iv x) { return gc::wgsl_trig(gc::kTrigCosine, x); }},
        {"srgb", gc::wgsl_srgb},
        {"atan_interval", gc::atan_interval},
        {"normalize.x", [](Iv x) -> gc::CertResult<Iv> {
             // The constant third component keeps the vector's length away from zero even when x
             // is [0, 0].
             auto n = gc::wgsl_normalize3({x, x, Iv{1.0, 1.0}});
             if (!n) return gc::refuse(n.error());
             return (*n)[0];
         }},
        {"Ad::sqrt", [](Iv x) -> gc::CertResult<Iv> {
             auto r = gc::Ad::sqrt(gc::Ad::variable(x, 0));
             if (!r) return gc::refuse(r.error());
             return r->d[0];
         }},
        {"Ad::div", [](Iv x) -> gc::CertResult<Iv> {
             // x is the second operand, so intervals that are zero or straddle it reach the
             // division. What is judged is the d entry for x, not the quotient.
             auto r = gc::Ad::div(gc::Ad::variable(Iv{1.0, 2.0}, 1), gc::Ad::variable(x, 0));
             if (!r) return gc::refuse(r.error());
             return r->d[0];
         }},
    };
    for (const auto& [name, op] : unary)
        for (const Iv& a : intervals) ASSERT_TRUE(sound(op(a))) << name << " [" << a.lo << ", " << a.hi << "]";

    const std::vector<std::pair<std::string, std::function<gc::CertResult<Iv>(double)>>> points = {
        {"atan_small", gc::atan_small_interval},   {"atan_series", gc::atan_series_interval},
        {"atan_point", gc::atan_point_interval},   {"ln_unit", gc::ln_unit_interval},
        {"log2_point", gc::log2_point_interval},   {"exp2_point", gc::exp2_point_interval},
        {"sin_point", [](double x) { return gc::trig_point_interval(gc::kTrigSine, x); }},
        {"cos_point", [](double x) { return gc::trig_point_interval(gc::kTrigCosine, x); }},
    };
    for (const auto& [name, op] : points)
        for (double x : values) ASSERT_TRUE(sound(op(x))) << name << " " << x;

    // Unlike the interval list, these pairs are not filtered, so project_f32 also meets lo > hi.
    for (double lo : values)
        for (double hi : values) {
            auto p = gc::project_f32(lo, hi);
            if (p.ok()) {
                ASSERT_TRUE(std::isfinite(p->centre) && std::isfinite(p->radius) && p->radius >= 0.0)
                    << lo << " " << hi << " -> " << p->centre << " " << p->radius;
            }
            // Two point intervals; when lo equals hi they coincide, and an accepted difference
            // must still be above zero, whereas the radius above may be zero.
            auto d = gc::outward_interval_difference({lo, lo}, {hi, hi});
            if (d.ok()) {
                ASSERT_TRUE(std::isfinite(*d) && *d > 0.0) << lo << " " << hi;
            }
            auto u = gc::model_ulp(lo);
            if (u.ok()) {
                ASSERT_TRUE(std::isfinite(*u) && *u > 0.0) << lo;
            }
        }
}
