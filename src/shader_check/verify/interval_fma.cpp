/*
 * Bounds a product plus an addend by trying the end points of the three intervals, once with the
 * sum formed directly on the double products and once as a rounded product followed by a separate
 * add, and joins both results.
 */
#include <array>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {

// WGSL leaves open whether fma rounds once or twice: the result covers both.
Interval Interval::fma(const Interval& b_in, const Interval& c_in) const noexcept {
    // One possible infinity in any operand gives up on end points altogether and answers with the
    // full interval.
    if (may_pos_inf || may_neg_inf || b_in.may_pos_inf || b_in.may_neg_inf || c_in.may_pos_inf || c_in.may_neg_inf)
        return full();
    const Interval a = is_empty() ? *this : flush_subnormals();
    const Interval b = b_in.is_empty() ? b_in : b_in.flush_subnormals();
    Interval c = c_in.is_empty() ? c_in : c_in.flush_subnormals();
    if (!c.is_empty() && c.contains_zero()) c.may_neg_zero = true;
    const std::array<double, 4> products{static_cast<double>(a.lo) * b.lo, static_cast<double>(a.lo) * b.hi,
                                         static_cast<double>(a.hi) * b.lo, static_cast<double>(a.hi) * b.hi};
    // Product i fills slots 2i and 2i + 1, one for each end of c.
    std::array<double, 8> fused{};
    for (std::size_t i = 0; i < products.size(); ++i) {
        fused[2 * i] = products[i] + c.lo;
        fused[2 * i + 1] = products[i] + c.hi;
    }
    const Interval fused_range = from_candidates(fused, a.may_nan || b.may_nan || c.may_nan);
    const Interval unfused_range = from_candidates(products, a.may_nan || b.may_nan).add(c);
    Interval r = fused_range.join(unfused_range);
    if (r.contains_zero()) r.may_neg_zero = true;
    return r;
}

}  // namespace qv::shader_check::verify::domain
