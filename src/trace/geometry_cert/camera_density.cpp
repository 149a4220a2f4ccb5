// The receiver density of one pixel: project a slice point through the
// pinhole camera, take its sub-pixel offsets and the tent weights of the
// jitter, and scale by the Jacobian of the projection along the ground.
#include <cmath>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/dem_model.hpp"

namespace qv::trace::geometry_cert {

namespace {

// The field of view, aspect and exposure do not enter the density below, yet a bad one makes
// camera_density refuse all the same.
bool camera_is_valid(const Camera& cam) {
    if (cam.width == 0 || cam.height == 0 || cam.px >= cam.width || cam.py >= cam.height) return false;
    // Written as !(v > 0.0) so that NaN fails too; infinity passes here and is caught by the
    // finite check that follows.
    for (double v : {cam.fov_y, cam.half_h, cam.half_w, cam.aspect, cam.exposure})
        if (!(v > 0.0)) return false;
    const double scalars[] = {cam.fov_y, cam.half_h, cam.half_w, cam.aspect, cam.exposure};
    for (double v : scalars)
        if (!std::isfinite(v)) return false;
    for (const auto* axis : {&cam.origin, &cam.right, &cam.up, &cam.forward})
        for (double v : *axis)
            if (!std::isfinite(v)) return false;
    return true;
}

std::array<Iv, 3> constant_vector(const std::array<double, 3>& v) {
    return {Iv::point(v[0]), Iv::point(v[1]), Iv::point(v[2])};
}

// The view ray descends more steeply than every slope of the terrain, so
// the point the camera sees along it is unique.
CertResult<void> view_ray_is_monotone(const Dem& dem, const Ad& dxv, const Ad& dyv, const Ad& dzv) {
    // Along the ray, y - h(x, z) changes at the rate dy - hx·dx - hz·dz. Its upper end must be
    // negative in every cell, not just the receiver's, so each call scans the whole grid.
    for (std::uint64_t row = 0; row + 1 < dem.rows; ++row) {
        for (std::uint64_t col = 0; col + 1 < dem.cols; ++col) {
            QV_CERT_LET(cell, dem.cell(col, row));
            QV_CERT_LET(xf, Iv::add(cell.x0, Iv::point(cell.dx)));
            QV_CERT_LET(zf, Iv::add(cell.z0, Iv::point(cell.dz)));
            // hx depends on z alone and hz on x alone, so one evaluation over the cell's extent in
            // that coordinate bounds the slope on the whole patch.
            QV_CERT_LET(sx, cell.hx(Ad::constant(Iv{cell.z0.lo, zf.hi})));
            QV_CERT_LET(sz, cell.hz(Ad::constant(Iv{cell.x0.lo, xf.hi})));
            QV_CERT_LET(px, Iv::mul(sx.v, dxv.v));
            QV_CERT_LET(rise, Iv::sub(dyv.v, px));
            QV_CERT_LET(pz, Iv::mul(sz.v, dzv.v));
            QV_CERT_LET(slope, Iv::sub(rise, pz));
            if (!(slope.hi < 0.0)) return refuse(Uncertifiable::Camera);
        }
    }
    return {};
}

// The weight is 2·(1 - 2|offset|): 2 at the pixel centre, 1 at offset 0.25 and 0 at 0.5, which
// integrates to 1 over the pixel. ad_abs refuses an offset interval that reaches 0, so t must be
// narrow enough to stay on one side of the centre.
CertResult<Iv> tent_weight(const Ad& offset) {
    QV_CERT_LET(magnitude, ad_abs(offset));
    QV_CERT_LET(twice, Iv::mul(Iv::point(2.0), magnitude.v));
    QV_CERT_LET(rest, Iv::sub(Iv::point(1.0), twice));
    QV_CERT_LET(weight, Iv::mul(Iv::point(2.0), rest));
    if (!(weight.lo > 0.0)) return refuse(Uncertifiable::Density);
    return weight;
}

}  // namespace

CertResult<std::optional<CameraDensity>> camera_density(const SliceContext& context, Iv t) {
    const Camera& cam = context.camera;
    if (!camera_is_valid(cam)) return refuse(Uncertifiable::InvalidInput);
    QV_CERT_LET(cell, context.dem.cell(context.col, context.row));
    const auto [x, z] = slice_point(context, t);
    // y picks up the terrain slope through Cell::h, so the Jacobian follows the surface and not a
    // flat plane. t has to stay within the receiver cell, as h continues the patch past its edges
    // without refusing.
    QV_CERT_LET(y, cell.h(x, z));
    QV_CERT_LET(dxv, Ad::sub(x, Ad::constant(Iv::point(cam.origin[0]))));
    QV_CERT_LET(dyv, Ad::sub(y, Ad::constant(Iv::point(cam.origin[1]))));
    QV_CERT_LET(dzv, Ad::sub(z, Ad::constant(Iv::point(cam.origin[2]))));
    if (!(context.dem.highest() < cam.origin[1])) return refuse(Uncertifiable::Camera);
    QV_CERT_CHECK(view_ray_is_monotone(context.dem, dxv, dyv, dzv));

    const auto right = constant_vector(cam.right);
    const auto up = constant_vector(cam.up);
    const auto forward = constant_vector(cam.forward);
    QV_CERT_LET(up_x_forward, cross_iv(up, forward));
    QV_CERT_LET(forward_x_right, cross_iv(forward, right));
    QV_CERT_LET(right_x_up, cross_iv(right, up));
    const std::array<Ad, 3> view{dxv, dyv, dzv};
    // Cramer's rule: view = a·right + b·up + c·forward has a = d1/det, b = d2/det and c = d3/det.
    // The axes need not be orthonormal, only independent, which the det test ensures. In d1/d3 and
    // d2/d3 det cancels; it is needed only for the sign of the depth.
    QV_CERT_LET(d1, dot_iv(view, up_x_forward));
    QV_CERT_LET(d2, dot_iv(view, forward_x_right));
    QV_CERT_LET(d3, dot_iv(view, right_x_up));
    const std::array<Ad, 3> right_ad{Ad::constant(right[0]), Ad::constant(right[1]), Ad::constant(right[2])};
    QV_CERT_LET(det, dot_iv(right_ad, up_x_forward));
    if (!(det.v.lo > 0.0 || det.v.hi < 0.0)) return refuse(Uncertifiable::Camera);
    auto depth = Iv::div(d3.v, det.v);
    if (!depth || !(depth->lo > 0.0)) return refuse(Uncertifiable::Camera);

    QV_CERT_LET(rx, Ad::div(d1, d3));
    QV_CERT_LET(nx, Ad::div(rx, Ad::constant(Iv::point(cam.half_w))));
    QV_CERT_LET(ry, Ad::div(d2, d3));
    QV_CERT_LET(ny, Ad::div(ry, Ad::constant(Iv::point(cam.half_h))));
    const Ad one = Ad::constant(Iv::point(1.0));
    const Ad two = Ad::constant(Iv::point(2.0));
    QV_CERT_LET(ux1, Ad::add(nx, one));
    QV_CERT_LET(ux2, Ad::div(ux1, two));
    QV_CERT_LET(ux3, Ad::mul(ux2, Ad::constant(Iv::point(static_cast<double>(cam.width)))));
    // With width 100, px 50 and nx 0.015 the position is 1.015/2·100 = 50.75, so the offset from
    // the pixel centre at 50.5 is 0.25.
    QV_CERT_LET(u, Ad::sub(ux3, Ad::constant(Iv::point(static_cast<double>(cam.px) + 0.5))));
    QV_CERT_LET(vy1, Ad::sub(one, ny));
    QV_CERT_LET(vy2, Ad::div(vy1, two));
    QV_CERT_LET(vy3, Ad::mul(vy2, Ad::constant(Iv::point(static_cast<double>(cam.height)))));
    QV_CERT_LET(v, Ad::sub(vy3, Ad::constant(Iv::point(static_cast<double>(cam.py) + 0.5))));

    // A certain miss must be tested first: an interval that only touches or straddles the
    // footprint's edge cannot be decided and refuses, and with the tests swapped the misses would
    // refuse as well.
    if (u.v.hi <= -0.5 || v.v.hi <= -0.5 || u.v.lo >= 0.5 || v.v.lo >= 0.5) return std::optional<CameraDensity>{};
    if (u.v.lo <= -0.5 || v.v.lo <= -0.5 || u.v.hi >= 0.5 || v.v.hi >= 0.5) return refuse(Uncertifiable::Density);

    CameraDensity out;
    out.offset_x = u.v;
    out.offset_y = v.v;
    QV_CERT_LET(wx, tent_weight(u));
    QV_CERT_LET(wy, tent_weight(v));
    out.weight_x = wx;
    out.weight_y = wy;
    // Slot 0 is the free coordinate: x for slices along x, z otherwise, so
    // the determinant keeps the orientation of (x, z) on both families.
    const std::size_t sx = context.axis_flag == 0 ? 0 : 1;
    const std::size_t sz = context.axis_flag == 0 ? 1 : 0;
    QV_CERT_LET(j1, Iv::mul(u.d[sx], v.d[sz]));
    QV_CERT_LET(j2, Iv::mul(u.d[sz], v.d[sx]));
    QV_CERT_LET(jac, Iv::sub(j1, j2));
    if (!(jac.lo > 0.0 || jac.hi < 0.0)) return refuse(Uncertifiable::Density);
    // The sign only tells whether the projection mirrors the ground, so the magnitude is kept:
    // [-4, -3] becomes [3, 4].
    out.jacobian = jac.lo > 0.0 ? jac : jac.negated();
    QV_CERT_LET(ww, Iv::mul(wx, wy));
    QV_CERT_LET(density, Iv::mul(ww, out.jacobian));
    out.density = density;
    return std::optional<CameraDensity>{out};
}

}  // namespace qv::trace::geometry_cert
