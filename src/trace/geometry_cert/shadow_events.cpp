/*
 * Finds every place along one receiver cell's slice where the shadow ray's relation to the terrain
 * may change, and refuses whenever an enclosure cannot decide. enumerate_candidates pairs the
 * receiver with each terrain cell as occluder and hands the pair to occluder_candidates. That
 * isolates roots of the one-unknown events by bisection and interval Newton, and of the
 * two-unknown tangency by a Krawczyk test. The event functions all build on origin, ray and gap,
 * which carry derivative enclosures alongside values. Isolation ignores where the ray meets the
 * occluder, so a root counts only after a containment check; the survivors are then sorted and
 * must be disjoint.
 */
#include "trace/geometry_cert/shadow_events.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"
#include "trace/geometry_cert/tracked_sort.hpp"

namespace qv::trace::geometry_cert {

namespace {

// Each component gets its own derivative slot, kSlotSunX + axis, so axis 1 uses kSlotSunX + 1. The
// three slots must therefore stay consecutive and in x, y, z order. Event functions should read
// the sun through here, or their derivatives lose the dependence on it.
Ad sun_component(const SliceContext& context, std::size_t axis) {
    return Ad::variable(Iv::point(context.sun_dir[axis]), kSlotSunX + axis);
}

// Height, the two slopes, and the length n of the unnormalised normal (-hx, 1, -hz).
struct Slopes {
    Ad h, hx, hz, n;
};

// The x slope is a function of z alone and the z slope of x alone, hence the crossed arguments.
CertResult<Slopes> surface_at(const Cell& cell, const Ad& x, const Ad& z) {
    QV_CERT_LET(h, cell.h(x, z));
    QV_CERT_LET(hx, cell.hx(z));
    QV_CERT_LET(hz, cell.hz(x));
    QV_CERT_LET(hx2, Ad::mul(hx, hx));
    QV_CERT_LET(s1, Ad::add(Ad::constant(Iv::point(1.0)), hx2));
    QV_CERT_LET(hz2, Ad::mul(hz, hz));
    QV_CERT_LET(s2, Ad::add(s1, hz2));
    QV_CERT_LET(n, Ad::sqrt(s2));
    return Slopes{h, hx, hz, n};
}

// A result of 0 means undecided, not a value of zero: [-1e-9, 2] gives 0, while [1e-9, 2] gives 1.
int event_end_sign(Iv v) {
    if (v.lo > 0.0) return 1;
    if (v.hi < 0.0) return -1;
    return 0;
}

bool event_value_excludes_zero(Iv v) { return v.lo > 0.0 || v.hi < 0.0; }

// Point times interval, exactly zero when either is zero.
CertResult<Iv> krawczyk_point_times(double p, Iv x) {
    // Answering zero first also avoids 0 times infinity, which is NaN. Below, min and max restore
    // the order that a negative p reverses: p = -2 and x = [1, 3] give products -2 and -6, hence
    // [-6, -2].
    if (p == 0.0 || x.is_zero()) return Iv{0.0, 0.0};
    const double a = p * x.lo, b = p * x.hi;
    if (!std::isfinite(a) || !std::isfinite(b)) return refuse();
    return stepped(std::min(a, b), std::max(a, b));
}

double krawczyk_magnitude(Iv v) { return std::max(std::fabs(v.lo), std::fabs(v.hi)); }

bool rounds_to_one_f32(double a, double b) { return round_to_f32(a) == round_to_f32(b); }

// Interval Newton on an isolated single root, contracting until a step
// gains nothing.
CertResult<Iv> newton_contract(const CellPair& pair, Kind kind, Iv x) {
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        const double m = midpoint(x.lo, x.hi);
        // No double lies strictly between the ends, so x cannot be narrowed any further.
        if (!(x.lo < m && m < x.hi)) break;
        QV_CERT_LET(over, scalar_event(pair, kind, x));
        const Iv p = over.f.d[kSlotS];
        if (!event_value_excludes_zero(p)) break;
        QV_CERT_LET(at, scalar_event(pair, kind, Iv::point(m)));
        QV_CERT_LET(q, Iv::div(at.f.v, p));
        Iv candidate{0.0, 0.0};
        // A root exactly at zero keeps the exact point interval instead of passing through
        // stepped.
        if (!(m == 0.0 && q.is_zero())) {
            QV_CERT_LET(c, stepped(m - q.hi, m - q.lo));
            candidate = c;
        }
        const Iv next{std::max(x.lo, candidate.lo), std::min(x.hi, candidate.hi)};
        // An empty intersection contradicts the root the caller proved, so nothing can be
        // concluded from it.
        if (next.lo > next.hi) return refuse(Uncertifiable::UnresolvedRoot);
        if (x.hi <= next.hi && x.lo >= next.lo) break;
        x = next;
    }
    return x;
}

// The far border of a cell from its near one. Zero plus zero stays exact; any other sum goes
// through stepped.
CertResult<Iv> far_edge(Iv first, double spacing) {
    if (first.is_zero() && spacing == 0.0) return Iv{0.0, 0.0};
    return stepped(first.lo + spacing, first.hi + spacing);
}

}  // namespace

