/*
 * Decides whether a ray stays above a bilinear height field, using intervals so that rounding
 * cannot turn a doubtful case into an answer. For each cell the ray is cut to the part over that
 * cell, and the gap between ray and surface is bounded there; a segment that cannot be settled is
 * halved. One point proven below the surface blocks the ray, while a clear ray needs every scanned
 * segment proven above it. Anything else ends in a refusal, which travels up through the
 * CertResult of each function.
 */
#include "trace/geometry_cert/audit_ray.hpp"

#include <cmath>
#include <vector>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

namespace {

// A touching ray refines toward its contact point one halving per level, so
// f64 resolution is reached within a few thousand segments; a ray that
// grazes a whole stretch of surface would refine without a useful end and
// is refused once this many segments have been examined.
constexpr std::size_t kMaxSegmentsPerCell = std::size_t{1} << 16;

// The product is stored in a float of its own so that it is rounded before the origin is added, in
// two roundings rather than one. The index converts exactly up to 2^24; beyond that it is rounded
// as well.
float grid_line(std::uint64_t index, float spacing, float origin) noexcept {
    const float scaled = static_cast<float>(index) * spacing;
    return scaled + origin;
}

// The ray coordinate of one axis over t, enclosed outward.
CertResult<Iv> ray_coordinate(float origin, float direction, Iv t) {
    const double o = origin;
    const double d = direction;
    // Both cases give the origin exactly, without widening. The zero direction also has to be
    // caught because zero times an infinite parameter would be NaN.
    if ((t.lo == 0.0 && t.hi == 0.0) || d == 0.0) return Iv::point(o);
    const double a = t.lo * d;
    const double b = t.hi * d;
    if (!std::isfinite(a) || !std::isfinite(b)) return refuse();
    // Each operation rounds to nearest, so one step outward after the product and one after the
    // sum cover the error of both. fmin and fmax sort the ends for a negative direction: t = [1,
    // 2] with direction -3 gives products -3 and -6, and the lower bound comes from -6.
    const double lo = next_down(next_down(std::fmin(a, b)) + o);
    const double hi = next_up(next_up(std::fmax(a, b)) + o);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return refuse();
    return Iv{lo, hi};
}

// The parameter range of a slab [g0, g1] along one axis; nullopt when a
// ray parallel to the axis lies outside it; an unbounded range when it lies
// inside.
struct SlabRange {
    bool inside = false;
    double lo = -INFINITY, hi = INFINITY;
};

SlabRange slab_range(double g0, double g1, double origin, double direction) noexcept {
    // Both ends count as inside, so a ray running exactly along a shared grid line belongs to the
    // cells on both sides of it.
    if (direction == 0.0) return {g0 <= origin && origin <= g1, -INFINITY, INFINITY};
    // A negative direction meets the far line first, hence the sorting. Slab [2, 4] from origin 0
    // with direction -1 gives -2 and -4, so the range is [-4, -2].
    const double a = (g0 - origin) / direction;
    const double b = (g1 - origin) / direction;
    return {true, std::fmin(a, b), std::fmax(a, b)};
}

// Where (x, z) lies in the cell: the fractions (u, v) of the cell's sides,
// measured from its lower grid lines; the surface and its slopes share them.
CertResult<std::array<Iv, 2>> cell_fractions(const AuditContext& dem, std::uint64_t col, std::uint64_t row, Iv x,
                                             Iv z) {
    // The fractions are not clamped to [0, 1], which is what lets the surface continue past the
    // cell when x or z is widened over its edge. They divide by the nominal spacing, so at the
    // rounded next grid line a fraction can differ slightly from 1.
    const Iv x0 = Iv::point(grid_line(col, dem.spacing_x, dem.origin_x));
    const Iv z0 = Iv::point(grid_line(row, dem.spacing_z, dem.origin_z));
    QV_CERT_LET(dx, Iv::sub(x, x0));
    QV_CERT_LET(dz, Iv::sub(z, z0));
    QV_CERT_LET(u, Iv::div(dx, Iv::point(dem.spacing_x)));
    QV_CERT_LET(v, Iv::div(dz, Iv::point(dem.spacing_z)));
    return std::array<Iv, 2>{u, v};
}

struct GapSample {
    Iv g0, gm, g1;
};

}  // namespace

