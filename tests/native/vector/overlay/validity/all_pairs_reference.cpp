/*
 * Decides whether polygons are valid by comparing every pair of edges and rings directly, and
 * reports each finding as a sentence. Each ring is first checked alone and reduced to its points,
 * a present flag and a clean flag. Pairs of rings are then compared for conflicts and touches, on
 * which the tests for holes, a connected interior and separate components are built. Those flags
 * steer the later steps: rings that are not present drop out of comparisons, and tests that need a
 * simple closed ring run on clean ones only.
 */
#include "all_pairs_reference.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::validity::all_pairs {
namespace {

enum class Where { Outside, Inside, Boundary };

// Positive when p lies left of a->b, negative when right, zero when collinear. Callers use only
// the sign.
double side(const model::Point& a, const model::Point& b, const model::Point& p) {
    return exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
}

// Both ends count as on the edge. The box test is what limits the collinear line to the edge
// itself.
bool on_edge(const model::Point& p, const model::Point& a, const model::Point& b) {
    return side(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Nonzero winding, so the ring's direction does not matter. An empty ring gives Outside.
Where where(const model::Point& p, std::span<const model::Point> ring) {
    long winding = 0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const model::Point& a = ring[k];
        const model::Point& b = ring[k + 1];
        if (on_edge(p, a, b)) return Where::Boundary;
        // The height ranges are half-open, so a vertex level with p is not counted by both of its
        // edges. For the square (0,0), (4,0), (4,4), (0,4) and p = (2,2), the right edge rises
        // with p on its left and adds one; the falling left edge also has p on its left and adds
        // nothing, so the winding is 1.
        if (a.y <= p.y && p.y < b.y && side(a, b, p) > 0.0) ++winding;
        else if (b.y <= p.y && p.y < a.y && side(a, b, p) < 0.0) --winding;
    }
    return winding != 0 ? Where::Inside : Where::Outside;
}

// Drops consecutive repeats only, so the closing point of a ring survives and a later return to an
// earlier vertex is still seen.
model::Ring deduplicated(std::span<const model::Point> ring) {
    model::Ring out;
    for (const model::Point& p : ring)
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    return out;
}

// Reads front and back, so the ring must not be empty.
bool closed(std::span<const model::Point> ring) {
    return ring.front().x == ring.back().x && ring.front().y == ring.back().y;
}

// Too few points or a non-finite coordinate ends the checks, since the later ones compute with the
// coordinates. An unclosed ring is still checked further.
void ring_findings(std::span<const model::Point> ring, const std::string& label, std::vector<std::string>& out) {
    const std::size_t n = ring.size();
    if (n < 4) {
        out.push_back(label + " has fewer than four coordinates");
        return;
    }
    if (!closed(ring)) out.push_back(label + " is not closed");
    for (const model::Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            out.push_back(label + " contains NaN or infinity");
            return;
        }
    }
    const model::Ring d = deduplicated(ring);
    // Lobes of opposite direction cancel: the bow-tie (0,0), (2,2), (2,0), (0,2) has zero area and
    // also self-intersects, giving two findings.
    if (exact::predicates::signed_area2(d) == 0.0) out.push_back(label + " has zero signed area");
    if (d.size() < 3) return;
    const std::size_t edges = d.size() - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        for (std::size_t j = i + 1; j < edges; ++j) {
            // Neighbouring edges share one vertex by right; two shared points mean that one folds
            // back over the other. The first and last edges are neighbours only if the ring is
            // closed.
            const bool neighbours = j == i + 1 || (closed(ring) && i == 0 && j == edges - 1);
            const std::size_t shared = sweep::intersections({d[i], d[i + 1]}, {d[j], d[j + 1]}).size();
            if (neighbours ? shared > 1 : shared > 0) {
                out.push_back(label + " self-intersects");
                return;
            }
        }
    }
}