// Ends of one sign can be subtracted without overflow; ends of opposite sign are halved first. For
// -1e308 and 1.5e308 the difference would be infinite, but the halves sum to 2.5e307. The result
// may equal an end when a and b are neighbours, so callers test that it lies strictly between
// before splitting.
double midpoint(double a, double b) noexcept {
    if (std::signbit(a) == std::signbit(b)) return a + (b - a) * 0.5;
    return a * 0.5 + b * 0.5;
}

CertResult<RayPoint> origin(const CellPair& pair, Iv s) {
    const SliceContext& ctx = *pair.context;
    const auto [x, z] = slice_point(ctx, s);
    QV_CERT_LET(surf, surface_at(pair.receiver, x, z));
    const Ad e = Ad::constant(Iv::point(ctx.normal_offset));
    QV_CERT_LET(nx, Ad::div(surf.hx, surf.n));
    QV_CERT_LET(ex, Ad::mul(e, nx));
    QV_CERT_LET(ox, Ad::sub(x, ex));
    QV_CERT_LET(ny, Ad::div(e, surf.n));
    QV_CERT_LET(oy, Ad::add(surf.h, ny));
    QV_CERT_LET(nz, Ad::div(surf.hz, surf.n));
    QV_CERT_LET(ez, Ad::mul(e, nz));
    QV_CERT_LET(oz, Ad::sub(z, ez));
    return RayPoint{ox, oy, oz};
}

CertResult<RayPoint> ray(const CellPair& pair, const Ad& t, Iv s) {
    QV_CERT_LET(o, origin(pair, s));
    const SliceContext& ctx = *pair.context;
    QV_CERT_LET(tx, Ad::mul(t, sun_component(ctx, 0)));
    QV_CERT_LET(rx, Ad::add(o.x, tx));
    QV_CERT_LET(ty, Ad::mul(t, sun_component(ctx, 1)));
    QV_CERT_LET(ry, Ad::add(o.y, ty));
    QV_CERT_LET(tz, Ad::mul(t, sun_component(ctx, 2)));
    QV_CERT_LET(rz, Ad::add(o.z, tz));
    return RayPoint{rx, ry, rz};
}

// Positive where the ray is above the occluder's surface, negative where it is below. Nothing here
// tests that the ray's x and z lie within the occluder, so a root of this function still needs a
// containment check.
CertResult<Ad> gap(const CellPair& pair, const Ad& t, Iv s) {
    QV_CERT_LET(r, ray(pair, t, s));
    QV_CERT_LET(surface, pair.occluder.h(r.x, r.z));
    return Ad::sub(r.y, surface);
}

// Uses the same normal direction as origin but returns the point without the offset, and keeps
// only the values, not the derivatives.
CertResult<PointNormal> receiver_point_normal(const SliceContext& context, Iv s) {
    QV_CERT_LET(cell, context.dem.cell(context.col, context.row));
    const auto [x, z] = slice_point(context, s);
    QV_CERT_LET(surf, surface_at(cell, x, z));
    QV_CERT_LET(nx, Ad::div(surf.hx.negated(), surf.n));
    QV_CERT_LET(ny, Ad::div(Ad::constant(Iv::point(1.0)), surf.n));
    QV_CERT_LET(nz, Ad::div(surf.hz.negated(), surf.n));
    return PointNormal{{x.v, surf.h.v, z.v}, {nx.v, ny.v, nz.v}};
}

