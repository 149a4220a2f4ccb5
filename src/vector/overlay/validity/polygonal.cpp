#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/validity/edge_candidates.hpp"
#include "vector/overlay/validity/point_location.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::validity {
namespace {

model::Segment edge_of(std::span<const model::Point> ring, std::size_t k) noexcept { return {ring[k], ring[k + 1]}; }

// -0 and +0 are one number to every pair test, so they are one point here.
model::Point one_zero(const model::Point& p) noexcept { return {p.x + 0.0, p.y + 0.0}; }

struct PointLess {
    bool operator()(const model::Point& a, const model::Point& b) const noexcept {
        return sweep::point_precedes(one_zero(a), one_zero(b));
    }
};

struct RingBox {
    double low_x, low_y, high_x, high_y;
    bool holds(const model::Point& p) const noexcept {
        return low_x <= p.x && p.x <= high_x && low_y <= p.y && p.y <= high_y;
    }
};

RingBox ring_box(std::span<const model::Point> ring) noexcept {
    RingBox box{ring.front().x, ring.front().y, ring.front().x, ring.front().y};
    for (const model::Point& p : ring) {
        box.low_x = std::min(box.low_x, p.x);
        box.low_y = std::min(box.low_y, p.y);
        box.high_x = std::max(box.high_x, p.x);
        box.high_y = std::max(box.high_y, p.y);
    }
    return box;
}

// Where the directions from p to a1, a2 (one ring's neighbours of p) and to
// b1, b2 (the other's) interleave around p, the rings cross at p; where one
// of a's directions is one of b's, they run along each other from p. Either
// way their interiors mix.
bool rings_cross_at(const model::Point& p, const model::Point (&a)[2], const model::Point (&b)[2]) {
    const auto half = [&](const model::Point& q) { return (q.y > p.y || (q.y == p.y && q.x > p.x)) ? 0 : 1; };
    const auto turn = [&](const model::Point& q, const model::Point& r) {
        return exact::predicates::orient2d_with_stage(p.x, p.y, q.x, q.y, r.x, r.y).value;
    };
    for (const model::Point& qa : a) {
        for (const model::Point& qb : b) {
            if (half(qa) == half(qb) && turn(qa, qb) == 0.0) return true;
        }
    }
    struct Ray {
        model::Point q;
        int ring;
    };
    Ray rays[4] = {{a[0], 0}, {a[1], 0}, {b[0], 1}, {b[1], 1}};
    std::sort(std::begin(rays), std::end(rays), [&](const Ray& u, const Ray& v) {
        const int hu = half(u.q);
        const int hv = half(v.q);
        return hu != hv ? hu < hv : turn(u.q, v.q) > 0.0;
    });
    return rays[0].ring == rays[2].ring;
}

// Whether some edge of a ring without repeated points doubles back along
// its neighbour: the test of edges_meet_wrongly for every pair of
// neighbouring edges, across the closing point too when the ring is closed.
bool doubles_back_somewhere(std::span<const model::Point> ring) {
    if (ring.size() < 3) return false;
    const std::size_t edges = ring.size() - 1;
    const bool closed = ring.front() == ring.back();
    for (std::size_t k = 0; k + 1 < edges; ++k)
        if (edges_meet_wrongly(ring, k, k + 1, closed)) return true;
    return closed && edges > 2 && edges_meet_wrongly(ring, 0, edges - 1, closed);
}

// A ring as the pair tests see it. `present`: at least four finite points,
// so it has edges and an inside; `clean`: check_ring found nothing, so it is
// closed and simple and every point but the closing one appears once.
struct RingInfo {
    std::span<const model::Point> raw;
    model::Ring points;  // raw without repeated points
    std::size_t polygon = 0;
    bool present = false;
    bool clean = false;
    bool exact = false;
    bool closed = false;         // its first and last raw points are equal
    bool self_by_sweep = false;  // whether it touches itself is left to RingSet
    std::string label;
    RingBox box{};
};

// What two rings share: whether they cross or run along each other (then
// nothing else is recorded), else the single points where they touch.
struct PairFacts {
    bool conflict = false;
    std::vector<model::Point> touches;
    // Per touch, whether the point is a vertex of both rings.
    std::vector<char> touch_at_vertices;
    std::vector<model::Point> conflict_at;  // a point of the crossing or shared stretch
};

class RingSet {
public:
    // Rings marked `self_by_sweep` are tested for touching themselves here,
    // on the same sweep that finds where rings meet: each one found gets
    // the finding "{label} self-intersects" in `findings` and is no longer
    // clean.
    RingSet(std::vector<RingInfo> rings, std::vector<std::vector<std::string>>& findings) : rings_(std::move(rings)) {
        located_.reserve(rings_.size());
        for (const RingInfo& info : rings_) located_.emplace_back(info.points);
        std::vector<std::size_t> exact_index;
        std::vector<std::span<const model::Point>> exact;
        std::vector<std::size_t> loose;
        for (std::size_t r = 0; r < rings_.size(); ++r) {
            if (!rings_[r].present) continue;
            if (rings_[r].exact) {
                exact_index.push_back(r);
                exact.push_back(rings_[r].points);
            } else {
                loose.push_back(r);
            }
        }
        const bool self_by_sweep = std::any_of(rings_.begin(), rings_.end(), [](const RingInfo& info) { return info.self_by_sweep; });
        if (self_by_sweep && !exact.empty()) {
            // One sweep for both: the pairs of edges of one ring say whether
            // it touches itself, which the pairs between rings need to know.
            // Neighbouring edges always share their vertex; they are tested
            // along the ring for doubling back instead of by the sweep.
            const std::vector<std::pair<RingEdge, RingEdge>> pairs = meeting_edges(exact, EdgePairs::AllButNeighbours);
            std::vector<bool> self_hit(exact.size(), false);
            for (std::size_t e = 0; e < exact.size(); ++e) {
                const RingInfo& info = rings_[exact_index[e]];
                if (info.self_by_sweep) self_hit[e] = doubles_back_somewhere(info.points);
            }
            for (const auto& [first, second] : pairs) {
                if (first.ring != second.ring || self_hit[first.ring]) continue;
                const RingInfo& info = rings_[exact_index[first.ring]];
                if (info.self_by_sweep && edges_meet_wrongly(info.points, first.edge, second.edge, info.closed))
                    self_hit[first.ring] = true;
            }
            for (std::size_t e = 0; e < exact.size(); ++e) {
                if (!self_hit[e]) continue;
                RingInfo& info = rings_[exact_index[e]];
                findings[exact_index[e]].push_back(info.label + " self-intersects");
                info.clean = false;
            }
            if (exact_index.size() + loose.size() < 2) return;
            for (const auto& [first, second] : pairs) {
                if (first.ring != second.ring)
                    meet(exact_index[first.ring], first.edge, exact_index[second.ring], second.edge);
            }
        } else {
            if (exact_index.size() + loose.size() < 2) return;
            if (exact.size() >= 2) {
                for (const auto& [first, second] : meeting_edges(exact, EdgePairs::BetweenRings)) {
                    meet(exact_index[first.ring], first.edge, exact_index[second.ring], second.edge);
                }
            }
        }
        // Rings whose side tests may round are compared edge by edge with
        // every other ring: the sweep could pass over a pair the written
        // test says meets.
        for (const std::size_t a : loose) {
            for (std::size_t b = 0; b < rings_.size(); ++b) {
                if (b == a || !rings_[b].present || (!rings_[b].exact && b < a)) continue;
                for (std::size_t i = 0; i + 1 < rings_[a].points.size(); ++i) {
                    for (std::size_t j = 0; j + 1 < rings_[b].points.size(); ++j) meet(a, i, b, j);
                }
            }
        }
    }

