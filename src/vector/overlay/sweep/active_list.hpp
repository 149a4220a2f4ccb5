// The sweep over segments for rings as most inputs have them: a vertical
// line crosses each ring a few times only, so at any moment few segments are
// active and a plain list of them, tested against each start with a height
// check, costs less than any index. When long segments lie side by side the
// list grows; the sweep then gives up within a budget and the caller turns to
// the indexed sweeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"
#include "vector/overlay/sweep/finite.hpp"
#include "vector/overlay/sweep/point_order.hpp"

namespace qv::vector::overlay::sweep {

// Calls visit(later, earlier) for every pair of segments with finite
// coordinates whose event intervals and closed height ranges overlap, which
// holds every pair that shares a point: the pairs the event sweep tests, in
// its order (by the later segment's start event, then by the earlier
// segment's index). A segment's start event lies at its lesser end (by x,
// then y, in the total order), its end event at the greater; at one point
// starts come before ends, so segments that only touch there are tested.
// visit returns how many meetings it found, for the budget. Returns false,
// having visited some of the pairs, once the active segments it passed over
// outnumber `budget` times the segments started and meetings found (plus a
// fixed allowance).
template <class Visit>
bool for_active_pairs(std::span<const model::Segment> segments, std::uint64_t budget, Visit&& visit) {
    struct Start {
        std::int64_t x, y;
        std::uint64_t segment;
    };
    struct Entry {
        std::int64_t end_x, end_y;  // the greater end's total-order keys
        double low_y, high_y;
        std::uint64_t segment;
    };
    std::vector<Start> starts;
    starts.reserve(segments.size());
    for (std::uint64_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        if (!finite_segment(s)) continue;
        const model::Point& lesser = point_precedes(s.end, s.start) ? s.end : s.start;
        starts.push_back({model::total_order_key(lesser.x), model::total_order_key(lesser.y), i});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.segment < b.segment;
    });
    std::vector<Entry> active;
    std::vector<std::uint64_t> candidates;
    std::uint64_t passed = 0;
    std::uint64_t counted = 0;
    for (const Start& start : starts) {
        const std::uint64_t i = start.segment;
        const model::Segment& s = segments[i];
        const double low_y = std::min(s.start.y, s.end.y);
        const double high_y = std::max(s.start.y, s.end.y);
        candidates.clear();
        std::size_t kept = 0;
        for (const Entry& entry : active) {
            // Its end event comes before this start: it has left.
            if (entry.end_x < start.x || (entry.end_x == start.x && entry.end_y < start.y)) continue;
            active[kept++] = entry;
            if (entry.low_y <= high_y && low_y <= entry.high_y) candidates.push_back(entry.segment);
        }
        passed += active.size();
        active.resize(kept);
        std::sort(candidates.begin(), candidates.end());
        for (const std::uint64_t j : candidates) counted += visit(i, j);
        ++counted;
        if (passed > budget * counted + 65536) return false;
        const model::Point& greater = point_precedes(s.end, s.start) ? s.start : s.end;
        active.push_back({model::total_order_key(greater.x), model::total_order_key(greater.y), low_y, high_y, i});
    }
    return true;
}

}  // namespace qv::vector::overlay::sweep