// Does not check the cell against the grid; `audit_cell_heights` does that. The doubles hold the
// f32 grid lines exactly.
AuditCellBounds audit_cell_bounds(const AuditContext& dem, std::uint64_t col, std::uint64_t row) noexcept {
    return {grid_line(col, dem.spacing_x, dem.origin_x), grid_line(col + 1, dem.spacing_x, dem.origin_x),
            grid_line(row, dem.spacing_z, dem.origin_z), grid_line(row + 1, dem.spacing_z, dem.origin_z)};
}

CertResult<std::array<Iv, 4>> audit_cell_heights(const AuditContext& dem, std::uint64_t col, std::uint64_t row) {
    const std::uint64_t w = dem.width;
    // A cell needs a texel beyond it on both axes, so the last column and the last row of texels
    // start no cell.
    if (col + 1 >= w || row + 1 >= dem.height) return refuse(Uncertifiable::InvalidInput);
    const std::uint64_t need = w * dem.height;
    if (dem.heights.size() < need) return refuse(Uncertifiable::InvalidInput);
    // Order h00, h10, h01, h11, with the column varying first. In a grid 4 wide, column 1 of row 2
    // reads texels 9, 10, 13 and 14. The callers rely on this order.
    const std::uint64_t at[4] = {row * w + col, row * w + col + 1, (row + 1) * w + col, (row + 1) * w + col + 1};
    std::array<Iv, 4> out{};
    for (int k = 0; k < 4; ++k) {
        QV_CERT_LET(h, wgsl_mul(Iv::point(dem.heights[at[k]]), Iv::point(dem.exaggeration)));
        out[k] = h;
    }
    return out;
}

// Evaluates h00 + a*u + b*v + c*u*v, where c = h11 - h10 - h01 + h00 is zero for a flat cell.
// Corners 0, 1, 2, 5 at u = v = 0.5 give a = 1, b = 2, c = 2 and a height of 0 + 0.5 + 1 + 0.5 =
// 2, the mean of the corners.
CertResult<Iv> audit_cell_surface(const AuditContext& dem, std::uint64_t col, std::uint64_t row, Iv x, Iv z) {
    QV_CERT_LET(h, audit_cell_heights(dem, col, row));
    QV_CERT_LET(uv, cell_fractions(dem, col, row, x, z));
    const Iv u = uv[0], v = uv[1];
    const Iv h00 = h[0], h10 = h[1], h01 = h[2], h11 = h[3];
    QV_CERT_LET(a, Iv::sub(h10, h00));
    QV_CERT_LET(au, Iv::mul(a, u));
    QV_CERT_LET(s1, Iv::add(h00, au));
    QV_CERT_LET(b, Iv::sub(h01, h00));
    QV_CERT_LET(bv, Iv::mul(b, v));
    QV_CERT_LET(s2, Iv::add(s1, bv));
    QV_CERT_LET(c1, Iv::sub(h11, h10));
    QV_CERT_LET(c2, Iv::sub(c1, h01));
    QV_CERT_LET(c, Iv::add(c2, h00));
    QV_CERT_LET(cu, Iv::mul(c, u));
    QV_CERT_LET(cuv, Iv::mul(cu, v));
    return Iv::add(s2, cuv);
}

// Differentiates the same polynomial as `audit_cell_surface`, so the two must change together.
// Along u the slope is a + c*v, along v it is b + c*u; for corners 0, 1, 2, 5 at the centre these
// are 2 and 3.
CertResult<std::array<Iv, 2>> audit_cell_slopes(const AuditContext& dem, std::uint64_t col, std::uint64_t row, Iv x,
                                                Iv z) {
    QV_CERT_LET(h, audit_cell_heights(dem, col, row));
    QV_CERT_LET(uv, cell_fractions(dem, col, row, x, z));
    const Iv u = uv[0], v = uv[1];
    QV_CERT_LET(a, Iv::sub(h[1], h[0]));
    QV_CERT_LET(b, Iv::sub(h[2], h[0]));
    QV_CERT_LET(c1, Iv::sub(h[3], h[1]));
    QV_CERT_LET(c2, Iv::sub(c1, h[2]));
    QV_CERT_LET(c, Iv::add(c2, h[0]));
    QV_CERT_LET(cv, Iv::mul(c, v));
    QV_CERT_LET(cu, Iv::mul(c, u));
    QV_CERT_LET(along_u, Iv::add(a, cv));
    QV_CERT_LET(along_v, Iv::add(b, cu));
    // Turns a slope per cell side into one per world unit: 2 per side at a spacing of 2 is a slope
    // of 1.
    QV_CERT_LET(slope_x, Iv::div(along_u, Iv::point(dem.spacing_x)));
    QV_CERT_LET(slope_z, Iv::div(along_v, Iv::point(dem.spacing_z)));
    return std::array<Iv, 2>{slope_x, slope_z};
}

