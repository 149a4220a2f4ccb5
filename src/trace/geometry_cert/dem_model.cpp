/*
 * Builds bilinear cells from a borrowed height grid and evaluates their height and slopes with
 * derivatives. Grid lines are intervals because index times spacing rounds; heights and spacings
 * stay plain doubles and become intervals on use. Positions seeded by slice_point pass through
 * local_coordinate into Cell::h, which carries their partials on into the height.
 */
#include "trace/geometry_cert/dem_model.hpp"

#include <cmath>
#include <limits>

#include "trace/geometry_cert/cert_try.hpp"

namespace qv::trace::geometry_cert {

namespace {

// [origin, origin] + index·spacing, the product stepped outward unless it
// is exactly zero.
CertResult<Iv> grid_line(double origin, std::uint64_t index, double spacing) {
    Iv offset{0.0, 0.0};
    // Skipping the product for index 0 or zero spacing keeps the offset exactly zero, with no
    // widening.
    if (index != 0 && spacing != 0.0) {
        const double p = static_cast<double>(index) * spacing;
        if (!std::isfinite(p)) return refuse();
        QV_CERT_LET(o, stepped(p, p));
        offset = o;
    }
    return Iv::add(Iv::point(origin), offset);
}

// This encloses the same line as the next cell's x0 or z0 but by another route, so the two
// intervals need not be equal.
CertResult<Iv> far_line(Iv first, double spacing) {
    if (first.lo == 0.0 && first.hi == 0.0 && spacing == 0.0) return Iv{0.0, 0.0};
    return stepped(first.lo + spacing, first.hi + spacing);
}

struct BilinearCoefficients {
    Iv a, b, d;
};

// The height is h00 + a·u + b·v + d·u·v. Corners h00 = 1, h10 = 3, h01 = 2, h11 = 7 give a = 2, b
// = 1, d = 3, and u = v = 1 returns 1 + 2 + 1 + 3 = 7.
CertResult<BilinearCoefficients> bilinear_coefficients(const Cell& c) {
    QV_CERT_LET(a, Iv::sub(Iv::point(c.h10), Iv::point(c.h00)));
    QV_CERT_LET(b, Iv::sub(Iv::point(c.h01), Iv::point(c.h00)));
    QV_CERT_LET(d1, Iv::sub(Iv::point(c.h11), Iv::point(c.h10)));
    QV_CERT_LET(d2, Iv::sub(d1, Iv::point(c.h01)));
    QV_CERT_LET(d, Iv::add(d2, Iv::point(c.h00)));
    return BilinearCoefficients{a, b, d};
}

// (w - origin) / spacing with the cell's interval origin.
CertResult<Ad> local_coordinate(const Ad& w, Iv origin, double spacing) {
    QV_CERT_LET(shifted, Ad::add(w, Ad::constant(origin.negated())));
    // Zero spacing is refused here, by the division.
    return Ad::div(shifted, Ad::constant(Iv::point(spacing)));
}

}  // namespace

CertResult<Iv> Cell::x1() const { return far_line(x0, dx); }
CertResult<Iv> Cell::z1() const { return far_line(z0, dz); }

CertResult<bool> Cell::may_contain(double x_lo, double x_hi, double z_lo, double z_hi) const {
    QV_CERT_LET(xf, x1());
    QV_CERT_LET(zf, z1());
    // The outer ends of the grid lines are used here and the inner ends in strict_contains, so a
    // box hugging a line can pass this test and fail that one.
    return x_lo <= xf.hi && x_hi >= x0.lo && z_lo <= zf.hi && z_hi >= z0.lo;
}

CertResult<bool> Cell::strict_contains(double x_lo, double x_hi, double z_lo, double z_hi) const {
    QV_CERT_LET(xf, x1());
    QV_CERT_LET(zf, z1());
    return x0.hi < x_lo && x_hi < xf.lo && z0.hi < z_lo && z_hi < zf.lo;
}

CertResult<Ad> Cell::h(const Ad& x, const Ad& z) const {
    QV_CERT_LET(u, local_coordinate(x, x0, dx));
    QV_CERT_LET(v, local_coordinate(z, z0, dz));
    QV_CERT_LET(k, bilinear_coefficients(*this));
    QV_CERT_LET(ua, Ad::mul(u, Ad::constant(k.a)));
    QV_CERT_LET(s1, Ad::add(Ad::constant(Iv::point(h00)), ua));
    QV_CERT_LET(vb, Ad::mul(v, Ad::constant(k.b)));
    QV_CERT_LET(s2, Ad::add(s1, vb));
    QV_CERT_LET(uv, Ad::mul(u, v));
    QV_CERT_LET(uvd, Ad::mul(uv, Ad::constant(k.d)));
    return Ad::add(s2, uvd);
}

// The x slope is (a + d·v)/dx, free of x because the patch is linear along each axis.
CertResult<Ad> Cell::hx(const Ad& z) const {
    QV_CERT_LET(v, local_coordinate(z, z0, dz));
    QV_CERT_LET(k, bilinear_coefficients(*this));
    QV_CERT_LET(vd, Ad::mul(v, Ad::constant(k.d)));
    QV_CERT_LET(sum, Ad::add(Ad::constant(k.a), vd));
    return Ad::div(sum, Ad::constant(Iv::point(dx)));
}

CertResult<Ad> Cell::hz(const Ad& x) const {
    QV_CERT_LET(u, local_coordinate(x, x0, dx));
    QV_CERT_LET(k, bilinear_coefficients(*this));
    QV_CERT_LET(ud, Ad::mul(u, Ad::constant(k.d)));
    QV_CERT_LET(sum, Ad::add(Ad::constant(k.b), ud));
    return Ad::div(sum, Ad::constant(Iv::point(dz)));
}

CertResult<Cell> Dem::cell(std::uint64_t col, std::uint64_t row) const {
    // The test for fewer than two columns or rows comes first: it keeps cols - 1 and rows - 1 from
    // wrapping and the division by rows below from dividing by zero.
    if (cols < 2 || rows < 2 || col >= cols - 1 || row >= rows - 1) return refuse(Uncertifiable::InvalidInput);
    if (cols > std::numeric_limits<std::uint64_t>::max() / rows || heights.size() < cols * rows)
        return refuse(Uncertifiable::InvalidInput);
    Cell c;
    QV_CERT_LET(cx, grid_line(x0, col, dx));
    QV_CERT_LET(cz, grid_line(z0, row, dz));
    c.x0 = cx;
    c.z0 = cz;
    const std::uint64_t i = col + row * cols;
    // The corners are copied, so the cell does not depend on the borrowed heights afterwards.
    c.h00 = heights[i];
    c.h10 = heights[i + 1];
    c.h01 = heights[i + cols];
    c.h11 = heights[i + cols + 1];
    c.dx = dx;
    c.dz = dz;
    return c;
}

double Dem::highest() const noexcept {
    double top = -std::numeric_limits<double>::infinity();
    for (double h : heights)
        if (h > top) top = h;
    return top;
}

std::array<Ad, 2> slice_point(const SliceContext& context, Iv s) {
    // Slot 0 follows the free coordinate, not x, whereas the returned pair is in (x, z) order;
    // camera_density undoes this when it picks its slots.
    const Ad along = Ad::variable(s, 0);
    const Ad across = Ad::variable(Iv::point(context.line_coord), 1);
    if (context.axis_flag == 0) return {along, across};
    return {across, along};
}

}  // namespace qv::trace::geometry_cert
