// The terrain and camera as the terrain path tracer sees them: a regular
// height grid of bilinear cells, and a pinhole camera whose samples are
// jittered inside each pixel with a tent distribution. The cell operations
// and the receiver density work in outward-rounded interval arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "trace/geometry_cert/derivative.hpp"

namespace qv::trace::geometry_cert {

// One bilinear patch of the grid with interval-exact corner coordinates.
struct Cell {
    double h00 = 0.0, h10 = 0.0, h01 = 0.0, h11 = 0.0;
    Iv x0{}, z0{};
    double dx = 0.0, dz = 0.0;

    // The cell's second grid lines, enclosing x0 + dx and z0 + dz.
    CertResult<Iv> x1() const;
    CertResult<Iv> z1() const;
    // The box touches the closed outer footprint.
    CertResult<bool> may_contain(double x_lo, double x_hi, double z_lo, double z_hi) const;
    // The box lies strictly inside the inner footprint.
    CertResult<bool> strict_contains(double x_lo, double x_hi, double z_lo, double z_hi) const;
    // The bilinear height, continued beyond the cell, and its two slopes.
    CertResult<Ad> h(const Ad& x, const Ad& z) const;
    CertResult<Ad> hx(const Ad& z) const;
    CertResult<Ad> hz(const Ad& x) const;
};

// A view of a caller's height grid: row-major, `cols` heights per row, rows
// along z. The heights are borrowed for the duration of a call.
struct Dem {
    std::span<const double> heights{};
    std::uint64_t cols = 0, rows = 0;
    double x0 = 0.0, z0 = 0.0, dx = 0.0, dz = 0.0;

    // The cell spanning columns col, col + 1 and rows row, row + 1. A cell
    // outside the grid (or a view too short for it) gives InvalidInput.
    CertResult<Cell> cell(std::uint64_t col, std::uint64_t row) const;
    // The largest height, NaN ignored; -inf for no height.
    double highest() const noexcept;
};

struct Camera {
    std::array<double, 3> origin{}, right{}, up{}, forward{};
    double fov_y = 0.0, half_h = 0.0, half_w = 0.0, aspect = 0.0, exposure = 0.0;
    std::uint32_t width = 0, height = 0, px = 0, py = 0;

    // Field by field, floating-point equality for the doubles.
    friend bool operator==(const Camera&, const Camera&) = default;
};

// The density of one pixel's jittered samples per unit ground area at a
// point of the slice line, with the offsets it came from.
struct CameraDensity {
    Iv offset_x{}, offset_y{};
    Iv weight_x{}, weight_y{};
    Iv jacobian{};
    Iv density{};
};

// One receiver cell of a slice: what the shadow-boundary search, the
// first-hit classification and the camera density read.
struct SliceContext {
    Dem dem{};
    std::uint64_t col = 0, row = 0;
    double line_coord = 0.0;
    double s_lo = 0.0, s_hi = 0.0;
    std::array<double, 3> sun_dir{};
    double t_min = 0.0, t_max = 0.0;
    double normal_offset = 0.0;
    Camera camera{};
    std::uint8_t axis_flag = 0;
};

// The receiver density on the slice line over the free-coordinate interval
// t: nullopt when the points certainly project outside the pixel's jitter
// footprint.
CertResult<std::optional<CameraDensity>> camera_density(const SliceContext& context, Iv t);

// The point (x, z) of the slice line at free coordinate s, as derivative
// variables: s in slot 0 and the line coordinate in slot 1.
std::array<Ad, 2> slice_point(const SliceContext& context, Iv s);

}  // namespace qv::trace::geometry_cert