    const RingInfo& ring(std::size_t r) const noexcept { return rings_[r]; }
    std::size_t size() const noexcept { return rings_.size(); }
    const std::map<std::pair<std::size_t, std::size_t>, PairFacts>& facts() const noexcept { return facts_; }

    bool conflict(std::size_t a, std::size_t b) const {
        const auto found = facts_.find({std::min(a, b), std::max(a, b)});
        return found != facts_.end() && found->second.conflict;
    }

    // Where p lies with respect to ring r, which is present.
    Location locate_in(const model::Point& p, std::size_t r) {
        const RingInfo& info = rings_[r];
        if (!info.exact) return locate(p, info.points);
        // Outside the box nothing can hold p, unless an open path ends at
        // another height than it starts, so that its crossings to the left
        // of p need not cancel.
        if (!info.box.holds(p) && info.points.front().y == info.points.back().y) return Location::Outside;
        return located_[r].locate(p);
    }

    // The location against ring s of the first point of ring r off its
    // boundary; Boundary when every point of r lies on s.
    Location first_off_boundary(std::size_t r, std::size_t s) {
        for (const model::Point& p : rings_[r].points) {
            const Location where = locate_in(p, s);
            if (where != Location::Boundary) return where;
        }
        return Location::Boundary;
    }

private:
    // Edge i of ring a against edge j of ring b.
    void meet(std::size_t a, std::size_t i, std::size_t b, std::size_t j) {
        const model::Segment ea = edge_of(rings_[a].points, i);
        const model::Segment eb = edge_of(rings_[b].points, j);
        model::Point met[4];
        const std::size_t count = sweep::intersections_into(ea, eb, met);
        if (count == 0) return;
        const std::span<const model::Point> shared(met, count);
        if (a > b) {
            std::swap(a, b);
            std::swap(i, j);
        }
        PairFacts& facts = facts_[{a, b}];
        if (facts.conflict) return;
        if (shared.size() == 2) {
            facts.conflict = true;
            facts.conflict_at.assign(shared.begin(), shared.end());
            return;
        }
        const model::Point& p = shared.front();
        const model::Segment sa = edge_of(rings_[a].points, i);
        const model::Segment sb = edge_of(rings_[b].points, j);
        // A crossing is told from a touch by the side tests, not by whether
        // the rounded crossing point is a vertex: far from the origin it can
        // round onto one, and would then pass for a touch there.
        if (segments_cross_properly(sa, sb)) {
            facts.conflict = true;
            facts.conflict_at.assign(shared.begin(), shared.end());
            return;
        }
        if (std::any_of(facts.touches.begin(), facts.touches.end(), [&](const model::Point& t) { return t == p; })) return;
        facts.touches.push_back(p);
        // A vertex of a clean ring lies inside none of its edges, so the
        // first pair of edges that finds the touch tells it.
        const bool vertex_of_a = p == sa.start || p == sa.end;
        const bool vertex_of_b = p == sb.start || p == sb.end;
        facts.touch_at_vertices.push_back(vertex_of_a && vertex_of_b);
        if (rings_[a].clean && rings_[b].clean) {
            model::Point da[2];
            model::Point db[2];
            neighbours(a, i, p, da);
            neighbours(b, j, p, db);
            if (rings_cross_at(p, da, db)) {
                facts.conflict = true;
                facts.conflict_at = {p};
            }
        }
    }