bool finite_ring(std::span<const model::Point> ring) {
    if (ring.size() < 4) return false;
    for (const model::Point& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// A ring with its facts: present (four finite points or more), clean (no
// finding), its points without repeats.
struct R {
    model::Ring d;
    bool present;
    // Clean implies present, because both too few points and non-finite ones leave a finding.
    bool clean;
};

// 0 for angles from zero up to but excluding half a turn, 1 for the rest.
int half(const model::Point& p, const model::Point& q) { return (q.y > p.y || (q.y == p.y && q.x > p.x)) ? 0 : 1; }

// Angle order of q around p, counter-clockwise from the positive x axis.
bool before(const model::Point& p, const model::Point& q, const model::Point& r) {
    // The sign of side orders two directions only when they are less than half a turn apart, hence
    // the split into halves first.
    return half(p, q) != half(p, r) ? half(p, q) < half(p, r) : side(p, q, r) > 0.0;
}

// Neighbours of p on clean ring d: the ends of the edge it lies inside, or
// the vertices before and after it.
std::vector<model::Point> neighbours_of(const model::Point& p, const model::Ring& d) {
    // The last point repeats the first, so there are m distinct vertices. Vertices are searched
    // before edges: on_edge also accepts an edge's ends, and would return p as its own neighbour.
    const std::size_t m = d.size() - 1;
    for (std::size_t v = 0; v < m; ++v)
        if (d[v] == p) return {d[(v + m - 1) % m], d[v + 1]};
    for (std::size_t k = 0; k < m; ++k)
        if (on_edge(p, d[k], d[k + 1])) return {d[k], d[k + 1]};
    return {};
}

// p must lie on both rings, since two neighbours are read from each. A direction common to both
// rings counts as crossing, which leaves only strict comparisons for the interleaving test.
bool cross_at(const model::Point& p, const model::Ring& a, const model::Ring& b) {
    const std::vector<model::Point> na = neighbours_of(p, a);
    const std::vector<model::Point> nb = neighbours_of(p, b);
    for (const model::Point& x : na)
        for (const model::Point& y : nb)
            if (half(p, x) == half(p, y) && side(p, x, y) == 0.0) return true;
    // Count b's neighbours strictly between a's two, going counter-clockwise
    // from a's first: exactly one means they interleave.
    const auto between = [&](const model::Point& q) {
        const model::Point& lo = na[0];
        const model::Point& hi = na[1];
        // If a's first neighbour does not come before its second, the arc wraps past the positive
        // x axis, and q need only be after the first or before the second.
        return before(p, lo, hi) ? before(p, lo, q) && before(p, q, hi) : before(p, lo, q) || before(p, q, hi);
    };
    return between(nb[0]) != between(nb[1]);
}

struct Facts {
    bool conflict = false;
    std::vector<model::Point> touches;
};

// Two shared points mean edges running along each other, and a point inside both edges is a proper
// crossing; either is a conflict. A point at an end of either edge is only a touch until cross_at
// has looked at the rings around it, which needs clean rings. Touches are returned empty on
// conflict.
Facts facts_of(const R& a, const R& b) {
    Facts f;
    if (!a.present || !b.present) return f;
    for (std::size_t i = 0; i + 1 < a.d.size(); ++i) {
        for (std::size_t j = 0; j + 1 < b.d.size(); ++j) {
            const model::Segment ea{a.d[i], a.d[i + 1]};
            const model::Segment eb{b.d[j], b.d[j + 1]};
            const std::vector<model::Point> shared = sweep::intersections(ea, eb);
            if (shared.size() == 2) return {true, {}};
            if (shared.size() == 1) {
                const model::Point& p = shared[0];
                const bool end_a = p == ea.start || p == ea.end;
                const bool end_b = p == eb.start || p == eb.end;
                if (!end_a && !end_b) return {true, {}};
                if (std::find(f.touches.begin(), f.touches.end(), p) == f.touches.end()) f.touches.push_back(p);
            }
        }
    }
    if (a.clean && b.clean)
        for (const model::Point& p : f.touches)
            if (cross_at(p, a.d, b.d)) return {true, {}};
    return f;
}

// For clean rings without a conflict, one vertex off the boundary settles the side for the whole
// ring. Boundary means that no vertex of r is off s.
Where first_off(const R& r, const R& s) {
    for (const model::Point& p : r.d) {
        const Where w = where(p, s.d);
        if (w != Where::Boundary) return w;
    }
    return Where::Boundary;
}

// Whether the touches form a cycle through rings and points.
bool has_cycle(const std::vector<std::pair<std::size_t, model::Point>>& links) {
    std::vector<std::pair<int, int>> edges;
    std::vector<model::Point> points;
    std::size_t rings = 0;
    for (const auto& [r, p] : links) rings = std::max(rings, r + 1);
    for (const auto& [r, p] : links) {
        std::size_t k = 0;
        while (k < points.size() && !(points[k] == p)) ++k;
        if (k == points.size()) points.push_back(p);
        const std::pair<int, int> edge{static_cast<int>(r), static_cast<int>(rings + k)};
        // A ring touching two others at one point is linked to it twice, and the repeat would pass
        // for a cycle. Three holes meeting at one point give six links but three edges, and no
        // cycle. Two rings touching at two points give four edges, the last of which closes one.
        if (std::find(edges.begin(), edges.end(), edge) == edges.end()) edges.push_back(edge);
    }
    // A forest has fewer edges than nodes in each component: count by
    // repeated relabelling.
    std::vector<int> label(rings + points.size());
    for (std::size_t i = 0; i < label.size(); ++i) label[i] = static_cast<int>(i);
    for (const auto& [u, v] : edges) {
        // Copied because the relabelling overwrites label[u] while it is still being compared
        // against.
        const int lu = label[u];
        const int lv = label[v];
        if (lu == lv) return true;
        for (int& l : label)
            if (l == lu) l = lv;
    }
    return false;
}

}  // namespace

ValidityReport is_valid_polygonal(std::span<const model::Polygon> polygons) {
    ValidityReport report;
    std::vector<std::string>& out = report.reasons;
    std::vector<std::vector<R>> all(polygons.size());
    std::vector<std::vector<std::vector<std::string>>> found(polygons.size());
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const std::string name = "polygon " + std::to_string(k);
        // Index 0 is the exterior and hole h sits at index h + 1, so messages subtract one.
        for (std::size_t r = 0; r <= polygons[k].holes.size(); ++r) {
            const model::Ring& ring = r == 0 ? polygons[k].exterior : polygons[k].holes[r - 1];
            std::vector<std::string> f;
            ring_findings(ring, r == 0 ? name + " exterior" : name + " hole " + std::to_string(r - 1), f);
            const bool present = finite_ring(ring);
            all[k].push_back(R{present ? deduplicated(ring) : model::Ring{}, present, f.empty()});
            found[k].push_back(std::move(f));
        }
    }
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const std::string name = "polygon " + std::to_string(k);
        const std::vector<R>& rs = all[k];
        out.insert(out.end(), found[k][0].begin(), found[k][0].end());
        for (std::size_t h = 1; h < rs.size(); ++h) {
            out.insert(out.end(), found[k][h].begin(), found[k][h].end());
            // A hole that is malformed but not empty already has its own finding and gets no
            // second one here. An empty hole, or any hole of a shell that is not present, is
            // reported.
            const bool inside =
                rs[0].present && !polygons[k].holes[h - 1].empty() &&
                (!rs[h].present || (!facts_of(rs[0], rs[h]).conflict && first_off(rs[h], rs[0]) == Where::Inside));
            if (!inside) out.push_back(name + " hole " + std::to_string(h - 1) + " is not strictly inside its shell");
        }
        for (std::size_t a = 1; a < rs.size(); ++a) {
            for (std::size_t b = a + 1; b < rs.size(); ++b) {
                if (!rs[a].present || !rs[b].present) continue;
                // Containment is tested both ways, because a hole nested in another has no edge
                // conflict with it.
                if (facts_of(rs[a], rs[b]).conflict || first_off(rs[a], rs[b]) == Where::Inside ||
                    first_off(rs[b], rs[a]) == Where::Inside)
                    out.push_back(name + " holes " + std::to_string(a - 1) + " and " + std::to_string(b - 1) +
                                  " overlap");
            }
        }
        std::vector<std::pair<std::size_t, model::Point>> links;
        for (std::size_t a = 0; a < rs.size(); ++a) {
            for (std::size_t b = a + 1; b < rs.size(); ++b) {
                if (!rs[a].clean || !rs[b].clean) continue;
                const Facts f = facts_of(rs[a], rs[b]);
                if (f.conflict) continue;
                for (const model::Point& p : f.touches) {
                    links.emplace_back(a, p);
                    links.emplace_back(b, p);
                }
            }
        }
        if (has_cycle(links)) out.push_back(name + " interior is disconnected");
    }
    // The first vertex of i's shell that is off all of j's present rings decides. Lying in a hole
    // of j counts as outside, so a component may sit within another's hole.
    const auto inside_other = [&](std::size_t i, std::size_t j) {
        for (const model::Point& p : all[i][0].d) {
            const Where w = where(p, all[j][0].d);
            if (w == Where::Boundary) continue;
            if (w == Where::Outside) return false;
            bool on_hole = false;
            for (std::size_t h = 1; h < all[j].size(); ++h) {
                if (!all[j][h].present) continue;
                const Where in_hole = where(p, all[j][h].d);
                if (in_hole == Where::Inside) return false;
                on_hole = on_hole || in_hole == Where::Boundary;
            }
            if (!on_hole) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        for (std::size_t j = i + 1; j < polygons.size(); ++j) {
            if (!all[i][0].present || !all[j][0].present) continue;
            bool overlap = false;
            for (const R& a : all[i])
                for (const R& b : all[j]) overlap = overlap || facts_of(a, b).conflict;
            if (overlap || inside_other(i, j) || inside_other(j, i))
                out.push_back("polygon components " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
        }
    }
    report.valid = out.empty();
    return report;
}

}  // namespace qv::vector::overlay::validity::all_pairs
