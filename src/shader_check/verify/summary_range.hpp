// The range a summarised helper answers with: [lo, hi] as written, finite,
// and possibly -0, since the summarised code may round a small negative
// result to zero.
#pragma once

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::engine {

inline domain::Interval summary_interval(float lo, float hi) {
    domain::Interval i;
    i.lo = lo;
    i.hi = hi;
    i.may_neg_zero = true;
    return i;
}

inline value::Value summary_range(float lo, float hi) { return value::Value::of_float(summary_interval(lo, hi)); }

}  // namespace qv::shader_check::verify::ir::engine
