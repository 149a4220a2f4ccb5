#include "vector/overlay/sweep/ordered_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/exact_crossing.hpp"

namespace qv::vector::overlay::sweep {
namespace {

using exact::predicates::Expansion;

int sign_of(const Expansion& e) noexcept {
    const double top = exact::predicates::top_component(e);
    return (top > 0.0) - (top < 0.0);
}

Expansion negated(const Expansion& e) { return exact::predicates::scale_expansion(e, -1.0); }

// A position of the sweep: an input endpoint, held as doubles, or a crossing
// point (x / w, y / w) with w > 0, held exactly. A crossing point also keeps
// an approximation, (ax, ay) within (ex, ey) of it, that decides most
// comparisons without the exact expansions.
struct SweepPoint {
    bool plain = true;
    model::Point point;
    Expansion x;
    Expansion y;
    Expansion w;
    bool approximated = false;
    double ax = 0.0;
    double ay = 0.0;
    double ex = 0.0;
    double ey = 0.0;
};

constexpr double kEpsilon = 0x1p-53;

SweepPoint plain_point(const model::Point& p) {
    SweepPoint out;
    out.point = p;
    return out;
}

// The rounded sum of an expansion, and a bound on its error: recursive
// summation of n terms errs by at most (n - 1) epsilon times the sum of their
// magnitudes (here doubled, to cover the rounding of the bound itself).
struct Estimate {
    double value = 0.0;
    double error = 0.0;
};

Estimate estimate(const Expansion& e) noexcept {
    double sum = 0.0;
    double magnitude = 0.0;
    for (const double c : e) {
        sum += c;
        magnitude += std::fabs(c);
    }
    return Estimate{sum, 2.0 * static_cast<double>(e.size() + 1) * kEpsilon * magnitude};
}

// n / w within the returned error, or nothing when w is too uncertain.
bool estimate_ratio(const Expansion& n, const Expansion& w, double& value, double& error) noexcept {
    const Estimate en = estimate(n);
    const Estimate ew = estimate(w);
    const double w_low = std::fabs(ew.value) - ew.error;
    if (!(w_low > 0.5 * std::fabs(ew.value))) {
        return false;
    }
    value = en.value / ew.value;
    const double n_high = std::fabs(en.value) + en.error;
    error = 2.0 * ((en.error + n_high / w_low * ew.error) / w_low + kEpsilon * std::fabs(value));
    return std::isfinite(value) && std::isfinite(error);
}

SweepPoint crossing_point(ExactCrossing c) {
    SweepPoint out;
    out.plain = false;
    if (sign_of(c.w) < 0) {
        c.x = negated(c.x);
        c.y = negated(c.y);
        c.w = negated(c.w);
    }
    out.approximated =
        estimate_ratio(c.x, c.w, out.ax, out.ex) && estimate_ratio(c.y, c.w, out.ay, out.ey);
    out.x = std::move(c.x);
    out.y = std::move(c.y);
    out.w = std::move(c.w);
    return out;
}

double approx_x(const SweepPoint& p) noexcept { return p.plain ? p.point.x : p.ax; }
double approx_y(const SweepPoint& p) noexcept { return p.plain ? p.point.y : p.ay; }
double error_x(const SweepPoint& p) noexcept { return p.plain ? 0.0 : p.ex; }
double error_y(const SweepPoint& p) noexcept { return p.plain ? 0.0 : p.ey; }
bool approximated(const SweepPoint& p) noexcept { return p.plain || p.approximated; }

Expansion expansion_of(double v) { return {v == 0.0 ? 0.0 : v}; }

// sign(a / wa - b / wb) for positive wa and wb.
int compare_ratios(const Expansion& a, const Expansion& wa, const Expansion& b, const Expansion& wb) {
    return sign_of(exact::predicates::expansion_sum(exact::predicates::expansion_product(a, wb), negated(exact::predicates::expansion_product(b, wa))));
}

// The sign of a - b when the two intervals lie apart; 0 when undecided. A
// computed difference beyond twice the summed errors leaves the true one
// beyond them.
int separated(double a, double ea, double b, double eb) noexcept {
    const double d = a - b;
    if (std::fabs(d) > 2.0 * (ea + eb)) {
        return d > 0.0 ? 1 : -1;
    }
    return 0;
}

int compare_exact_x(const SweepPoint& p, const SweepPoint& q) {
    const Expansion one = {1.0};
    return compare_ratios(p.plain ? expansion_of(p.point.x) : p.x, p.plain ? one : p.w,
                          q.plain ? expansion_of(q.point.x) : q.x, q.plain ? one : q.w);
}

int compare_exact_y(const SweepPoint& p, const SweepPoint& q) {
    const Expansion one = {1.0};
    return compare_ratios(p.plain ? expansion_of(p.point.y) : p.y, p.plain ? one : p.w,
                          q.plain ? expansion_of(q.point.y) : q.y, q.plain ? one : q.w);
}

// Lexicographic, x then y, as exact numbers.
int compare(const SweepPoint& p, const SweepPoint& q) {
    if (p.plain && q.plain) {
        if (p.point.x != q.point.x) {
            return p.point.x < q.point.x ? -1 : 1;
        }
        return p.point.y == q.point.y ? 0 : (p.point.y < q.point.y ? -1 : 1);
    }
    const bool filtered = approximated(p) && approximated(q);
    int by_x = filtered ? separated(approx_x(p), error_x(p), approx_x(q), error_x(q)) : 0;
    if (by_x == 0) {
        by_x = compare_exact_x(p, q);
    }
    if (by_x != 0) {
        return by_x;
    }
    const int by_y = filtered ? separated(approx_y(p), error_y(p), approx_y(q), error_y(q)) : 0;
    return by_y != 0 ? by_y : compare_exact_y(p, q);
}

struct Before {
    bool operator()(const SweepPoint& a, const SweepPoint& b) const { return compare(a, b) < 0; }
};

// Positive when p lies to the left of the line a->b, negative to its right.
int side(const model::Point& a, const model::Point& b, const SweepPoint& p) {
    if (p.plain) {
        const double v = exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.point.x, p.point.y).value;
        return (v > 0.0) - (v < 0.0);
    }
    if (p.approximated) {
        // The orientation of the approximate point, off by the point's error
        // times the edge's extent and by the rounding of the products.
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double t1 = dx * (p.ay - a.y);
        const double t2 = dy * (p.ax - a.x);
        const double v = t1 - t2;
        const double bound =
            1.01 * (std::fabs(dx) * p.ey + std::fabs(dy) * p.ex) + 8.0 * kEpsilon * (std::fabs(t1) + std::fabs(t2));
        if (std::fabs(v) > bound) {
            return v > 0.0 ? 1 : -1;
        }
    }
    const Expansion ex = exact::predicates::expansion_sum(p.x, exact::predicates::scale_expansion(p.w, -a.x));
    const Expansion ey = exact::predicates::expansion_sum(p.y, exact::predicates::scale_expansion(p.w, -a.y));
    return sign_of(exact::predicates::cross_expansion(exact_difference(b.x, a.x), exact_difference(b.y, a.y), ex, ey));
}

int side(const model::Point& a, const model::Point& b, const model::Point& p) {
    const double v = exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, p.x, p.y).value;
    return (v > 0.0) - (v < 0.0);
}

