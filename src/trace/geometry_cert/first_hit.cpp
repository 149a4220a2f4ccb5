/*
 * Decides whether terrain blocks the ray from one receiver position by testing it against the grid
 * cells in turn. axis_span clips the ray to a cell's x and z slabs, and the gap to the surface is
 * then enclosed over the clipped range, which is bisected until the pieces have definite signs. A
 * proven block returns true at once and a doubtful cell refuses, so false means that no cell was
 * left in doubt.
 */
#include "trace/geometry_cert/first_hit.hpp"

#include <cmath>

#include "trace/geometry_cert/cert_try.hpp"

namespace qv::trace::geometry_cert {

namespace {

CertResult<Iv> line_minus_origin(Iv line, Iv o) {
    if (line.is_zero() && o.is_zero()) return Iv{0.0, 0.0};
    return stepped(line.lo - o.hi, line.hi - o.lo);
}

// max / min ignoring NaN operands.
double max_ignoring_nan(double a, double b) { return std::fmax(a, b); }
double min_ignoring_nan(double a, double b) { return std::fmin(a, b); }

// 0 means undecided: the interval touches or contains zero.
int gap_sign(Iv g) {
    if (g.lo > 0.0) return 1;
    if (g.hi < 0.0) return -1;
    return 0;
}

}  // namespace

CertResult<std::optional<AxisSpan>> axis_span(Iv o, Iv g0, Iv g1, double w, double t_min, double t_max) {
    // A ray parallel to the grid lines keeps its position: between lines at 0 and 1, an origin at
    // 0.5 spans the whole range, one at 2 never enters, and one at exactly 1 is refused.
    if (w == 0.0) {
        if (o.lo > g0.hi && o.hi < g1.lo) return std::optional<AxisSpan>{AxisSpan{Iv::point(t_min), Iv::point(t_max)}};
        if (o.hi < g0.lo || o.lo > g1.hi) return std::optional<AxisSpan>{};
        return refuse(Uncertifiable::FirstHit);
    }
    QV_CERT_LET(d0, line_minus_origin(g0, o));
    QV_CERT_LET(d1, line_minus_origin(g1, o));
    QV_CERT_LET(ta, Iv::div(d0, Iv::point(w)));
    QV_CERT_LET(tb, Iv::div(d1, Iv::point(w)));
    // With w = -0.5, origin 0.5 and lines at 0 and 1, ta is about 1 and tb about -1, so they swap
    // to keep entry before exit.
    if (w > 0.0) return std::optional<AxisSpan>{AxisSpan{ta, tb}};
    return std::optional<AxisSpan>{AxisSpan{tb, ta}};
}

CertResult<bool> classify_first_hit(const SliceContext& context, double p) {
    const Dem& dem = context.dem;
    QV_CERT_LET(receiver, dem.cell(context.col, context.row));
    const Iv at = Iv::point(p);
    QV_CERT_LET(o, origin(CellPair{&context, receiver, receiver}, at));
    const double t_min = context.t_min, t_max = context.t_max;
    TrackedVec<Iv> queue("inverse-cert-first-hit-queue");
    for (std::uint64_t l = 0; l + 1 < dem.rows; ++l) {
        for (std::uint64_t k = 0; k + 1 < dem.cols; ++k) {
            QV_CERT_LET(cell, dem.cell(k, l));
            QV_CERT_LET(x1, cell.x1());
            QV_CERT_LET(z1, cell.z1());
            QV_CERT_LET(sx, axis_span(o.x.v, cell.x0, x1, context.sun_dir[0], t_min, t_max));
            if (!sx) continue;
            QV_CERT_LET(sz, axis_span(o.z.v, cell.z0, z1, context.sun_dir[2], t_min, t_max));
            if (!sz) continue;
            // Both ends are uncertain, so two ranges matter below: [entry.lo, exit.hi] holds every
            // parameter that may lie over the cell, [entry.hi, exit.lo] only those that surely do.
            const Iv entry{max_ignoring_nan(max_ignoring_nan(sx->entry.lo, sz->entry.lo), t_min),
                           max_ignoring_nan(max_ignoring_nan(sx->entry.hi, sz->entry.hi), t_min)};
            const Iv exit{min_ignoring_nan(min_ignoring_nan(sx->exit.lo, sz->exit.lo), t_max),
                          min_ignoring_nan(min_ignoring_nan(sx->exit.hi, sz->exit.hi), t_max)};
            if (entry.lo > exit.hi) continue;
            const CellPair pair{&context, receiver, cell};
            QV_CERT_LET(whole, gap(pair, Ad::constant(Iv{entry.lo, exit.hi}), at));
            if (whole.v.lo > 0.0) continue;
            if (entry.hi >= exit.lo) return refuse(Uncertifiable::FirstHit);
            const bool entered = t_min < entry.lo && entry.hi < t_max;
            // Both entry bounds are clamped to at least t_min, so entry.hi == t_min means that the
            // ray starts over this cell.
            if (!entered && entry.hi != t_min) return refuse(Uncertifiable::FirstHit);
            QV_CERT_LET(ge_ad, gap(pair, Ad::constant(entry), at));
            const Iv ge = ge_ad.v;
            if (entered && ge.hi < 0.0) return true;

            queue.clear();
            QV_CERT_CHECK(queue.push_back(Iv{entry.lo, exit.hi}));
            bool seen = false;
            int previous = 0;
            std::uint64_t pieces = 0;
            while (!queue.empty()) {
                if (++pieces > kMaxIsolationPieces) return refuse(Uncertifiable::FirstHit);
                const Iv piece = queue[queue.size() - 1];
                queue.pop_back();
                QV_CERT_LET(g, gap(pair, Ad::constant(piece), at));
                const int sign = gap_sign(g.v);
                const double over_lo = max_ignoring_nan(piece.lo, entry.hi), over_hi = min_ignoring_nan(piece.hi, exit.lo);
                const bool overlaps = over_hi > over_lo;
                if (sign != 0) {
                    if (!overlaps) continue;
                    // In the starting cell one sign alone proves nothing; it takes two opposite
                    // signs over the certain range to show a crossing.
                    if ((sign < 0 && entered) || (seen && sign != previous)) return true;
                    previous = sign;
                    seen = true;
                    continue;
                }
                if (overlaps) {
                    // A single point gives a tighter enclosure than the whole piece and can reveal
                    // a sign change earlier.
                    const double m = midpoint(over_lo, over_hi);
                    if (over_lo < m && m < over_hi) {
                        QV_CERT_LET(gm, gap(pair, Ad::constant(Iv::point(m)), at));
                        const int ms = gap_sign(gm.v);
                        if (ms != 0) {
                            if (seen && ms != previous) return true;
                            previous = ms;
                            seen = true;
                        }
                    }
                }
                const double mb = midpoint(piece.lo, piece.hi);
                if (!(piece.lo < mb && mb < piece.hi)) return refuse(Uncertifiable::FirstHit);
                // The upper half goes in first, so the lower one is popped next and pieces are
                // visited in rising ray parameter.
                QV_CERT_CHECK(queue.push_back(Iv{mb, piece.hi}));
                QV_CERT_CHECK(queue.push_back(Iv{piece.lo, mb}));
            }
            // No crossing was found, but an entered cell is clear only if the gap at its entry is
            // proven positive.
            if (ge.lo > 0.0 || !entered || ge.hi < 0.0) continue;
            return refuse(Uncertifiable::FirstHit);
        }
    }
    return false;
}

}  // namespace qv::trace::geometry_cert