// Reduces an event to one function of s, whose zero is the event, and returns the ray parameter
// that goes with it. A tangency has both s and t unknown, so it is refused here and handled by
// tangency_system.
CertResult<ScalarEvent> scalar_event(const CellPair& pair, Kind kind, Iv s) {
    const SliceContext& ctx = *pair.context;
    const Iv t_start = Iv::point(ctx.t_min);
    switch (kind.tag) {
        case EventTag::Tangency:
            return refuse(Uncertifiable::InvalidInput);
        case EventTag::StartGap: {
            QV_CERT_LET(f, gap(pair, Ad::constant(t_start), s));
            return ScalarEvent{f, t_start};
        }
        case EventTag::CrossX:
        case EventTag::CrossZ: {
            const bool along_x = kind.tag == EventTag::CrossX;
            QV_CERT_LET(o, origin(pair, s));
            QV_CERT_LET(d, Ad::sub(Ad::constant(kind.line), along_x ? o.x : o.z));
            QV_CERT_LET(t, Ad::div(d, sun_component(ctx, along_x ? 0 : 2)));
            QV_CERT_LET(f, gap(pair, t, s));
            return ScalarEvent{f, t.v};
        }
        case EventTag::StartCrossX:
        case EventTag::StartCrossZ: {
            // Here the event is the ray's start passing over the line, whatever its height;
            // entry_in_cell looks at the height afterwards.
            QV_CERT_LET(r, ray(pair, Ad::constant(t_start), s));
            QV_CERT_LET(f, Ad::sub(kind.tag == EventTag::StartCrossX ? r.x : r.z, Ad::constant(kind.line)));
            return ScalarEvent{f, t_start};
        }
    }
    return refuse(Uncertifiable::InvalidInput);
}

// The first function is the gap and the second its rate of change along the ray, sun_y - hx *
// sun_x - hz * sun_z; both vanish where the ray grazes the surface. With sun (1, 0.5, 0) and hx =
// 0.5 the second is 0.5 - 0.5 = 0. Here t is a variable with its own slot, which gives isolate_2d
// the second column of its Jacobian.
CertResult<std::array<Ad, 2>> tangency_system(const CellPair& pair, Iv s, Iv t) {
    const SliceContext& ctx = *pair.context;
    const Ad tv = Ad::variable(t, kSlotT);
    QV_CERT_LET(f1, gap(pair, tv, s));
    QV_CERT_LET(r, ray(pair, tv, s));
    QV_CERT_LET(hx, pair.occluder.hx(r.z));
    QV_CERT_LET(hz, pair.occluder.hz(r.x));
    QV_CERT_LET(hxw, Ad::mul(hx, sun_component(ctx, 0)));
    QV_CERT_LET(a, Ad::add(sun_component(ctx, 1), hxw.negated()));
    QV_CERT_LET(hzw, Ad::mul(hz, sun_component(ctx, 2)));
    QV_CERT_LET(f2, Ad::sub(a, hzw));
    return std::array<Ad, 2>{f1, f2};
}

// Either returns an enclosure for every root in range or refuses; a piece is never dropped
// undecided. A root at an end of range, or at a split point, leaves the sign there undecided, so
// bisection goes on until it refuses.
CertResult<TrackedVec<Iv>> isolate_1d(const CellPair& pair, Kind kind, Iv range) {
    TrackedVec<Iv> queue("inverse-cert-scalar-queue");
    TrackedVec<Iv> roots("inverse-cert-scalar-roots");
    QV_CERT_CHECK(queue.push_back(range));
    std::uint64_t pieces = 0;
    while (!queue.empty()) {
        // Bounds the work when the function stays near zero over a whole stretch and bisection
        // would not settle it.
        if (++pieces > kMaxIsolationPieces) return refuse(Uncertifiable::UnresolvedRoot);
        const Iv x = queue[queue.size() - 1];
        queue.pop_back();
        QV_CERT_LET(e, scalar_event(pair, kind, x));
        if (event_value_excludes_zero(e.f.v)) continue;
        bool split = true;
        // A derivative that excludes zero makes the event monotone on x, so the signs at the ends
        // settle it: opposite signs mean exactly one root, equal signs mean none. If either sign
        // is undecided, the piece is halved instead.
        if (event_value_excludes_zero(e.f.d[kSlotS])) {
            QV_CERT_LET(at_lo, scalar_event(pair, kind, Iv::point(x.lo)));
            QV_CERT_LET(at_hi, scalar_event(pair, kind, Iv::point(x.hi)));
            const int a = event_end_sign(at_lo.f.v), b = event_end_sign(at_hi.f.v);
            if (a != 0 && b != 0) {
                split = false;
                if (a != b) {
                    QV_CERT_LET(root, newton_contract(pair, kind, x));
                    QV_CERT_CHECK(roots.push_back(root));
                }
            }
        }
        if (!split) continue;
        const double m = midpoint(x.lo, x.hi);
        if (!(x.lo < m && m < x.hi)) return refuse(Uncertifiable::UnresolvedRoot);
        // The upper half goes in first because pieces are taken from the back: [0, 8] pushes [4,
        // 8], then [0, 4], and [0, 4] is examined next. Roots therefore come out in ascending s.
        QV_CERT_CHECK(queue.push_back(Iv{m, x.hi}));
        QV_CERT_CHECK(queue.push_back(Iv{x.lo, m}));
    }
    return roots;
}

