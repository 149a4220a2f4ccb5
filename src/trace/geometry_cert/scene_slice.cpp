/*
 * Finds the shadow edges that cross one line over the height grid and gives each a gradient weight
 * for the sun direction. certify_scene_slice walks the cells under the line and hands each to
 * certify_receiver_cell as a SliceContext. There candidate roots are kept only if
 * classify_first_hit changes its answer across them, and are then weighted by camera density,
 * slice density and the event's derivatives. The collected events are sorted and must be disjoint.
 * A refusal in one cell ends the whole slice, so a returned list is never missing a doubtful
 * event.
 */
#include "trace/geometry_cert/scene_slice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/first_hit.hpp"
#include "trace/geometry_cert/tracked_sort.hpp"

namespace qv::trace::geometry_cert {

namespace {

constexpr auto kInvalid = Uncertifiable::InvalidInput;

bool dem_is_valid(const Dem& dem) {
    if (dem.cols < 2 || dem.rows < 2) return false;
    // Tested before the product is formed, since a wrapped cols * rows could match the size of a
    // much smaller height list.
    if (dem.cols > std::numeric_limits<std::uint64_t>::max() / dem.rows) return false;
    if (dem.heights.size() != dem.cols * dem.rows) return false;
    if (!(dem.dx > 0.0) || !(dem.dz > 0.0)) return false;
    for (double v : {dem.x0, dem.z0, dem.dx, dem.dz})
        if (!std::isfinite(v)) return false;
    for (double h : dem.heights)
        if (!std::isfinite(h)) return false;
    return true;
}

// The line lies strictly inside the grid's extent across the slice.
CertResult<void> line_is_inside(const SceneSlice& slice) {
    const Dem& dem = slice.dem;
    const bool along_x = slice.axis_flag == 0;
    const double spacing = along_x ? dem.dz : dem.dx;
    const double first = along_x ? dem.z0 : dem.x0;
    const std::uint64_t lines = along_x ? dem.rows : dem.cols;
    const double extent = spacing * static_cast<double>(lines - 1);
    if (!std::isfinite(extent)) return refuse(Uncertifiable::UnresolvedRoot);
    QV_CERT_LET(e, stepped(extent, extent));
    // far is a lower bound of the last grid line. Five lines spaced 2 apart from 10 give an extent
    // of 8 and a far just below 18, so both 10 and 18 are refused as line positions.
    const double far = next_down(first + e.lo);
    if (!std::isfinite(next_up(first + e.hi)) || !std::isfinite(far)) return refuse(Uncertifiable::UnresolvedRoot);
    if (!(first < slice.line_coord && slice.line_coord < far)) return refuse(kInvalid);
    return {};
}

// Runs before anything else is computed for a receiver cell. The steps after it rely on an upward
// sun, by whose y component they divide, and on t_max being equal to kCertifiedTMax.
CertResult<void> context_is_valid(const SliceContext& ctx) {
    const Dem& dem = ctx.dem;
    if (!dem_is_valid(dem)) return refuse(kInvalid);
    if (!(ctx.col < dem.cols - 1 && ctx.row < dem.rows - 1)) return refuse(kInvalid);
    for (double v : {ctx.sun_dir[0], ctx.sun_dir[1], ctx.sun_dir[2], ctx.t_min, ctx.t_max, ctx.normal_offset})
        if (!std::isfinite(v)) return refuse(kInvalid);
    if (!(ctx.sun_dir[1] > 0.0)) return refuse(kInvalid);
    if (ctx.t_min != kCertifiedTMin || ctx.t_max != kCertifiedTMax || ctx.normal_offset != kCertifiedNormalOffset)
        return refuse(kInvalid);
    if (!std::isfinite(ctx.s_lo) || !std::isfinite(ctx.s_hi) || !(ctx.s_lo < ctx.s_hi)) return refuse(kInvalid);
    QV_CERT_LET(cell, dem.cell(ctx.col, ctx.row));
    QV_CERT_LET(x1, Iv::add(cell.x0, Iv::point(cell.dx)));
    QV_CERT_LET(z1, Iv::add(cell.z0, Iv::point(cell.dz)));
    const double c = ctx.line_coord;
    // The segment may reach the outer bounds of the cell, because its ends were rounded outward,
    // but the line itself must lie strictly between the inner bounds of the two cross lines.
    const bool ok = ctx.axis_flag == 0
                        ? cell.x0.lo <= ctx.s_lo && ctx.s_hi <= x1.hi && cell.z0.hi < c && c < z1.lo
                        : cell.z0.lo <= ctx.s_lo && ctx.s_hi <= z1.hi && cell.x0.hi < c && c < x1.lo;
    if (!ok) return refuse(kInvalid);
    return {};
}

// The smallest absolute value in v: 2 for [2, 5], and 0 for [-3, 2] because it contains zero.
double least_magnitude(Iv v) {
    if (v.lo <= 0.0 && v.hi >= 0.0) return 0.0;
    return std::min(std::fabs(v.lo), std::fabs(v.hi));
}

double greatest_magnitude(Iv v) { return std::max(std::fabs(v.lo), std::fabs(v.hi)); }

// Computes -(v * partial). The zero case returns early because four_products would step even an
// exact zero outward.
CertResult<Iv> weight_times_rate(Iv v, Iv partial) {
    const Iv rate = partial.negated();
    if (v.is_zero() || partial.is_zero()) return Iv{0.0, 0.0};
    return four_products(v, rate);
}

// The events of one receiver cell, appended to `result`.
CertResult<void> certify_receiver_cell(const SliceContext& ctx, TrackedVec<CertifiedEvent>& result) {
    QV_CERT_CHECK(context_is_valid(ctx));
    QV_CERT_LET(receiver, ctx.dem.cell(ctx.col, ctx.row));
    const CellPair self{&ctx, receiver, receiver};
    {
        QV_CERT_LET(o, origin(self, Iv{ctx.s_lo, ctx.s_hi}));
        // q is where the ray climbs past the highest terrain point, taken from the lowest possible
        // origin. With a top of 100, an origin at 40 and a sun y of 0.5 it is about 120. If that
        // reaches t_max, the ray could end while terrain may still lie ahead, so the cell is
        // refused.
        QV_CERT_LET(rise, Iv::sub(Iv::point(ctx.dem.highest()), Iv::point(o.y.v.lo)));
        QV_CERT_LET(q, Iv::div(rise, Iv::point(ctx.sun_dir[1])));
        if (q.hi >= kCertifiedTMax) return refuse(kInvalid);
    }
    {
        // Over the whole segment only to skip a cell that projects outside
        // the pixel: every event's density is certified again over its own
        // interval below, and any refusal there is returned. A Camera
        // refusal here may come from the width of the segment alone (the view
        // ray to its far end shallower than a cell's slope while the rays to
        // the events are steeper), so it continues like Density.
        auto pre = camera_density(ctx, Iv{ctx.s_lo, ctx.s_hi});
        if (!pre && pre.error() != Uncertifiable::Density && pre.error() != Uncertifiable::Camera)
            return refuse(pre.error());
        if (pre && !pre->has_value()) return {};
    }
    QV_CERT_LET(roots, enumerate_candidates(ctx));
    const bool along_x = ctx.axis_flag == 0;
    const double extent = along_x ? static_cast<double>(ctx.dem.rows - 1) * ctx.dem.dz
                                  : static_cast<double>(ctx.dem.cols - 1) * ctx.dem.dx;
    if (!std::isfinite(extent)) return refuse(Uncertifiable::UnresolvedRoot);
    QV_CERT_LET(extent_iv, stepped(extent, extent));
    // The extent is measured across the line. With five rows spaced 2 apart it is 8 and slice_pdf
    // about 0.0625, so dividing by it later multiplies by about 16.
    QV_CERT_LET(slice_pdf, Iv::div(Iv::point(0.5), extent_iv));
    if (!(slice_pdf.lo > 0.0)) return refuse(Uncertifiable::Density);

    TrackedVec<CertifiedEvent> events("inverse-cert-slice-events");
    const Iv a0 = along_x ? receiver.x0 : receiver.z0;
    const double spacing = along_x ? receiver.dx : receiver.dz;
    QV_CERT_LET(a1, Iv::add(a0, Iv::point(spacing)));
    QV_CERT_LET(x1, Iv::add(receiver.x0, Iv::point(receiver.dx)));
    QV_CERT_LET(z1, Iv::add(receiver.z0, Iv::point(receiver.dz)));
    for (std::size_t n = 0; n < roots.size(); ++n) {
        const Raw r = roots[n];
        // The neighbours bound the free space on each side of a root, which needs roots in
        // ascending, disjoint order. With roots [2, 2.1] and [4, 4.1] on a segment from 0 to 6,
        // the first root is probed at 1 and 3.05. Roots that touch leave no room for a probe and
        // are refused.
        const double left = n == 0 ? ctx.s_lo : roots[n - 1].s.hi;
        const double right = n + 1 == roots.size() ? ctx.s_hi : roots[n + 1].s.lo;
        const double pl = midpoint(left, r.s.lo), pr = midpoint(r.s.hi, right);
        if (!(left < pl && pl < r.s.lo && r.s.hi < pr && pr < right)) return refuse(Uncertifiable::FirstHit);
        // The segment ends are rounded outward, so a probe near one could fall outside the
        // receiver cell and must be ruled out.
        if (!(pl > a0.hi && pr < a1.lo)) return refuse(Uncertifiable::FirstHit);
        QV_CERT_LET(blocked_before, classify_first_hit(ctx, pl));
        QV_CERT_LET(blocked_after, classify_first_hit(ctx, pr));
        // With the same answer on both sides, the shadow does not change at this root and it
        // carries no weight.
        if (blocked_before == blocked_after) continue;

        const CellPair pair{&ctx, receiver, r.cell};
        Ad f;
        // At a tangency the event function is the gap itself, evaluated over the enclosed ray
        // parameter r.t; other kinds supply their own scalar function.
        if (r.kind.tag == EventTag::Tangency) {
            QV_CERT_LET(g, gap(pair, Ad::variable(r.t, kSlotT), r.s));
            f = g;
        } else {
            QV_CERT_LET(e, scalar_event(pair, r.kind, r.s));
            f = e.f;
        }
        const Iv along = f.d[kSlotS];
        // The weight is divided by this derivative, so its sign must be certain.
        if (!(along.lo > 0.0 || along.hi < 0.0)) return refuse(Uncertifiable::Density);
        const auto family = in_axis_family(along, f.d[kSlotC], ctx.axis_flag);
        if (!family) return refuse(Uncertifiable::Density);
        // An event that varies faster across the line than along it does not belong to this slice
        // axis and is skipped.
        if (!*family) continue;
        QV_CERT_LET(density, camera_density(ctx, r.s));
        if (!density) continue;
        if (!(density->density.lo > 0.0)) return refuse(Uncertifiable::Density);
        // Positive when the ray goes from clear to blocked in rising s. With density 0.5,
        // slice_pdf 0.0625, along 2 and a ray blocked before, v is about 0.5 / 0.0625 / 2 * -1 =
        // -4, and a sun partial of 0.25 then gives a weight of about 1.
        const double sign = blocked_before ? -1.0 : 1.0;
        QV_CERT_LET(per_pdf, Iv::div(density->density, slice_pdf));
        QV_CERT_LET(per_rate, Iv::div(per_pdf, along));
        QV_CERT_LET(v, Iv::mul(per_rate, Iv::point(sign)));
        CertifiedEvent event;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            QV_CERT_LET(g, weight_times_rate(v, f.d[kSlotSunX + axis]));
            event.grad_weight[axis] = g;
        }
        QV_CERT_LET(pn, receiver_point_normal(ctx, r.s));
        event.s = r.s;
        event.point = pn.point;
        event.col = ctx.col;
        event.row = ctx.row;
        event.x0 = receiver.x0;
        event.x1 = x1;
        event.z0 = receiver.z0;
        event.z1 = z1;
        event.normal = pn.normal;
        event.px = ctx.camera.px;
        event.py = ctx.camera.py;
        event.density_record = *density;
        event.sun_dir = ctx.sun_dir;
        event.camera = ctx.camera;
        event.site = r.site;
        QV_CERT_CHECK(events.push_back(event));
    }
    // Events reach the shared list only after every root of the cell has been dealt with.
    QV_CERT_CHECK(result.reserve(result.size() + events.size()));
    for (std::size_t i = 0; i < events.size(); ++i) QV_CERT_CHECK(result.push_back(events[i]));
    return {};
}

}  // namespace