    // The points next to p along clean ring r, p on its edge k.
    void neighbours(std::size_t r, std::size_t k, const model::Point& p, model::Point (&out)[2]) const {
        const model::Ring& points = rings_[r].points;
        const std::size_t m = points.size() - 1;
        std::size_t v;
        if (p == points[k]) {
            v = k;
        } else if (p == points[k + 1]) {
            v = (k + 1) % m;
        } else {
            out[0] = points[k];
            out[1] = points[k + 1];
            return;
        }
        out[0] = points[(v + m - 1) % m];
        out[1] = points[v + 1];
    }

    std::vector<RingInfo> rings_;
    std::map<std::pair<std::size_t, std::size_t>, PairFacts> facts_;
    std::vector<RingLocator> located_;  // views rings_, which never changes
};

// The root of a node's set in a forest of parent links, halving the path
// on the way.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t node) {
    while (parent[node] != node) node = parent[node] = parent[parent[node]];
    return node;
}

// Rings as nodes, their touching points as further nodes, one link for
// each ring through each point: the interior of a polygon is connected
// exactly when these links form no cycle.
class TouchGraph {
public:
    // False when the link closes a cycle; a link made before is no new one.
    bool link(std::size_t ring, const model::Point& p) {
        const std::size_t ring_node = node(rings_, ring);
        const std::size_t point_node = node(points_, p);
        if (!links_.insert({ring_node, point_node}).second) return true;
        const std::size_t a = root_of(parent_, ring_node);
        const std::size_t b = root_of(parent_, point_node);
        if (a == b) return false;
        parent_[a] = b;
        return true;
    }

private:
    template <class Map, class Key>
    std::size_t node(Map& map, const Key& key) {
        const auto [it, fresh] = map.try_emplace(key, parent_.size());
        if (fresh) parent_.push_back(parent_.size());
        return it->second;
    }

