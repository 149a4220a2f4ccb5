#include <algorithm>

#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {

std::vector<Event> events(std::span<const model::Segment> segments) {
    std::vector<Event> out;
    out.reserve(segments.size() * 2);
    for (std::uint64_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        const bool reversed = point_precedes(s.end, s.start);
        out.push_back(Event{reversed ? s.end : s.start, i, EventKind::Start});
        out.push_back(Event{reversed ? s.start : s.end, i, EventKind::End});
    }
    // Starts before ends at one point, so that segments which only touch
    // there are active together and get tested against each other.
    // The order is total (the segment index breaks every tie), so the plain
    // sort gives the one order there is.
    std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
        if (const int by_point = compare_points(a.point, b.point); by_point != 0) {
            return by_point < 0;
        }
        if (a.kind != b.kind) {
            return a.kind < b.kind;
        }
        return a.segment < b.segment;
    });
    return out;
}

}  // namespace qv::vector::overlay::sweep
