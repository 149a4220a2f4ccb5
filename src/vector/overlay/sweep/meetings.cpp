#include <algorithm>

#include "vector/overlay/sweep/active_by_height.hpp"
#include "vector/overlay/sweep/finite.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {

std::vector<Meeting> meetings(std::span<const Segment> segments) {
    // A segment with a non-finite coordinate has no side test and lies on
    // nothing, so it meets no other segment and never enters the sweep.
    std::vector<bool> swept(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        swept[i] = finite_segment(segments[i]);
    }

    // Segments whose event intervals overlap are active together; among those
    // only the ones whose height ranges overlap can share a point.
    ActiveByHeight active(segments);
    std::vector<Meeting> out;
    std::vector<std::uint64_t> candidates;
    for (const Event& e : events(segments)) {
        const std::uint64_t i = e.segment;
        if (!swept[i]) {
            continue;
        }
        if (e.kind == EventKind::End) {
            active.erase(i);
            continue;
        }
        candidates.clear();
        active.overlapping(i, candidates);
        std::sort(candidates.begin(), candidates.end());
        for (const std::uint64_t j : candidates) {
            std::vector<Point> points = intersections(segments[i], segments[j]);
            if (!points.empty()) {
                out.push_back(Meeting{i, j, std::move(points)});
            }
        }
        active.insert(i);
    }
    return out;
}

}  // namespace qv::vector::overlay::sweep