// The axes are enclosed one by one, so a wide t gives a box around the segment, not the segment
// itself. The classifier passes single parameters to keep the result tight.
CertResult<Iv3> audit_ray_point(const AuditRay& ray, Iv t) {
    QV_CERT_LET(x, ray_coordinate(ray.origin[0], ray.direction[0], t));
    QV_CERT_LET(y, ray_coordinate(ray.origin[1], ray.direction[1], t));
    QV_CERT_LET(z, ray_coordinate(ray.origin[2], ray.direction[2], t));
    return Iv3{x, y, z};
}

// Positive means the ray is above the terrain. Only the x and z of the point select the surface
// height.
CertResult<Iv> audit_cell_gap(const AuditContext& dem, const AuditRay& ray, std::uint64_t col, std::uint64_t row,
                              Iv t) {
    QV_CERT_LET(p, audit_ray_point(ray, t));
    QV_CERT_LET(surface, audit_cell_surface(dem, col, row, p[0], p[2]));
    return Iv::sub(p[1], surface);
}

std::optional<ParamSpan> ray_cell_span(const AuditCellBounds& cell, double ox, double oz, double dx, double dz,
                                       double t0, double t1) noexcept {
    double lo = t0, hi = t1;
    const auto clip = [&](double g0, double g1, double o, double d) {
        if (d == 0.0) return g0 <= o && o <= g1;
        const double a = (g0 - o) / d;
        const double b = (g1 - o) / d;
        const double l = std::fmin(a, b);  // fmin / fmax ignore a NaN bound
        const double h = std::fmax(a, b);
        if (!std::isnan(l)) lo = std::fmax(lo, l);
        if (!std::isnan(h)) hi = std::fmin(hi, h);
        return true;
    };
    if (!clip(cell.x0, cell.x1, ox, dx)) return std::nullopt;
    if (!clip(cell.z0, cell.z1, oz, dz)) return std::nullopt;
    // Keeps a single touching parameter (lo equal to hi), unlike `audit_ray_cell_segment`, which
    // asks for a positive length.
    if (!(lo <= hi)) return std::nullopt;
    return ParamSpan{lo, hi};
}

