// The staged incircle test, with the three stages of the orientation test:
// a floating-point filter, exact evaluation of exactly representable
// differences, and full expansions.
#pragma once

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::oracle {

// The stage that decided and a value with the sign of the incircle
// determinant of a, b, c, d: positive when d lies inside the circle through
// a, b, c taken counter-clockwise, negative outside, zero when cocircular.
// The value is the rounded determinant in the Filter stage; for coordinates
// outside [2^-200, 2^200], which are scaled or evaluated in exact integers,
// it is +1, -1 or 0. Any non-finite
// coordinate gives (Filter, NaN).
predicates::StagedValue incircle_with_stage(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                                double dy);

// The incircle determinant in plain double arithmetic, the filter's formula
// without its error bound: its sign is wrong near degenerate inputs.
double plain_incircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

}  // namespace qv::vector::exact::oracle
