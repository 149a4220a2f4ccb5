// The georeferencing of a raster grid: six coefficients that map a pixel
// corner (col, row) to the world point
//   x = a·col + b·row + c,   y = d·col + e·row + f.
// (0, 0) is the outer corner of the first pixel and (width, height) the
// opposite corner of the grid; a north-up grid has b = d = 0 and e < 0.
// Every transform that exists has finite coefficients and non-zero column
// and row steps; it may still be singular, which only the inverse refuses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::gis {

// The six coefficients in the order a, b, c, d, e, f: the order of every
// place that stores, accepts or returns a transform.
using Coefficients = std::array<double, 6>;

// A world extent (left, bottom, right, top), i.e. (min x, min y, max x, max y).
struct Bounds {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
    bool operator==(const Bounds&) const = default;
};

// The world length of one pixel step along a row (x) and along a column (y).
struct Resolution {
    double x = 0;
    double y = 0;
    bool operator==(const Resolution&) const = default;
};

struct WorldPoint {
    double x = 0;
    double y = 0;
    bool operator==(const WorldPoint&) const = default;
};

class AffineTransform {
public:
    // Refuses a coefficient that is not finite (checked first, a to f), then
    // a zero column or row step: a·a + d·d or b·b + e·e equal to zero, each
    // computed as one fused multiply-add, so coefficients whose squares
    // underflow count as zero.
    static GisResult<AffineTransform> create(double a, double b, double c, double d, double e, double f);
    static GisResult<AffineTransform> create(const Coefficients& coefficients);

    double a() const noexcept { return c_[0]; }
    double b() const noexcept { return c_[1]; }
    double c() const noexcept { return c_[2]; }
    double d() const noexcept { return c_[3]; }
    double e() const noexcept { return c_[4]; }
    double f() const noexcept { return c_[5]; }
    const Coefficients& coefficients() const noexcept { return c_; }

    // The world point of a pixel corner, each coordinate as two nested fused
    // multiply-adds, inner term first: x = fma(a, col, fma(b, row, c)). Every
    // path that maps corners goes through here, so their results agree bit
    // for bit.
    WorldPoint apply(double col, double row) const noexcept;
    // The axis-aligned envelope of the grid's four corners. Never fails; a
    // grid of zero width or height gives its corner as both ends.
    Bounds bounds(std::uint32_t width, std::uint32_t height) const noexcept;
    // (sqrt(a·a + d·d), sqrt(b·b + e·e)), each sum one fused multiply-add.
    Resolution resolution() const noexcept;
    // b or d non-zero (negative zero counts as zero).
    bool rotated_or_sheared() const noexcept { return c_[1] != 0.0 || c_[3] != 0.0; }
    // "AffineTransform(30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0)": the
    // coefficients in their shortest round-trip form, exponent form below
    // 1e-4 and from 1e16 on (1e-5, 1e16).
    std::string repr() const;

    bool operator==(const AffineTransform&) const = default;

private:
    explicit AffineTransform(const Coefficients& coefficients) : c_(coefficients) {}
    Coefficients c_;
};

}  // namespace qv::geo::gis