// Along a ray x and z are linear in t, so the bilinear surface makes the gap a quadratic, fixed by
// three samples. Its Bernstein coefficients are g0, 2*gm - (g0 + g1)/2 and g1, and the quadratic
// stays between the smallest and largest of them. Samples 1, 0.25, 1 give a middle coefficient of
// -0.5, which proves nothing; the first half then samples 1, 0.4375, 0.25, whose middle
// coefficient of 0.25 proves it clear.
CertResult<RayVerdict> classify_cell_segment(const AuditContext& dem, const AuditRay& ray, std::uint64_t col,
                                             std::uint64_t row, double s0, double s1) {
    // Depth-first, earlier half first, with the later halves waiting on an
    // explicit list instead of the call stack.
    std::vector<ParamSpan> pending;
    pending.push_back({s0, s1});
    std::size_t examined = 0;
    while (!pending.empty()) {
        const ParamSpan seg = pending.back();
        pending.pop_back();
        if (++examined > kMaxSegmentsPerCell) return refuse();
        // Halving before adding keeps the sum of two large parameters from overflowing.
        const double m = 0.5 * seg.hi + 0.5 * seg.lo;
        QV_CERT_LET(g0, audit_cell_gap(dem, ray, col, row, Iv::point(seg.lo)));
        QV_CERT_LET(gm, audit_cell_gap(dem, ray, col, row, Iv::point(m)));
        QV_CERT_LET(g1, audit_cell_gap(dem, ray, col, row, Iv::point(seg.hi)));
        // One sample whose whole enclosure lies below zero settles the ray. An enclosure that
        // reaches zero does not, so rounding alone cannot block it.
        if (g0.hi < 0.0 || gm.hi < 0.0 || g1.hi < 0.0) return RayVerdict::Blocked;
        // Bernstein coefficients of the quadratic gap over the segment.
        QV_CERT_LET(two_gm, stepped(2.0 * gm.lo, 2.0 * gm.hi));
        QV_CERT_LET(ends, Iv::add(g0, g1));
        Iv half_ends{0.0, 0.0};
        // An exact zero is left as it is instead of being stepped, here and for the middle
        // coefficient below.
        if (!ends.is_zero()) {
            QV_CERT_LET(h, stepped(0.5 * ends.lo, 0.5 * ends.hi));
            half_ends = h;
        }
        Iv b1{0.0, 0.0};
        if (!(two_gm.is_zero() && half_ends.is_zero())) {
            QV_CERT_LET(d, Iv::sub(two_gm, half_ends));
            b1 = d;
        }
        // Strictly positive: a segment that touches the surface is not clear and gets split
        // further.
        if (g0.lo > 0.0 && g1.lo > 0.0 && b1.lo > 0.0) continue;
        // No f64 lies between the ends any more, so a split would return the same segment again
        // and again.
        if (m == seg.lo || m == seg.hi) return refuse();
        // The list is last in, first out, so the later half goes in first.
        pending.push_back({m, seg.hi});
        pending.push_back({seg.lo, m});
    }
    return RayVerdict::Clear;
}

std::optional<ParamSpan> audit_ray_cell_segment(const AuditContext& dem, const AuditRay& ray, std::uint64_t col,
                                                std::uint64_t row, double t0, double t1) noexcept {
    const SlabRange zs = slab_range(grid_line(row, dem.spacing_z, dem.origin_z),
                                    grid_line(row + 1, dem.spacing_z, dem.origin_z), ray.origin[2], ray.direction[2]);
    if (!zs.inside) return std::nullopt;
    const SlabRange xs = slab_range(grid_line(col, dem.spacing_x, dem.origin_x),
                                    grid_line(col + 1, dem.spacing_x, dem.origin_x), ray.origin[0], ray.direction[0]);
    if (!xs.inside) return std::nullopt;
    const double lo = std::fmax(t0, std::fmax(zs.lo, xs.lo));
    const double hi = std::fmin(t1, std::fmin(zs.hi, xs.hi));
    // Drops empty and zero-length parts, and NaN bounds too. A ray that only touches a cell's
    // corner is left to the neighbours. A vertical ray has unbounded slabs and keeps all of [t0,
    // t1] in the cell it stands on.
    if (!(hi > lo)) return std::nullopt;
    return ParamSpan{lo, hi};
}

// Visits every cell row by row instead of stepping along the ray, so the verdict depends on no
// traversal. A refusal in one cell ends the scan at once, even if a later cell would have blocked
// the ray. Clear says nothing about the skipped cell.
CertResult<RayVerdict> classify_audit_ray(const AuditContext& dem, const AuditRay& ray,
                                          std::optional<AuditCellId> skip, double t0, double t1) {
    // Fewer than two texels on an axis make no cell, so there is no surface to block anything.
    if (dem.width < 2 || dem.height < 2) return RayVerdict::Clear;
    for (std::uint64_t row = 0; row + 1 < dem.height; ++row) {
        for (std::uint64_t col = 0; col + 1 < dem.width; ++col) {
            if (skip && skip->col == col && skip->row == row) continue;
            const auto segment = audit_ray_cell_segment(dem, ray, col, row, t0, t1);
            if (!segment) continue;
            QV_CERT_LET(verdict, classify_cell_segment(dem, ray, col, row, segment->lo, segment->hi));
            if (verdict == RayVerdict::Blocked) return RayVerdict::Blocked;
        }
    }
    return RayVerdict::Clear;
}

}  // namespace qv::trace::geometry_cert