    std::map<std::size_t, std::size_t> rings_;
    std::map<model::Point, std::size_t, PointLess> points_;
    std::set<std::pair<std::size_t, std::size_t>> links_;
    std::vector<std::size_t> parent_;
};

// Polygons whose exteriors touch lie on the same side of a third polygon's
// rings when no two rings anywhere cross or run along each other and the
// point they touch at lies on no other ring: each exterior keeps to one side
// of the third polygon's rings but where it meets them, and the shared
// point, on none of them, is on the side of both. A chain of such touches
// carries one exterior's answer to all the others. A polygon whose box many
// others' boxes overlap (a long shore with thousands of slivers along it,
// as a symmetric difference of two noisy shores gives) would otherwise
// locate a point of each of them; grouped first, through every such touch
// but its own, it locates one per group. Only touches at a vertex of both
// rings link: every exterior of a group then has a vertex off the third
// polygon's rings, so the point-by-point walk gives it the group's answer.
class TouchGroups {
public:
    TouchGroups(const RingSet& rings, std::span<const std::size_t> first_ring, std::size_t polygons)
        : polygons_(polygons) {
        for (std::size_t r = 0; r < rings.size(); ++r)
            if (!rings.ring(r).present || !rings.ring(r).clean) return;
        struct Incidence {
            std::size_t first = kNone, second = kNone;
            bool more = false;
            bool vertices = true;
            void add(std::size_t ring) {
                if (ring == first || ring == second) return;
                if (first == kNone) first = ring;
                else if (second == kNone) second = ring;
                else more = true;
            }
        };
        std::map<model::Point, Incidence, PointLess> points;
        for (const auto& [pair, facts] : rings.facts()) {
            if (facts.conflict) return;
            for (std::size_t t = 0; t < facts.touches.size(); ++t) {
                Incidence& incidence = points[facts.touches[t]];
                incidence.add(pair.first);
                incidence.add(pair.second);
                incidence.vertices = incidence.vertices && facts.touch_at_vertices[t] != 0;
            }
        }
        const auto exterior = [&](std::size_t r) { return first_ring[rings.ring(r).polygon] == r; };
        for (const auto& [point, incidence] : points) {
            if (incidence.more || incidence.second == kNone || !incidence.vertices) continue;
            if (!exterior(incidence.first) || !exterior(incidence.second)) continue;
            links_.emplace_back(rings.ring(incidence.first).polygon, rings.ring(incidence.second).polygon);
        }
        usable_ = true;
    }

    // Whether `target`, asked about `asked` polygons, is worth grouping the
    // others for: grouping costs about one pass over the polygons and the
    // links, which many point locations repay.
    bool worth_grouping(std::size_t asked) const noexcept {
        return usable_ && asked >= kManyAsked && kLocationsPerPass * asked >= polygons_ + links_.size();
    }

    // The answer for `polygon` against `target` (of those worth grouping)
    // that the group of `polygon` has found, or `find` asked for it.
    template <class Find>
    bool answer(std::size_t polygon, std::size_t target, Find&& find) {
        Target& groups = groups_of(target);
        const std::size_t group = root_of(groups.parent, polygon);
        if (groups.answer[group] < 0) groups.answer[group] = find() ? 1 : 0;
        return groups.answer[group] != 0;
    }

    // Fewer point locations than this against one polygon are not worth a
    // pass over the polygons.
    static constexpr std::size_t kManyAsked = 64;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLocationsPerPass = 8;

    struct Target {
        std::vector<std::size_t> parent;
        std::vector<signed char> answer;  // per group root: -1 not yet asked
    };

