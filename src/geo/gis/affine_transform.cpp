/*
 * Validates six coefficients once, on creation, and then maps pixel corners to world points
 * without any way to fail. The envelope of a grid is built from apply, and resolution uses the
 * same fused sums that creation tests against zero, so the two must change together.
 */
#include "geo/gis/affine_transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/number_text.hpp"

namespace qv::geo::gis {

GisResult<AffineTransform> AffineTransform::create(double a, double b, double c, double d, double e, double f) {
    return create(Coefficients{a, b, c, d, e, f});
}

GisResult<AffineTransform> AffineTransform::create(const Coefficients& k) {
    for (const double value : k) {
        if (!std::isfinite(value)) return fail(GisError::invalid_transform("transform coefficients must be finite"));
    }
    const double a = k[0], b = k[1], d = k[3], e = k[4];
    // The offsets c and f play no part. With a = 1e-170 and d = 0 the square underflows to zero,
    // so the transform is refused although a is not zero.
    if (std::fma(a, a, d * d) == 0.0 || std::fma(b, b, e * e) == 0.0) {
        return fail(GisError::invalid_transform("transform must have positive pixel resolution"));
    }
    return AffineTransform(k);
}

WorldPoint AffineTransform::apply(double col, double row) const noexcept {
    return {std::fma(a(), col, std::fma(b(), row, c())), std::fma(d(), col, std::fma(e(), row, f()))};
}

Bounds AffineTransform::bounds(std::uint32_t width, std::uint32_t height) const noexcept {
    const double w = width;
    const double h = height;
    const WorldPoint corners[] = {apply(0, 0), apply(w, 0), apply(0, h), apply(w, h)};
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The inverted infinities make the first corner replace all four edges.
    Bounds out{inf, inf, -inf, -inf};
    for (const WorldPoint& p : corners) {
        out.left = std::min(out.left, p.x);
        out.bottom = std::min(out.bottom, p.y);
        out.right = std::max(out.right, p.x);
        out.top = std::max(out.top, p.y);
    }
    return out;
}

Resolution AffineTransform::resolution() const noexcept {
    // Both results are above zero, because create refused a zero sum.
    return {std::sqrt(std::fma(a(), a(), d() * d())), std::sqrt(std::fma(b(), b(), e() * e()))};
}

std::string AffineTransform::repr() const {
    std::string out = "AffineTransform(";
    for (std::size_t i = 0; i < c_.size(); ++i) {
        if (i > 0) out += ", ";
        out += foundation::util::debug_number(c_[i]);
    }
    return out + ")";
}

}  // namespace qv::geo::gis
