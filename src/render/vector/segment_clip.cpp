#include "render/vector/segment_clip.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::vector {

ClippedSegment clip_stroke_to_view(Point2 a, Point2 b, float width, std::uint32_t view_width,
                                   std::uint32_t view_height) {
    ClippedSegment out{a, b, width, true, true};
    if (view_width == 0 || view_height == 0) return out;
    // Pixels from the view's centre: the vertex stage scales clip
    // coordinates by half the viewport.
    const double sx = 0.5 * view_width;
    const double sy = 0.5 * view_height;
    const double ax = a[0] * sx, ay = a[1] * sy;
    const double bx = b[0] * sx, by = b[1] * sy;
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0)) return out;
    const double ux = dx / length, uy = dy / length;
    // The segment's line as c + s u, with c its point nearest the view's
    // centre, found from the cross product d x a of the ends' difference
    // (exact for float ends) and an end. Kahan's determinant gives it to the
    // accuracy of the result itself, so c is exact to a fraction of a pixel
    // even with both ends 1e18 pixels away; u only steps from c across the
    // view, where its rounding is far below a pixel.
    const double p1 = dy * ax;
    const double e1 = std::fma(dy, ax, -p1);
    const double cross = std::fma(dx, ay, -p1) - e1;
    const double offset = cross / length;
    const double cx = -uy * offset, cy = ux * offset;
    const double sa = ax * ux + ay * uy;
    const double sb = bx * ux + by * uy;

    const double stroke = std::max(static_cast<double>(width), 1.0);
    const double margin = stroke + 2.0;
    const double limit_x = sx + margin, limit_y = sy + margin;
    // Liang-Barsky on the parameter s, within the segment's own range.
    double s0 = sa, s1 = sb;
    const auto edge = [&](double p, double q) {
        // Keeps p s <= q.
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            s0 = std::max(s0, r);
        } else {
            s1 = std::min(s1, r);
        }
        return true;
    };
    const bool inside = edge(-ux, cx + limit_x) && edge(ux, limit_x - cx) && edge(-uy, cy + limit_y) &&
                        edge(uy, limit_y - cy) && s0 <= s1;
    if (!inside) return {{0.0f, 0.0f}, {0.0f, 0.0f}, width, false, false};

    const double px0 = cx + s0 * ux, py0 = cy + s0 * uy;
    const double px1 = cx + s1 * ux, py1 = cy + s1 * uy;
    const double half = 0.5 * stroke;
    const double diagonal = std::hypot(2.0 * sx, 2.0 * sy);
    const double wide = diagonal + 2.0;
    if (half > 2.0 * wide) {
        // A stroke wider than the view shows, at most, one straight edge and
        // its butt ends. It becomes a band of half width `wide` whose edge
        // on the view's side stays where it is (or, when the whole view is
        // inside, just beyond the view's far corner), moved across itself so
        // that its ends keep their lines; ends far out are cut where no
        // pixel can see them.
        const double distance = std::hypot(cx, cy);
        const double nx = distance > 0.0 ? cx / distance : -uy;
        const double ny = distance > 0.0 ? cy / distance : ux;
        const double near_edge = std::max(distance - half, -(0.5 * diagonal + 2.0));
        if (near_edge > 0.5 * diagonal + 2.0) return {{0.0f, 0.0f}, {0.0f, 0.0f}, width, false, false};
        const double moved = near_edge + wide;
        const double reach = 0.5 * diagonal + 2.0 * wide + 2.0;
        const double t0 = std::max(s0, -reach), t1 = std::min(s1, reach);
        if (!(t0 < t1)) return {{0.0f, 0.0f}, {0.0f, 0.0f}, width, false, false};
        const double bx0 = nx * moved + t0 * ux, by0 = ny * moved + t0 * uy;
        const double bx1 = nx * moved + t1 * ux, by1 = ny * moved + t1 * uy;
        return {{static_cast<float>(bx0 / sx), static_cast<float>(by0 / sy)},
                {static_cast<float>(bx1 / sx), static_cast<float>(by1 / sy)},
                static_cast<float>(2.0 * wide),
                false,
                false};
    }
    out.start = {static_cast<float>(px0 / sx), static_cast<float>(py0 / sy)};
    out.end = {static_cast<float>(px1 / sx), static_cast<float>(py1 / sy)};
    out.start_kept = s0 == sa;
    out.end_kept = s1 == sb;
    if (out.start_kept) out.start = a;
    if (out.end_kept) out.end = b;
    return out;
}

}  // namespace qv::render::vector