    Target& groups_of(std::size_t target) {
        const auto [it, fresh] = targets_.try_emplace(target);
        Target& groups = it->second;
        if (fresh) {
            groups.parent.resize(polygons_);
            std::iota(groups.parent.begin(), groups.parent.end(), std::size_t{0});
            groups.answer.assign(polygons_, -1);
            // The target's own touches lie on its rings: they link nothing.
            for (const auto& [a, b] : links_) {
                if (a == target || b == target) continue;
                const std::size_t ra = root_of(groups.parent, a);
                const std::size_t rb = root_of(groups.parent, b);
                if (ra != rb) groups.parent[ra] = rb;
            }
        }
        return groups;
    }

    std::size_t polygons_;
    bool usable_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> links_;
    std::map<std::size_t, Target> targets_;
};

}  // namespace

bool rings_intersect(std::span<const model::Point> a, std::span<const model::Point> b) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const model::Segment ea{a[i], a[i + 1]};
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            if (!sweep::intersections(ea, model::Segment{b[j], b[j + 1]}).empty()) {
                return true;
            }
        }
    }
    return false;
}

ValidityReport is_valid_polygonal(std::span<const model::Polygon> polygons, bool rings_shaped) {
    ValidityReport report;
    std::vector<std::string>& reasons = report.reasons;

    // Ring findings first, so the pair tests know which rings are clean.
    std::vector<RingInfo> infos;
    std::vector<std::vector<std::string>> findings;
    std::vector<std::size_t> first_ring(polygons.size() + 1, 0);
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        first_ring[k] = infos.size();
        const std::string name = "polygon " + std::to_string(k);
        for (std::size_t r = 0; r <= polygons[k].holes.size(); ++r) {
            const model::Ring& ring = r == 0 ? polygons[k].exterior : polygons[k].holes[r - 1];
            RingInfo info;
            info.raw = ring;
            info.polygon = k;
            info.label = r == 0 ? name + " exterior" : name + " hole " + std::to_string(r - 1);
            info.present = ring.size() >= 4 && std::all_of(ring.begin(), ring.end(), [](const model::Point& p) {
                               return std::isfinite(p.x) && std::isfinite(p.y);
                           });
            if (info.present) {
                info.points = without_repeated_points(ring);
                info.exact = within_exact_reach(info.points);
                info.box = ring_box(info.points);
                info.closed = ring.front().x == ring.back().x && ring.front().y == ring.back().y;
            }
            // Within exact reach the self-intersection test of check_ring,
            // always its last finding, is left to the sweep RingSet runs over
            // every ring, which finds the same pairs of edges.
            info.self_by_sweep = !rings_shaped && info.present && info.exact;
            std::vector<std::string> found;
            check_ring(ring, info.label, found, rings_shaped || info.self_by_sweep);
            info.clean = found.empty();
            infos.push_back(std::move(info));
            findings.push_back(std::move(found));
        }
    }
    first_ring[polygons.size()] = infos.size();
    RingSet rings(std::move(infos), findings);

    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const std::string name = "polygon " + std::to_string(k);
        const std::size_t shell = first_ring[k];
        const std::size_t end = first_ring[k + 1];
        reasons.insert(reasons.end(), findings[shell].begin(), findings[shell].end());
        for (std::size_t h = shell + 1; h < end; ++h) {
            reasons.insert(reasons.end(), findings[h].begin(), findings[h].end());
            // A short hole has been reported; it is placed only when it has
            // no point at all.
            const bool inside = rings.ring(shell).present && !rings.ring(h).raw.empty() &&
                                (!rings.ring(h).present ||
                                 (!rings.conflict(shell, h) && rings.first_off_boundary(h, shell) == Location::Inside));
            if (!inside) reasons.push_back(name + " hole " + std::to_string(h - shell - 1) + " is not strictly inside its shell");
        }
        if (end - shell > 2) {
            std::vector<std::span<const model::Point>> holes;
            for (std::size_t h = shell + 1; h < end; ++h) {
                holes.push_back(rings.ring(h).present ? std::span<const model::Point>(rings.ring(h).points)
                                                      : std::span<const model::Point>());
            }
            for (const auto& [i, j] : box_candidate_pairs(holes)) {
                const std::size_t a = shell + 1 + i;
                const std::size_t b = shell + 1 + j;
                if (rings.conflict(a, b) || rings.first_off_boundary(a, b) == Location::Inside ||
                    rings.first_off_boundary(b, a) == Location::Inside) {
                    reasons.push_back(name + " holes " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
                }
            }
        }
        TouchGraph graph;
        bool connected = true;
        for (auto it = rings.facts().lower_bound({shell, 0}); it != rings.facts().end() && it->first.first < end; ++it) {
            const auto [a, b] = it->first;
            if (b >= end || it->second.conflict || !rings.ring(a).clean || !rings.ring(b).clean) continue;
            for (const model::Point& p : it->second.touches) {
                connected = graph.link(a, p) && connected;
                connected = graph.link(b, p) && connected;
            }
        }
        if (!connected) reasons.push_back(name + " interior is disconnected");
    }

    // Pairs of polygons: those whose rings cross or run along each other,
    // and those whose exteriors' boxes overlap, which may nest.
    std::set<std::pair<std::size_t, std::size_t>> candidates;
    for (const auto& [pair, facts] : rings.facts()) {
        const std::size_t i = rings.ring(pair.first).polygon;
        const std::size_t j = rings.ring(pair.second).polygon;
        if (i != j && facts.conflict) candidates.insert({std::min(i, j), std::max(i, j)});
    }
    std::set<std::pair<std::size_t, std::size_t>> conflicting = candidates;
    std::vector<std::span<const model::Point>> exteriors;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const RingInfo& shell = rings.ring(first_ring[k]);
        exteriors.push_back(shell.present ? std::span<const model::Point>(shell.points) : std::span<const model::Point>());
    }
    for (const auto& pair : box_candidate_pairs(exteriors)) candidates.insert(pair);

    // Whether the exterior of polygon i has a point inside polygon j's
    // exterior and outside its holes; points on any of j's rings are passed
    // over. Rings of the two do not cross here.
    const auto shell_inside = [&](std::size_t i, std::size_t j) {
        for (const model::Point& p : rings.ring(first_ring[i]).points) {
            const Location where = rings.locate_in(p, first_ring[j]);
            if (where == Location::Boundary) continue;
            if (where == Location::Outside) return false;
            bool on_hole = false;
            for (std::size_t h = first_ring[j] + 1; h < first_ring[j + 1]; ++h) {
                if (!rings.ring(h).present) continue;
                const Location in_hole = rings.locate_in(p, h);
                if (in_hole == Location::Inside) return false;
                on_hole = on_hole || in_hole == Location::Boundary;
            }
            if (!on_hole) return true;
        }
        return false;
    };
    // How often each polygon is asked about, for the grouping above.
    std::vector<std::size_t> asked(polygons.size(), 0);
    for (const auto& [i, j] : candidates) {
        ++asked[i];
        ++asked[j];
    }
    // The touches are gathered only when some polygon is asked about often.
    std::optional<TouchGroups> groups;
    if (std::any_of(asked.begin(), asked.end(), [](std::size_t n) { return n >= TouchGroups::kManyAsked; }))
        groups.emplace(rings, first_ring, polygons.size());
    const auto inside = [&](std::size_t i, std::size_t j) {
        if (!groups || !groups->worth_grouping(asked[j])) return shell_inside(i, j);
        return groups->answer(i, j, [&] { return shell_inside(i, j); });
    };
    for (const auto& [i, j] : candidates) {
        if (!rings.ring(first_ring[i]).present || !rings.ring(first_ring[j]).present) continue;
        if (conflicting.contains({i, j}) || inside(i, j) || inside(j, i)) {
            reasons.push_back("polygon components " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
        }
    }
    report.valid = reasons.empty();
    if (!report.valid) {
        const auto note = [&](const model::Point& p) {
            if (report.where.size() < kWherePoints &&
                std::find(report.where.begin(), report.where.end(), p) == report.where.end())
                report.where.push_back(p);
        };
        for (std::size_t r = 0; r < rings.size() && report.where.size() < kWherePoints; ++r) {
            if (rings.ring(r).present && !rings.ring(r).clean)
                for (const model::Point& p : self_intersection_points(rings.ring(r).raw, kWherePoints)) note(p);
        }
        for (const auto& [pair, facts] : rings.facts())
            for (const model::Point& p : facts.conflict_at) note(p);
    }
    return report;
}

}  // namespace qv::vector::overlay::validity