// Compares the magnitudes of the two derivatives, and nullopt means that the enclosures overlap
// too far to tell. The two branches differ in strictness so that a tie has one owner: with both
// derivatives exactly 2, flag 0 gives true and any other flag false.
std::optional<bool> in_axis_family(Iv along, Iv across, std::uint8_t axis_flag) {
    const double mig_a = least_magnitude(along), mag_a = greatest_magnitude(along);
    const double mig_b = least_magnitude(across), mag_b = greatest_magnitude(across);
    if (axis_flag == 0) {
        if (mig_a >= mag_b) return true;
        if (mig_b > mag_a) return false;
    } else {
        if (mig_a > mag_b) return true;
        if (mig_b >= mag_a) return false;
    }
    return std::nullopt;
}

CertResult<TrackedVec<CertifiedEvent>> certify_scene_slice(const SceneSlice& slice) {
    const Dem& dem = slice.dem;
    if (!dem_is_valid(dem) || !std::isfinite(slice.line_coord)) return refuse(kInvalid);
    // Must follow dem_is_valid, which guarantees at least two grid lines per axis and finite
    // spacings.
    QV_CERT_CHECK(line_is_inside(slice));
    TrackedVec<CertifiedEvent> result("inverse-cert-scene-events");
    const bool along_x = slice.axis_flag == 0;
    const double c = slice.line_coord;
    for (std::uint64_t j = 0; j + 1 < dem.rows; ++j) {
        for (std::uint64_t i = 0; i + 1 < dem.cols; ++i) {
            QV_CERT_LET(cell, dem.cell(i, j));
            const Iv a0 = along_x ? cell.z0 : cell.x0;
            const double d = along_x ? dem.dz : dem.dx;
            QV_CERT_LET(a1, stepped(a0.lo + d, a0.hi + d));
            // Cells whose strip is surely missed are passed over. For a strip from 2 to 3, a line
            // at 2.5 is kept and one at 5 skipped, while one at 3 falls into the rounding band of
            // a grid line, where its cell is ambiguous, and is refused.
            if (c <= a0.lo || c >= a1.hi) continue;
            if (c <= a0.hi || c >= a1.lo) return refuse(Uncertifiable::CoincidentEvent);
            const Iv b0 = along_x ? cell.x0 : cell.z0;
            const double d_along = along_x ? dem.dx : dem.dz;
            // Rounded up so that the segment covers the cell to its far edge. Neighbouring
            // segments may therefore overlap slightly, and an event found in both fails the
            // disjointness check below.
            const double s_hi = next_up(b0.hi + d_along);
            if (!std::isfinite(next_down(b0.lo + d_along)) || !std::isfinite(s_hi))
                return refuse(Uncertifiable::UnresolvedRoot);
            SliceContext ctx;
            ctx.dem = dem;
            ctx.col = i;
            ctx.row = j;
            ctx.line_coord = c;
            ctx.s_lo = b0.lo;
            ctx.s_hi = s_hi;
            ctx.sun_dir = slice.sun_dir;
            ctx.t_min = slice.t_min;
            ctx.t_max = slice.t_max;
            ctx.normal_offset = slice.normal_offset;
            ctx.camera = slice.camera;
            ctx.axis_flag = slice.axis_flag;
            QV_CERT_CHECK(certify_receiver_cell(ctx, result));
        }
    }
    sort_by_total_order(result, [](const CertifiedEvent& e) { return e.s.lo; });
    // After sorting by lower bound, comparing neighbours is enough to separate all pairs.
    // Intervals that merely share an endpoint are refused too.
    for (std::size_t i = 1; i < result.size(); ++i)
        if (!(result[i - 1].s.hi < result[i].s.lo)) return refuse(Uncertifiable::CoincidentEvent);
    return result;
}

// Requires both the certified point and the given f32 position to lie strictly inside the inner
// cell bounds in x and z; height plays no part. With x1 at exactly 1, fx = 1.0 gives false, and so
// does a NaN.
bool receiver_stays_in_cell(const CertifiedEvent& event, float fx, float fz) {
    const double x = fx, z = fz;
    return event.x0.hi < event.point[0].lo && event.point[0].hi < event.x1.lo && event.x0.hi < x && x < event.x1.lo &&
           event.z0.hi < event.point[2].lo && event.point[2].hi < event.z1.lo && event.z0.hi < z && z < event.z1.lo;
}

}  // namespace qv::trace::geometry_cert
