// The orientation sign for coordinates whose bits span more places than any
// power-of-two scaling can bring into the expansions' reach: every double as
// an exact dyadic number and the determinant in integer arithmetic. Rare and
// slow (a few thousand bits), so only the coordinates no scaling fits get here.
#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {

int wide_orientation_sign(std::span<const double, 6> c) {
    return dyadic::orientation_sign(c[0], c[1], c[2], c[3], c[4], c[5]).value_or(0);
}

}  // namespace qv::vector::exact::predicates