// Accepts only the two line-crossing kinds. The early return for a zero sun component is an empty
// list, not a refusal, and keeps scalar_event from dividing by that zero.
CertResult<TrackedVec<Iv>> isolate_edge(const CellPair& pair, Kind kind, Iv range) {
    if (kind.tag != EventTag::CrossX && kind.tag != EventTag::CrossZ) return refuse(Uncertifiable::InvalidInput);
    const bool along_x = kind.tag == EventTag::CrossX;
    // A ray whose direction has no component across the line runs parallel
    // to it and crosses it for no receiver: the crossing event does not
    // exist, even where the ray lies on the line. A feature on that line
    // then lies on the ray itself, where the tangency and the crossings of
    // the other lines (whose roots may not touch a cell's border) see it.
    if (pair.context->sun_dir[along_x ? 0 : 2] == 0.0) return TrackedVec<Iv>("inverse-cert-edge-roots");
    return isolate_1d(pair, kind, range);
}

// Searches the box of slice positions and ray parameters from kStartParameter to t_hi, so t_hi
// must be above kStartParameter. A box is discarded when either function excludes zero, accepted
// when the Krawczyk test proves a single root in it, and halved otherwise.
CertResult<TrackedVec<RootBox>> isolate_2d(const CellPair& pair, Iv range, double t_hi) {
    TrackedVec<RootBox> queue("inverse-cert-smooth-queue");
    TrackedVec<RootBox> roots("inverse-cert-smooth-roots");
    QV_CERT_CHECK(queue.push_back(RootBox{range, Iv{kStartParameter, t_hi}}));
    std::uint64_t pieces = 0;
    while (!queue.empty()) {
        if (++pieces > kMaxIsolationPieces) return refuse(Uncertifiable::UnresolvedRoot);
        const RootBox box = queue[queue.size() - 1];
        queue.pop_back();
        const Iv S = box.s, T = box.t;
        QV_CERT_LET(f, tangency_system(pair, S, T));
        if (event_value_excludes_zero(f[0].v) || event_value_excludes_zero(f[1].v)) continue;
        const double ms = midpoint(S.lo, S.hi), mt = midpoint(T.lo, T.hi);
        // A box too thin to halve that still may hold a zero ends the search, since dropping it
        // could lose a tangency.
        if (!(S.lo < ms && ms < S.hi) || !(T.lo < mt && mt < T.hi)) return refuse(Uncertifiable::UnresolvedRoot);

        bool split = true;
        const Iv J[2][2] = {{f[0].d[kSlotS], f[0].d[kSlotT]}, {f[1].d[kSlotS], f[1].d[kSlotT]}};
        QV_CERT_LET(fm, tangency_system(pair, Iv::point(ms), Iv::point(mt)));
        // The centre of each Jacobian entry; halving before adding keeps large ends from
        // overflowing.
        const double ah = 0.5 * J[0][0].lo + 0.5 * J[0][0].hi, bh = 0.5 * J[0][1].lo + 0.5 * J[0][1].hi;
        const double ch = 0.5 * J[1][0].lo + 0.5 * J[1][0].hi, dh = 0.5 * J[1][1].lo + 0.5 * J[1][1].hi;
        const double delta = ah * dh - bh * ch;
        if (delta != 0.0 && std::isfinite(delta)) {
            // Approximate inverse of the centre Jacobian. It may be inexact, since rounding in it
            // only makes the test below weaker, never wrong; it just has to be finite.
            const double Y[2][2] = {{dh / delta, -bh / delta}, {-ch / delta, ah / delta}};
            bool finite = true;
            for (const auto& row : Y)
                for (double y : row) finite = finite && std::isfinite(y);
            if (finite) {
                // Encloses the identity minus Y times J, which is small when J varies little over
                // the box. If J[0][0] is [1, 3] and the other entries are 0, 0 and 4, then Y[0][0]
                // is 0.5 and M[0][0] is about [-0.5, 0.5].
                Iv M[2][2];
                for (int i = 0; i < 2; ++i) {
                    for (int k = 0; k < 2; ++k) {
                        QV_CERT_LET(p, krawczyk_point_times(Y[i][0], J[0][k]));
                        QV_CERT_LET(q, krawczyk_point_times(Y[i][1], J[1][k]));
                        QV_CERT_LET(sum, Iv::add(p, q));
                        QV_CERT_LET(entry, Iv::sub(Iv::point(i == k ? 1.0 : 0.0), sum));
                        M[i][k] = entry;
                    }
                }
                bool contracts = true;
                for (int i = 0; i < 2; ++i)
                    contracts = contracts && next_up(krawczyk_magnitude(M[i][0]) + krawczyk_magnitude(M[i][1])) < 1.0;
                if (contracts) {
                    QV_CERT_LET(ds, Iv::sub(S, Iv::point(ms)));
                    QV_CERT_LET(dt, Iv::sub(T, Iv::point(mt)));
                    // Image of the box: the centre, minus Y times the functions there, plus M
                    // times the box's offsets from its centre.
                    Iv K[2];
                    const double centre[2] = {ms, mt};
                    for (int i = 0; i < 2; ++i) {
                        QV_CERT_LET(y0, Iv::mul(Iv::point(Y[i][0]), fm[0].v));
                        QV_CERT_LET(y1, Iv::mul(Iv::point(Y[i][1]), fm[1].v));
                        QV_CERT_LET(newton, Iv::add(y0, y1));
                        QV_CERT_LET(head, Iv::sub(Iv::point(centre[i]), newton));
                        QV_CERT_LET(m0, Iv::mul(M[i][0], ds));
                        QV_CERT_LET(m1, Iv::mul(M[i][1], dt));
                        QV_CERT_LET(tail, Iv::add(m0, m1));
                        QV_CERT_LET(k, Iv::add(head, tail));
                        K[i] = k;
                    }
                    // An image strictly inside the box proves that the box holds exactly one root
                    // and that the root lies in K, so the rest of the box can be dropped.
                    if (K[0].lo > S.lo && K[0].hi < S.hi && K[1].lo > T.lo && K[1].hi < T.hi) {
                        split = false;
                        if (rounds_to_one_f32(K[0].lo, K[0].hi) && rounds_to_one_f32(K[1].lo, K[1].hi)) {
                            QV_CERT_CHECK(roots.push_back(RootBox{K[0], K[1]}));
                        } else {
                            // Proven but still too wide to round to one float in both coordinates,
                            // so K goes round again to be tightened.
                            QV_CERT_CHECK(queue.push_back(RootBox{K[0], K[1]}));
                        }
                    }
                }
            }
        }
        if (!split) continue;
        // Halves the wider side in absolute terms: widths 2 in s and 10 in t split t. Only one
        // side is cut, so two boxes are added rather than four.
        if (S.hi - S.lo >= T.hi - T.lo) {
            QV_CERT_CHECK(queue.push_back(RootBox{Iv{ms, S.hi}, T}));
            QV_CERT_CHECK(queue.push_back(RootBox{Iv{S.lo, ms}, T}));
        } else {
            QV_CERT_CHECK(queue.push_back(RootBox{S, Iv{mt, T.hi}}));
            QV_CERT_CHECK(queue.push_back(RootBox{S, Iv{T.lo, mt}}));
        }
    }
    return roots;
}