// A segment from its lesser end (smaller x, then smaller y, as numbers) to
// its greater one: every direction points right or straight up.
struct Swept {
    model::Point low;
    model::Point high;
    bool vertical = false;
};

bool within_exact_range(double v) noexcept {
    const double m = std::fabs(v);
    return m == 0.0 || (m >= 0x1p-60 && m <= 0x1p60);
}

class OrderedSweep {
public:
    OrderedSweep(std::span<const model::Segment> segments, const std::vector<bool>& swept) : ends_(segments.size()) {
        for (std::uint64_t i = 0; i < segments.size(); ++i) {
            if (!swept[i]) {
                continue;
            }
            const model::Segment& s = segments[i];
            const bool reversed = s.end.x < s.start.x || (s.end.x == s.start.x && s.end.y < s.start.y);
            ends_[i] = Swept{reversed ? s.end : s.start, reversed ? s.start : s.end, s.start.x == s.end.x};
            queue_[plain_point(ends_[i].low)].push_back(i);
            queue_.try_emplace(plain_point(ends_[i].high));
        }
    }

    std::vector<SegmentPair> run() {
        while (!queue_.empty()) {
            auto event = queue_.extract(queue_.begin());
            visit(event.key(), event.mapped());
        }
        std::sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
        return std::move(pairs_);
    }

private:
    // Strictly below p. An active vertical segment spans every event at its
    // x between its ends, so it always passes through p.
    bool below(std::uint64_t t, const SweepPoint& p) const {
        return !ends_[t].vertical && side(ends_[t].low, ends_[t].high, p) > 0;
    }
    bool through(std::uint64_t t, const SweepPoint& p) const {
        return ends_[t].vertical || side(ends_[t].low, ends_[t].high, p) == 0;
    }

