// The sweep over segments for rings as most inputs have them: a vertical
// line crosses each ring a few times only, so at any moment few segments are
// active, and plain lists of them, one for each band of heights, tested
// against each start with a height check, cost less than any index. When
// long segments lie side by side the lists grow; the sweep then gives up
// within a budget and the caller turns to the indexed sweeps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"
#include "vector/overlay/sweep/finite.hpp"
#include "vector/overlay/sweep/point_order.hpp"

namespace qv::vector::overlay::sweep {

// Starts per band of heights the active segments are filed in, and the most
// bands: a start looks only at the segments filed in the bands its height
// range covers, so a cluster of short segments over one stretch of x (the
// side of a jagged ring, where the sweep line meets hundreds) costs each
// start the few beside it in height.
inline constexpr std::size_t kStartsPerBand = 16;
inline constexpr std::size_t kMostBands = 4096;
inline constexpr std::size_t kFilingsPerSegment = 4;

// A pair visited costs about this many segments passed over. Many long
// segments side by side without meeting (the hairs of a jagged ring) would
// have the sweep visit hundreds of pairs per start; the budget then runs out
// on the visits alone, and the indexed sweeps, bounded by the meetings,
// take over.
inline constexpr std::uint64_t kScansPerTest = 8;

// Calls visit(later, earlier) for every pair of segments with finite
// coordinates whose event intervals and closed height ranges overlap, which
// holds every pair that shares a point: the pairs the event sweep tests, by
// the later segment's start event (the pairs of one start in no set order:
// sorting them would cost more than the tests where hundreds are active). A segment's start event lies at its lesser end (by x,
// then y, in the total order), its end event at the greater; at one point
// starts come before ends, so segments that only touch there are tested.
// visit returns how many meetings it found, for the budget. Returns false,
// having visited some of the pairs, once the active segments it passed over
// (and the bands it filed them in) outnumber `budget` times the segments
// started and meetings found, or the pairs it visited outnumber
// `budget / kScansPerTest` times those (plus a fixed allowance each).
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
    double bottom = 0.0;
    double top = 0.0;
    for (std::uint64_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        if (!finite_segment(s)) continue;
        const model::Point& lesser = point_precedes(s.end, s.start) ? s.end : s.start;
        if (starts.empty()) bottom = top = s.start.y;
        bottom = std::min({bottom, s.start.y, s.end.y});
        top = std::max({top, s.start.y, s.end.y});
        starts.push_back({model::total_order_key(lesser.x), model::total_order_key(lesser.y), i});
    }
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.segment < b.segment;
    });
    // A band index that never decreases with height: two segments whose
    // height ranges share a height are both filed in that height's band.
    // Tall segments are filed in every band they cross, so the bands are
    // halved while they would hold more than kFilingsPerSegment filings per
    // segment.
    std::size_t band_count = std::clamp<std::size_t>(starts.size() / kStartsPerBand, 1, kMostBands);
    const double span = top - bottom;
    double scale = 0.0;
    // The conversion truncates, the floor for the values of 1 and more that
    // reach it, and needs no call to floor.
    const auto band_of = [&](double y) -> std::size_t {
        const double t = (y - bottom) * scale;
        if (!(t >= 1.0)) return 0;
        if (t >= static_cast<double>(band_count)) return band_count - 1;
        return static_cast<std::size_t>(t);
    };
    for (;;) {
        scale = span > 0.0 && std::isfinite(span) ? static_cast<double>(band_count) / span : 0.0;
        if (band_count == 1) break;
        std::uint64_t filings = 0;
        for (const Start& start : starts) {
            const model::Segment& s = segments[start.segment];
            filings += band_of(std::max(s.start.y, s.end.y)) - band_of(std::min(s.start.y, s.end.y)) + 1;
        }
        if (filings <= kFilingsPerSegment * starts.size()) break;
        band_count /= 2;
    }
    std::vector<std::vector<Entry>> bands(band_count);
    std::vector<std::uint64_t> candidates;
    std::uint64_t passed = 0;
    std::uint64_t tested = 0;
    std::uint64_t counted = 0;
    for (const Start& start : starts) {
        const std::uint64_t i = start.segment;
        const model::Segment& s = segments[i];
        const double low_y = std::min(s.start.y, s.end.y);
        const double high_y = std::max(s.start.y, s.end.y);
        const std::size_t first_band = band_of(low_y);
        const std::size_t last_band = band_of(high_y);
        candidates.clear();
        for (std::size_t b = first_band; b <= last_band; ++b) {
            std::vector<Entry>& active = bands[b];
            std::size_t kept = 0;
            for (const Entry& entry : active) {
                // Its end event comes before this start: it has left.
                if (entry.end_x < start.x || (entry.end_x == start.x && entry.end_y < start.y)) continue;
                active[kept++] = entry;
                // A segment filed in several of the bands is listed in the
                // first of them this start looks at: its own first band, or
                // the start's when that comes later.
                if (entry.low_y <= high_y && low_y <= entry.high_y && (b == first_band || band_of(entry.low_y) == b)) {
                    candidates.push_back(entry.segment);
                }
            }
            passed += active.size() + 1;
            active.resize(kept);
        }
        for (const std::uint64_t j : candidates) counted += visit(i, j);
        tested += candidates.size();
        ++counted;
        if (passed > budget * counted + 65536 || tested > budget / kScansPerTest * counted + 65536) return false;
        const model::Point& greater = point_precedes(s.end, s.start) ? s.start : s.end;
        const Entry entry{model::total_order_key(greater.x), model::total_order_key(greater.y), low_y, high_y, i};
        for (std::size_t b = first_band; b <= last_band; ++b) bands[b].push_back(entry);
    }
    return true;
}

}  // namespace qv::vector::overlay::sweep