// True when the root certainly lies on the occluder within the ray's parameter range, false when
// it certainly does not, and a refusal when it might be on a border. Start events are not accepted
// here.
CertResult<bool> root_in_cell(const Raw& raw, const SliceContext& context) {
    QV_CERT_LET(receiver, context.dem.cell(context.col, context.row));
    const CellPair pair{&context, receiver, raw.cell};
    QV_CERT_LET(r, ray(pair, Ad::constant(raw.t), raw.s));
    // Wholly outside the range is a plain no; straddling a limit is a refusal. With t_min = 0.001,
    // t in [0.0002, 0.0008] gives false and [0.0005, 0.002] refuses. The order matters, as the
    // second test alone would also catch the first case.
    if (context.t_min >= raw.t.hi || raw.t.lo >= context.t_max) return false;
    if (context.t_min >= raw.t.lo || raw.t.hi >= context.t_max) return refuse(Uncertifiable::UnresolvedRoot);
    switch (raw.kind.tag) {
        case EventTag::Tangency: {
            QV_CERT_LET(inside, raw.cell.strict_contains(r.x.v.lo, r.x.v.hi, r.z.v.lo, r.z.v.hi));
            if (inside) return true;
            QV_CERT_LET(touches, raw.cell.may_contain(r.x.v.lo, r.x.v.hi, r.z.v.lo, r.z.v.hi));
            if (touches) return refuse(Uncertifiable::CoincidentEvent);
            return false;
        }
        case EventTag::CrossX:
        case EventTag::CrossZ: {
            const bool cross_x = raw.kind.tag == EventTag::CrossX;
            // The crossing already fixes the coordinate across the line, so only the one along it
            // is tested: z for an x line, x for a z line. Testing the fixed one as well would
            // always touch the border.
            const Iv first = cross_x ? raw.cell.z0 : raw.cell.x0;
            QV_CERT_LET(second, far_edge(first, cross_x ? raw.cell.dz : raw.cell.dx));
            const Iv w = cross_x ? r.z.v : r.x.v;
            if (w.lo > first.hi && w.hi < second.lo) return true;
            if (w.lo <= second.hi && w.hi >= first.lo) return refuse(Uncertifiable::CoincidentEvent);
            return false;
        }
        default:
            return refuse(Uncertifiable::InvalidInput);
    }
}

