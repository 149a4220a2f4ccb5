// The world positions of a row's test points on a grid whose columns add
// nothing to y (d == 0): every point of a row shares one y, and a point's x
// is apply's fused multiply-add of its column with the row's constant. The
// positions are exactly apply's, without its call and, where the column
// step's products are exact, without the fused multiply-add's library call.
#pragma once

#include <cmath>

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
    double x_term(double row_position) const noexcept { return std::fma(b_, row_position, c_); }
    double y(double row_position) const noexcept { return std::fma(e_, row_position, f_); }

    // apply(t, row_position).x for the row's x_term. When a·t is exact for
    // every column position a grid can have (a half-integer below 2^32) the
    // product and the sum round once, as the fused multiply-add does.
    double x(double t, double term) const noexcept { return exact_products_ ? a_ * t + term : std::fma(a_, t, term); }

    double step() const noexcept { return a_; }

    CellRow cell_row(double row) const noexcept {
        return {x_term(row), x_term(row + 0.5), x_term(row + 1.0), y(row), y(row + 0.5), y(row + 1.0)};
    }

private:
    double a_, b_, c_, e_, f_;
    bool exact_products_ = false;
};

}  // namespace qv::geo::rasterize
