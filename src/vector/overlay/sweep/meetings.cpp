#include <algorithm>
#include <cstdint>
#include <optional>

#include "vector/overlay/sweep/active_by_height.hpp"
#include "vector/overlay/sweep/active_list.hpp"
#include "vector/overlay/sweep/finite.hpp"
#include "vector/overlay/sweep/ordered_sweep.hpp"
#include "vector/overlay/sweep/pairwise.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

// Segments whose event intervals overlap are active together; among those
// only the ones whose height ranges overlap can share a point. Each start is
// tested against those, which is quickest for the short edges of most
// polygons but grows with the pairs of long segments that lie side by side
// without meeting. So with `budget` set the sweep gives up (nothing) once its
// tests outnumber the budget per segment started and per meeting found.
std::optional<std::vector<Meeting>> meetings_by_height(std::span<const model::Segment> segments,
                                                       const std::vector<Event>& order,
                                                       const std::vector<bool>& swept,
                                                       std::optional<std::uint64_t> budget, double skip_step) {
    ActiveByHeight active(segments);
    std::vector<Meeting> out;
    std::vector<std::uint64_t> candidates;
    std::uint64_t tests = 0;
    std::uint64_t started = 0;
    std::uint64_t skipped = 0;
    for (const Event& e : order) {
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
            // Left out, but counted as found, so that the budget runs out
            // where it would have.
            if (skip_step > 0.0 && meet_only_at_a_shared_grid_end(segments[i], segments[j], skip_step)) {
                ++skipped;
                continue;
            }
            if (diagonals_apart(segments[i], segments[j])) continue;
            std::vector<model::Point> points = intersections(segments[i], segments[j]);
            if (!points.empty()) {
                out.push_back(Meeting{i, j, std::move(points)});
            }
        }
        tests += candidates.size();
        ++started;
        if (budget && tests > *budget * (started + out.size() + skipped) + 65536) {
            return std::nullopt;
        }
        active.insert(i);
    }
    return out;
}

// The meetings by the active list; nothing when its budget runs out.
std::optional<std::vector<Meeting>> meetings_by_list(std::span<const model::Segment> segments, std::uint64_t budget,
                                                     double skip_step) {
    std::vector<Meeting> out;
    model::Point met[4];
    const bool finished = for_active_pairs(segments, budget, [&](std::uint64_t i, std::uint64_t j) -> std::uint64_t {
        // Left out, but counted as found, so that the budget runs out where
        // it would have.
        if (skip_step > 0.0 && meet_only_at_a_shared_grid_end(segments[i], segments[j], skip_step)) return 1;
        // Most pairs a jagged ring hands over lie diagonally side by side:
        // four comparisons tell them apart before any orientation test.
        if (diagonals_apart(segments[i], segments[j])) return 0;
        const std::size_t count = intersections_into(segments[i], segments[j], met);
        if (count == 0) return 0;
        out.push_back(Meeting{i, j, std::vector<model::Point>(met, met + count)});
        return 1;
    });
    if (!finished) return std::nullopt;
    // The meetings of one start come together; by the earlier index within.
    for (auto first = out.begin(); first != out.end();) {
        const auto last = std::find_if(first, out.end(), [&](const Meeting& m) { return m.later != first->later; });
        std::sort(first, last, [](const Meeting& a, const Meeting& b) { return a.earlier < b.earlier; });
        first = last;
    }
    return out;
}

// Every pair the ordered sweep reports, tested once (the later-starting
// segment first) and listed as the event order would have found it.
std::vector<Meeting> meetings_of_pairs(std::span<const model::Segment> segments, const std::vector<Event>& order,
                                       const std::vector<SegmentPair>& pairs, double skip_step) {
    std::vector<std::size_t> start_rank(segments.size());
    std::size_t rank = 0;
    for (const Event& e : order) {
        if (e.kind == EventKind::Start) {
            start_rank[e.segment] = rank++;
        }
    }
    std::vector<Meeting> out;
    out.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        const std::uint64_t later = start_rank[i] > start_rank[j] ? i : j;
        const std::uint64_t earlier = later == i ? j : i;
        if (skip_step > 0.0 && meet_only_at_a_shared_grid_end(segments[later], segments[earlier], skip_step)) continue;
        if (diagonals_apart(segments[later], segments[earlier])) continue;
        std::vector<model::Point> points = intersections(segments[later], segments[earlier]);
        if (!points.empty()) {
            out.push_back(Meeting{later, earlier, std::move(points)});
        }
    }
    std::sort(out.begin(), out.end(), [&](const Meeting& a, const Meeting& b) {
        return a.later != b.later ? start_rank[a.later] < start_rank[b.later] : a.earlier < b.earlier;
    });
    return out;
}

// Tests per segment and per meeting the sweep by heights may spend before the
// ordered sweep, slower per segment but bounded by the meetings, takes over.
constexpr std::uint64_t kTestsPerSegment = 128;

// Active segments the list sweep may pass over per segment and per meeting:
// passing one over costs a comparison or two, far less than a test of the
// sweep by heights, so the list keeps going through a few hundred.
constexpr std::uint64_t kListedPerSegment = 1024;

// The pairs of swept segments whose closed boxes overlap: no other pair can
// share a point.
std::vector<SegmentPair> box_pairs(std::span<const model::Segment> segments, const std::vector<bool>& swept) {
    std::vector<SegmentPair> pairs;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!swept[i]) continue;
        for (std::size_t j = i + 1; j < segments.size(); ++j)
            if (swept[j] && boxes_overlap(segments[i], segments[j])) pairs.emplace_back(i, j);
    }
    return pairs;
}

}  // namespace

namespace {

// skip_step > 0: pairs that meet only at a shared end on that grid are left out.
std::vector<Meeting> meetings_skipping(std::span<const model::Segment> segments, double skip_step) {
    // A segment with a non-finite coordinate has no side test and lies on
    // nothing, so it meets no other segment and never enters the sweep.
    std::vector<bool> swept(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        swept[i] = finite_segment(segments[i]);
    }
    if (segments.size() > kPairwiseSegments) {
        if (std::optional<std::vector<Meeting>> listed = meetings_by_list(segments, kListedPerSegment, skip_step))
            return std::move(*listed);
    }
    const std::vector<Event> order = events(segments);
    if (segments.size() <= kPairwiseSegments) return meetings_of_pairs(segments, order, box_pairs(segments, swept), skip_step);
    // Both sweeps find the same meetings; they differ only in speed.
    const bool ordered_reach = ordered_sweep_applies(segments, swept);
    std::optional<std::vector<Meeting>> by_height =
        meetings_by_height(segments, order, swept,
                           ordered_reach ? std::optional<std::uint64_t>(kTestsPerSegment) : std::nullopt, skip_step);
    if (by_height) {
        return std::move(*by_height);
    }
    return meetings_of_pairs(segments, order, ordered_meeting_pairs(segments, swept), skip_step);
}

}  // namespace

std::vector<Meeting> meetings(std::span<const model::Segment> segments) { return meetings_skipping(segments, 0.0); }

std::vector<Meeting> meetings_to_cut(std::span<const model::Segment> segments, double step) {
    return meetings_skipping(segments, step);
}

}  // namespace qv::vector::overlay::sweep
