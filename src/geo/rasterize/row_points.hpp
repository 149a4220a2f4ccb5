// The world positions of a row's test points on a grid whose columns add
// nothing to y (d == 0): every point of a row shares one y, and a point's x
// is apply's fused multiply-add of its column with the row's constant. The
// positions are exactly apply's, without its call and, where the column
// step's products are exact, without the fused multiply-add's library call.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "geo/gis/affine_transform.hpp"

namespace qv::geo::rasterize {

// A cell row's constants: the x terms and the y of its top corners (row r),
// its centres (r + 0.5) and its bottom corners (r + 1).
struct CellRow {
    double top_term, centre_term, bottom_term;
    double top_y, centre_y, bottom_y;
};

class RowPoints {
public:
    explicit RowPoints(const gis::AffineTransform& transform) noexcept;

    // The row's constant of x and the row's y at a row position (r, r + 0.5
    // or r + 1), as apply computes them for any column.
    double x_term(double row_position) const noexcept { return multiply_add(b_, exact_b_, row_position, c_); }
    double y(double row_position) const noexcept { return multiply_add(e_, exact_e_, row_position, f_); }

    // apply(t, row_position).x for the row's x_term.
    double x(double t, double term) const noexcept { return multiply_add(a_, exact_a_, t, term); }

    double step() const noexcept { return a_; }

    // Whether these are the points of `transform`'s rows (a scan of many
    // rows builds them once).
    bool made_from(const gis::AffineTransform& transform) const noexcept {
        return same(a_, transform.a()) && same(b_, transform.b()) && same(c_, transform.c()) &&
               same(e_, transform.e()) && same(f_, transform.f());
    }

    CellRow cell_row(double row) const noexcept {
        return {x_term(row), x_term(row + 0.5), x_term(row + 1.0), y(row), y(row + 0.5), y(row + 1.0)};
    }

private:
    // The fused multiply-add of a coefficient with a position. When the
    // coefficient's products with every position a grid can have (a
    // half-integer below 2^32) are exact, the product and the sum round
    // once, as the fused multiply-add does.
    static double multiply_add(double k, bool exact, double position, double term) noexcept {
        return exact ? k * position + term : std::fma(k, position, term);
    }

    // The same double, bit for bit (a zero's sign included).
    static bool same(double u, double v) noexcept { return std::bit_cast<std::uint64_t>(u) == std::bit_cast<std::uint64_t>(v); }

    double a_, b_, c_, e_, f_;
    bool exact_a_ = false, exact_b_ = false, exact_e_ = false;
};

}  // namespace qv::geo::rasterize
