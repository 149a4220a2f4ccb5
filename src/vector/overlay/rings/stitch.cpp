#include "vector/overlay/rings/stitch.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/faces/keys.hpp"
#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::rings {
namespace {

using faces::PointKey;
using faces::point_key;

// 1 for directions at angles in [0, pi), 0 for [pi, 2 pi); a NaN component
// gives 0.
int half_plane(double dx, double dy) { return (dy > 0.0 || (dy == 0.0 && dx >= 0.0)) ? 1 : 0; }

// Sign of the cross product u x v: positive when v lies counter-clockwise of u.
double turn(double ux, double uy, double vx, double vy) {
    return exact::predicates::orient2d_with_stage(0.0, 0.0, ux, uy, vx, vy).value;
}

struct Direction {
    double x;
    double y;
};

// -0 and +0 are one coordinate here, as they are to every side test.
PointKey numeric_key(const model::Point& p) { return point_key(model::Point{p.x + 0.0, p.y + 0.0}); }


// Whether the closed ring passes no vertex twice (its closing point aside),
// the vertices compared as the walk below compares them.
bool passes_each_vertex_once(const model::Ring& ring) {
    if (ring.size() < 2 || numeric_key(ring.front()) != numeric_key(ring.back())) return false;
    std::vector<PointKey> keys;
    keys.reserve(ring.size() - 1);
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) keys.push_back(numeric_key(ring[k]));
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

}  // namespace

std::vector<model::Ring> split_at_repeated_vertices(const model::Ring& ring) {
    std::vector<model::Ring> loops;
    // The common case, which the walk would give back whole.
    if (passes_each_vertex_once(ring)) {
        if (ring.size() >= 4) loops.push_back(ring);
        return loops;
    }
    // The walk so far, and where each of its points stands in it: a point
    // met again closes the loop since its first visit, which is taken off.
    std::vector<model::Point> walk;
    std::map<PointKey, std::size_t> at;
    for (const model::Point& p : ring) {
        const auto found = at.find(numeric_key(p));
        if (found == at.end()) {
            at.emplace(numeric_key(p), walk.size());
            walk.push_back(p);
            continue;
        }
        const std::size_t first = found->second;
        model::Ring loop(walk.begin() + static_cast<std::ptrdiff_t>(first), walk.end());
        loop.push_back(p);
        for (std::size_t k = first + 1; k < walk.size(); ++k) at.erase(numeric_key(walk[k]));
        walk.resize(first + 1);
        if (loop.size() >= 4) loops.push_back(std::move(loop));
    }
    return loops;
}