    // Just after the point both pass through: the lower direction first.
    bool leaves_lower(std::uint64_t s, std::uint64_t t) const {
        const Swept& a = ends_[s];
        const Swept& b = ends_[t];
        const int turn = sign_of(exact::predicates::cross_expansion(exact_difference(a.high.x, a.low.x),
                                                        exact_difference(a.high.y, a.low.y),
                                                        exact_difference(b.high.x, b.low.x),
                                                        exact_difference(b.high.y, b.low.y)));
        return turn != 0 ? turn > 0 : s < t;
    }

    void visit(const SweepPoint& p, const std::vector<std::uint64_t>& starting) {
        const auto first = std::partition_point(status_.begin(), status_.end(),
                                                [&](std::uint64_t t) { return below(t, p); });
        const auto last =
            std::partition_point(first, status_.end(), [&](std::uint64_t t) { return through(t, p); });

        // Every segment through p meets every other one there.
        std::vector<std::uint64_t> meeting(first, last);
        meeting.insert(meeting.end(), starting.begin(), starting.end());
        for (std::size_t a = 0; a < meeting.size(); ++a) {
            for (std::size_t b = a + 1; b < meeting.size(); ++b) {
                pairs_.emplace_back(std::min(meeting[a], meeting[b]), std::max(meeting[a], meeting[b]));
            }
        }

        // Those that go on past p, in their order just after it.
        std::vector<std::uint64_t> going_on;
        for (auto it = first; it != last; ++it) {
            if (compare(plain_point(ends_[*it].high), p) != 0) {
                going_on.push_back(*it);
            }
        }
        for (const std::uint64_t s : starting) {
            if (ends_[s].low != ends_[s].high) {
                going_on.push_back(s);
            }
        }
        std::sort(going_on.begin(), going_on.end(),
                  [&](std::uint64_t s, std::uint64_t t) { return leaves_lower(s, t); });

        const auto at = static_cast<std::size_t>(first - status_.begin());
        status_.erase(first, last);
        status_.insert(status_.begin() + static_cast<std::ptrdiff_t>(at), going_on.begin(), going_on.end());
        if (going_on.empty()) {
            if (at > 0 && at < status_.size()) {
                schedule_crossing(status_[at - 1], status_[at], p);
            }
            return;
        }
        if (at > 0) {
            schedule_crossing(status_[at - 1], status_[at], p);
        }
        const std::size_t top = at + going_on.size();
        if (top < status_.size()) {
            schedule_crossing(status_[top - 1], status_[top], p);
        }
    }

    // Neighbours that cross properly beyond p meet there; every other way of
    // meeting puts an endpoint of one on the other, an event of its own.
    void schedule_crossing(std::uint64_t s, std::uint64_t t, const SweepPoint& p) {
        const Swept& a = ends_[s];
        const Swept& b = ends_[t];
        if (side(a.low, a.high, b.low) * side(a.low, a.high, b.high) >= 0 ||
            side(b.low, b.high, a.low) * side(b.low, b.high, a.high) >= 0) {
            return;
        }
        SweepPoint q = crossing_point(exact_crossing(a.low, a.high, b.low, b.high));
        if (compare(q, p) > 0) {
            queue_.try_emplace(std::move(q));
        }
    }

    std::vector<Swept> ends_;
    std::map<SweepPoint, std::vector<std::uint64_t>, Before> queue_;
    std::vector<std::uint64_t> status_;  // active segments, lowest first
    std::vector<SegmentPair> pairs_;
};

}  // namespace

bool ordered_sweep_applies(std::span<const model::Segment> segments, const std::vector<bool>& swept) noexcept {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        if (swept[i] && !(within_exact_range(s.start.x) && within_exact_range(s.start.y) &&
                          within_exact_range(s.end.x) && within_exact_range(s.end.y))) {
            return false;
        }
    }
    return true;
}

std::vector<SegmentPair> ordered_meeting_pairs(std::span<const model::Segment> segments, const std::vector<bool>& swept) {
    return OrderedSweep(segments, swept).run();
}

}  // namespace qv::vector::overlay::sweep