// Keeps a start crossing only if the start meets this cell's stretch of the line and lies below
// the cell's surface there. A start above the surface is dropped, and a height that cannot be told
// from the surface's is refused.
CertResult<bool> entry_in_cell(const Raw& raw, const SliceContext& context) {
    if (raw.kind.tag != EventTag::StartCrossX && raw.kind.tag != EventTag::StartCrossZ)
        return refuse(Uncertifiable::InvalidInput);
    QV_CERT_LET(receiver, context.dem.cell(context.col, context.row));
    const CellPair pair{&context, receiver, raw.cell};
    QV_CERT_LET(r, ray(pair, Ad::constant(raw.t), raw.s));
    // A start on an x line is tested against the z range and the other way.
    const bool on_x_line = raw.kind.tag == EventTag::StartCrossX;
    const Iv first = on_x_line ? raw.cell.z0 : raw.cell.x0;
    QV_CERT_LET(second, far_edge(first, on_x_line ? raw.cell.dz : raw.cell.dx));
    const Iv w = on_x_line ? r.z.v : r.x.v;
    if (first.lo > w.hi || w.lo > second.hi) return false;
    if (!(w.lo > first.hi && w.hi < second.lo)) return refuse(Uncertifiable::CoincidentEvent);
    QV_CERT_LET(g, gap(pair, Ad::constant(raw.t), raw.s));
    if (g.v.hi < 0.0) return true;
    if (g.v.lo > 0.0) return false;
    return refuse(Uncertifiable::CoincidentEvent);
}

namespace {

CertResult<void> add_crossings(const CellPair& pair, Kind kind, Site site, TrackedVec<Raw>& out) {
    const SliceContext& ctx = *pair.context;
    QV_CERT_LET(roots, isolate_edge(pair, kind, Iv{ctx.s_lo, ctx.s_hi}));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Isolation returns only s, so the event is evaluated again over the whole enclosure to
        // get a matching enclosure of t.
        QV_CERT_LET(e, scalar_event(pair, kind, roots[i]));
        const Raw raw{kind, roots[i], e.t, pair.occluder, static_cast<std::uint8_t>(site)};
        QV_CERT_LET(keep, root_in_cell(raw, ctx));
        if (keep) QV_CERT_CHECK(out.push_back(raw));
    }
    return {};
}