model::OverlayOutcome<std::vector<model::Ring>> stitch(std::span<const model::Segment> edges) {
    const std::size_t n = edges.size();
    std::vector<model::Ring> rings;
    if (n == 0) return rings;

    // The edges grouped by start point, each group by end point and then by
    // index: one sorted list, and beside it each start point once with where
    // its group begins, searched by halving. The overlay hands its edges over
    // in that order already, so they are sorted only when they are not.
    std::vector<PointKey> start_keys(n);
    std::vector<PointKey> end_keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        start_keys[i] = point_key(edges[i].start);
        end_keys[i] = point_key(edges[i].end);
    }
    const auto edge_less = [&](std::size_t a, std::size_t b) {
        if (start_keys[a] != start_keys[b]) return start_keys[a] < start_keys[b];
        if (end_keys[a] != end_keys[b]) return end_keys[a] < end_keys[b];
        return a < b;
    };
    std::vector<std::size_t> outgoing(n);
    for (std::size_t i = 0; i < n; ++i) outgoing[i] = i;
    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i) in_order = edge_less(i - 1, i);
    if (!in_order) std::sort(outgoing.begin(), outgoing.end(), edge_less);
    std::vector<PointKey> group_keys;
    std::vector<std::size_t> group_starts;
    for (std::size_t k = 0; k < n; ++k) {
        if (k == 0 || start_keys[outgoing[k]] != group_keys.back()) {
            group_keys.push_back(start_keys[outgoing[k]]);
            group_starts.push_back(k);
        }
    }
    group_starts.push_back(n);
    // The group of the edges leaving the point with this key; none past the end.
    const auto group_of = [&](const PointKey& key) {
        const auto found = std::lower_bound(group_keys.begin(), group_keys.end(), key);
        if (found == group_keys.end() || *found != key) return group_keys.size();
        return static_cast<std::size_t>(found - group_keys.begin());
    };
    const auto group_size = [&](std::size_t g) { return group_starts[g + 1] - group_starts[g]; };

    // The edges still to walk; the walk starts at the lowest of them.
    std::vector<char> used(n, 0);
    std::size_t lowest_unused = 0;
    std::vector<std::size_t> candidates;
    // The points of the walk that it can pass twice: only a point left by two
    // edges or more can be met again by its bit pattern, and only a point with
    // a zero coordinate can be met again as the other zero. A ring none of
    // whose such points repeats passes each vertex once and is kept whole.
    std::vector<PointKey> may_repeat;
    const auto watch = [&](const model::Point& p, std::size_t leaving_edges) {
        if (leaving_edges >= 2 || p.x == 0.0 || p.y == 0.0) may_repeat.push_back(numeric_key(p));
    };
    for (;;) {
        while (lowest_unused < n && used[lowest_unused] != 0) ++lowest_unused;
        if (lowest_unused == n) break;
        std::size_t current = lowest_unused;
        const model::Point origin = edges[current].start;
        model::Ring ring{origin};
        may_repeat.clear();
        watch(origin, group_size(group_of(start_keys[current])));
        for (;;) {
            if (used[current] != 0) return model::overlay_error("boundary edge reused while stitching");
            used[current] = 1;
            const model::Point v = edges[current].end;
            ring.push_back(v);
            // Closed by number, so a loop back to its origin closes whichever
            // sign its zero coordinates carry.
            if (v.x == origin.x && v.y == origin.y) break;

            const std::size_t g = group_of(end_keys[current]);
            if (g == group_keys.size()) {
                return model::overlay_error("open boundary after snap-rounded subdivision at " + model::debug_render(v));
            }
            const auto first = outgoing.begin() + static_cast<std::ptrdiff_t>(group_starts[g]);
            const auto last = outgoing.begin() + static_cast<std::ptrdiff_t>(group_starts[g + 1]);
            watch(v, group_size(g));
            std::size_t chosen;
            if (last - first == 1) {
                // The one edge leaving v, the common case: nothing to choose.
                if (used[*first] != 0) return model::overlay_error("no unused outgoing boundary edge while stitching");
                chosen = *first;
            } else {
                candidates.clear();
                for (auto it = first; it != last; ++it)
                    if (used[*it] == 0) candidates.push_back(*it);
                if (candidates.empty()) return model::overlay_error("no unused outgoing boundary edge while stitching");

                auto direction = [&](std::size_t index) {
                    return Direction{edges[index].end.x - v.x, edges[index].end.y - v.y};
                };
                if (candidates.size() >= 2) {
                    // Counter-clockwise from the positive x direction; equal
                    // directions by end-point key.
                    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
                        const Direction da = direction(a);
                        const Direction db = direction(b);
                        const int ha = half_plane(da.x, da.y);
                        const int hb = half_plane(db.x, db.y);
                        if (ha != hb) return ha > hb;
                        const double side = turn(da.x, da.y, db.x, db.y);
                        if (side > 0.0) return true;
                        if (side == 0.0) return point_key(edges[a].end) < point_key(edges[b].end);
                        return false;
                    });
                }

                // The first outgoing edge met turning clockwise from the way
                // back along the incoming edge. An edge straight back never
                // qualifies and is taken only as the last resort.
                const Direction back{edges[current].start.x - v.x, edges[current].start.y - v.y};
                const int back_half = half_plane(back.x, back.y);
                chosen = candidates.back();
                for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
                    const Direction d = direction(*it);
                    const int h = half_plane(d.x, d.y);
                    if ((h == back_half && turn(d.x, d.y, back.x, back.y) > 0.0) || (h == 1 && back_half == 0)) {
                        chosen = *it;
                        break;
                    }
                }
            }
            if (ring.size() > n + 1) return model::overlay_error("boundary stitching did not close");
            current = chosen;
        }
        if (ring.size() >= 4) {
            std::sort(may_repeat.begin(), may_repeat.end());
            if (std::adjacent_find(may_repeat.begin(), may_repeat.end()) == may_repeat.end()) {
                rings.push_back(std::move(ring));
            } else {
                for (model::Ring& loop : split_at_repeated_vertices(ring)) rings.push_back(std::move(loop));
            }
        }
    }
    return rings;
}

}  // namespace qv::vector::overlay::rings
