#include "mesh/polygon_fill/slab_clip.hpp"

#include <utility>

namespace qv::mesh::polygon_fill {
namespace {

// Where the edge p-q crosses the line x = side, from the edge's left end,
// so that both directions of the edge give the same point.
PointD crossing(PointD p, PointD q, double side) {
    if (q.x < p.x) std::swap(p, q);
    return {side, p.y + (side - p.x) * ((q.y - p.y) / (q.x - p.x))};
}

bool crosses(PointD p, PointD q, double side) { return (p.x < side && q.x > side) || (p.x > side && q.x < side); }

}  // namespace

std::vector<PointD> clip_to_slab(const std::vector<PointD>& contour, double a, double b) {
    std::vector<PointD> out;
    const std::size_t n = contour.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PointD p = contour[i];
        const PointD q = contour[(i + 1) % n];
        // An edge may cross both sides: the nearer one to p first.
        const bool at_a = crosses(p, q, a), at_b = crosses(p, q, b);
        const bool a_first = p.x < q.x;
        if (at_a && (a_first || !at_b)) out.push_back(crossing(p, q, a));
        if (at_b) out.push_back(crossing(p, q, b));
        if (at_a && !a_first && at_b) out.push_back(crossing(p, q, a));
        if (q.x >= a && q.x <= b) out.push_back(q);
    }
    return out;
}

}  // namespace qv::mesh::polygon_fill