// Like add_crossings, but for the ray's start and filtered by entry_in_cell. The search range may
// first be trimmed at the ends of the receiver cell.
CertResult<void> add_start_crossings(const CellPair& pair, Kind kind, Site site, TrackedVec<Raw>& out) {
    const SliceContext& ctx = *pair.context;
    Iv range{ctx.s_lo, ctx.s_hi};
    const bool x_line = kind.tag == EventTag::StartCrossX;
    // A ray with no component across the line starts where its origin is.
    // On a slice across such lines the origin meets the receiver's own two
    // lines as the receiver leaves its cell, at the segment's ends: there
    // the start changes cell and nothing else, so those ends (as far as the
    // line's enclosure reaches) are left out of the search. An event there
    // is never certified anyway.
    if (ctx.sun_dir[x_line ? 0 : 2] == 0.0 && ctx.axis_flag == (x_line ? 0 : 1)) {
        const Cell& receiver = pair.receiver;
        const Iv a0 = x_line ? receiver.x0 : receiver.z0;
        QV_CERT_LET(a1, far_edge(a0, x_line ? receiver.dx : receiver.dz));
        const Iv line = kind.line;
        // Enclosures that merely touch count as meeting, so a possible coincidence is always
        // trimmed.
        const auto meets = [&line](const Iv& end) { return !(line.hi < end.lo || end.hi < line.lo); };
        // The first point, stepping inwards from the end by doubling
        // distances up to a millionth of the segment, where the start is
        // certainly off the line; the root lies in the sliver before it.
        const double reach = 1e-6 * (range.hi - range.lo);
        const auto clear_of = [&](double from, double towards) -> CertResult<double> {
            const double sign = towards > from ? 1.0 : -1.0;
            // The first step is about one rounding unit of from: 2^-52 when from is 1. The added
            // 2^-1074 keeps the step above zero when from is 0, where doubling would otherwise
            // never move.
            for (double step = std::fabs(from) * 0x1p-52 + 0x1p-1074; step <= reach; step *= 2.0) {
                const double at = from + sign * step;
                QV_CERT_LET(e, scalar_event(pair, kind, Iv::point(at)));
                if (event_end_sign(e.f.v) != 0) return at;
            }
            return refuse(Uncertifiable::UnresolvedRoot);
        };
        if (meets(a0)) {
            QV_CERT_LET(lo, clear_of(std::max(a0.hi, line.hi), range.hi));
            range.lo = std::max(range.lo, lo);
        }
        if (meets(a1)) {
            QV_CERT_LET(hi, clear_of(std::min(a1.lo, line.lo), range.lo));
            range.hi = std::min(range.hi, hi);
        }
        // Trimming must leave a proper interval, or there is nothing to search and no proof that
        // nothing was missed.
        if (!(range.lo < range.hi)) return refuse(Uncertifiable::UnresolvedRoot);
    }
    QV_CERT_LET(roots, isolate_1d(pair, kind, range));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        QV_CERT_LET(e, scalar_event(pair, kind, roots[i]));
        const Raw raw{kind, roots[i], e.t, pair.occluder, static_cast<std::uint8_t>(site)};
        QV_CERT_LET(keep, entry_in_cell(raw, ctx));
        if (keep) QV_CERT_CHECK(out.push_back(raw));
    }
    return {};
}

// Gathers all candidates of one occluder in three groups: the start lying on its surface, a
// grazing ray, and crossings of its grid lines by the ray and by the start.
CertResult<void> occluder_candidates(const CellPair& pair, double t_hi, bool last_col, bool last_row,
                                     bool first_col, bool first_row, TrackedVec<Raw>& out) {
    const SliceContext& ctx = *pair.context;
    const Cell& occ = pair.occluder;
    const Iv slice{ctx.s_lo, ctx.s_hi};
    {
        const Kind kind{EventTag::StartGap, {}};
        QV_CERT_LET(roots, isolate_1d(pair, kind, slice));
        for (std::size_t i = 0; i < roots.size(); ++i) {
            QV_CERT_LET(r, ray(pair, Ad::constant(Iv::point(kStartParameter)), roots[i]));
            // The start must be strictly within the occluder. One that may touch the border is
            // refused, because the neighbouring cell could claim the same event.
            QV_CERT_LET(inside, occ.strict_contains(r.x.v.lo, r.x.v.hi, r.z.v.lo, r.z.v.hi));
            if (!inside) {
                QV_CERT_LET(touches, occ.may_contain(r.x.v.lo, r.x.v.hi, r.z.v.lo, r.z.v.hi));
                if (touches) return refuse(Uncertifiable::CoincidentEvent);
                continue;
            }
            QV_CERT_CHECK(out.push_back(Raw{kind, roots[i], Iv::point(kStartParameter), occ,
                                            static_cast<std::uint8_t>(Site::StartOnSurface)}));
        }
    }
    // At or below the start parameter the box in t would be empty or reversed, so there is no
    // tangency to look for.
    if (t_hi > kStartParameter) {
        QV_CERT_LET(boxes, isolate_2d(pair, slice, t_hi));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Raw raw{Kind{EventTag::Tangency, {}}, boxes[i].s, boxes[i].t, occ,
                          static_cast<std::uint8_t>(Site::CellTangency)};
            QV_CERT_LET(keep, root_in_cell(raw, ctx));
            if (keep) QV_CERT_CHECK(out.push_back(raw));
        }
    }
    QV_CERT_LET(x1, Iv::add(occ.x0, Iv::point(occ.dx)));
    QV_CERT_LET(z1, Iv::add(occ.z0, Iv::point(occ.dz)));
    // Each cell searches its own low lines, and only the last column or row adds its high one, so
    // a shared line is searched once. With 4 grid columns there are 3 cells: each gives its x0 and
    // the last also its x1, which covers all 4 lines.
    QV_CERT_CHECK(add_crossings(pair, Kind{EventTag::CrossX, occ.x0}, first_col ? Site::BorderXLine : Site::InteriorXLine, out));
    QV_CERT_CHECK(add_crossings(pair, Kind{EventTag::CrossZ, occ.z0}, first_row ? Site::BorderZLine : Site::InteriorZLine, out));
    if (last_col) QV_CERT_CHECK(add_crossings(pair, Kind{EventTag::CrossX, x1}, Site::BorderXLine, out));
    if (last_row) QV_CERT_CHECK(add_crossings(pair, Kind{EventTag::CrossZ, z1}, Site::BorderZLine, out));
    QV_CERT_CHECK(add_start_crossings(pair, Kind{EventTag::StartCrossX, occ.x0}, Site::StartOnXLine, out));
    QV_CERT_CHECK(add_start_crossings(pair, Kind{EventTag::StartCrossZ, occ.z0}, Site::StartOnZLine, out));
    if (last_col) QV_CERT_CHECK(add_start_crossings(pair, Kind{EventTag::StartCrossX, x1}, Site::StartOnXLine, out));
    if (last_row) QV_CERT_CHECK(add_start_crossings(pair, Kind{EventTag::StartCrossZ, z1}, Site::StartOnZLine, out));
    return {};
}

