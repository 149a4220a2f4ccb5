// Float ranges and values written out by hand for the rule tables, and a
// comparison of optional results that shows both sides when they differ.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::range_values {

using domain::Interval;
using value::Value;

// The range exactly as written, flags included, with no normalising.
inline Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false,
                    bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}
inline Value f(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
inline Value f(Interval x) { return Value::of_float(x); }
inline Value full() { return Value::of_float(Interval::full()); }
inline Value lanes(std::vector<Value> v) { return Value::of_composite(std::move(v)); }
// [lo, hi] that may also be NaN, or +inf; -0 where the range holds 0.
inline Value may_nan(float lo, float hi) { return f(raw(lo, hi, true, false, false, lo <= 0.0f && 0.0f <= hi)); }
inline Value may_pos_inf(float lo, float hi) { return f(raw(lo, hi, false, true, false, lo <= 0.0f && 0.0f <= hi)); }

// Equal values that also render the same, or both without a value.
inline ::testing::AssertionResult same(const std::optional<Value>& actual, const std::optional<Value>& expected) {
    if (!actual && !expected) return ::testing::AssertionSuccess();
    if (!actual) return ::testing::AssertionFailure() << "no value, expected " << expected->render();
    if (!expected) return ::testing::AssertionFailure() << actual->render() << ", expected no value";
    if (*actual == *expected && actual->render() == expected->render()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual->render() << "\n  expected " << expected->render();
}

}  // namespace qv::shader_check::verify::ir::range_values