// The upper ray parameter beyond which the ray, climbing from the lowest
// possible origin height, is above every height of the grid.
CertResult<double> reach_parameter(const CellPair& self, const SliceContext& ctx) {
    QV_CERT_LET(o, origin(self, Iv{ctx.s_lo, ctx.s_hi}));
    const double hmax = ctx.dem.highest();
    Iv d{0.0, 0.0};
    if (!(hmax == 0.0 && o.y.v.lo == 0.0)) {
        const double diff = hmax - o.y.v.lo;
        QV_CERT_LET(dd, stepped(diff, diff));
        d = dd;
    }
    QV_CERT_LET(q, Iv::div(d, Iv::point(ctx.sun_dir[1])));
    if (q.hi == std::numeric_limits<double>::infinity()) return 1e30;
    return std::min(next_up(q.hi), 1e30);
}

}  // namespace

// Returns the events strictly inside the receiver cell in ascending, disjoint order along the
// slice. The receiver's own cell is among the occluders. One refusal anywhere refuses the whole
// slice.
CertResult<TrackedVec<Raw>> enumerate_candidates(const SliceContext& context) {
    const Dem& dem = context.dem;
    QV_CERT_LET(receiver, dem.cell(context.col, context.row));
    const CellPair self{&context, receiver, receiver};
    QV_CERT_LET(t_hi, reach_parameter(self, context));
    TrackedVec<Raw> candidates("inverse-cert-candidates");
    // Adding 1 to l instead of subtracting it from the unsigned row count avoids wrapping round
    // when that count is 0.
    for (std::uint64_t l = 0; l + 1 < dem.rows; ++l) {
        for (std::uint64_t k = 0; k + 1 < dem.cols; ++k) {
            QV_CERT_LET(occluder, dem.cell(k, l));
            const CellPair pair{&context, receiver, occluder};
            QV_CERT_CHECK(occluder_candidates(pair, t_hi, k + 2 == dem.cols, l + 2 == dem.rows, k == 0, l == 0,
                                              candidates));
        }
    }
    TrackedVec<Raw> inside("inverse-cert-inside-roots");
    QV_CERT_CHECK(inside.reserve(candidates.size()));
    const Iv a0 = context.axis_flag == 0 ? receiver.x0 : receiver.z0;
    QV_CERT_LET(a1, far_edge(a0, context.axis_flag == 0 ? receiver.dx : receiver.dz));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Raw r = candidates[i];
        // Strictly inside the receiver's extent is kept, strictly outside is dropped, and anything
        // that may touch an end is refused.
        if (r.s.lo > a0.hi && a1.lo > r.s.hi) {
            QV_CERT_CHECK(inside.push_back(r));
        } else if (!(a0.lo > r.s.hi || r.s.lo > a1.hi)) {
            return refuse(Uncertifiable::CoincidentEvent);
        }
    }
    // Once sorted by lower end, comparing neighbours is enough to show that all enclosures are
    // disjoint. [1, 1.2] followed by [1.1, 1.3] is refused, since the order of those two events is
    // unknown.
    sort_by_total_order(inside, [](const Raw& r) { return r.s.lo; });
    for (std::size_t i = 1; i < inside.size(); ++i)
        if (!(inside[i - 1].s.hi < inside[i].s.lo)) return refuse(Uncertifiable::CoincidentEvent);
    return inside;
}

}  // namespace qv::trace::geometry_cert
