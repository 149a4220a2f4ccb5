#include "vector/overlay/sweep/active_by_height.hpp"

#include <algorithm>
#include <cmath>

namespace qv::vector::overlay::sweep {

ActiveByHeight::ActiveByHeight(std::span<const model::Segment> segments)
    : ranges_(segments.size()), active_(segments.size(), false) {
    // Heights compared as numbers: -0.0 and +0.0 are one height.
    std::vector<double> heights;
    heights.reserve(segments.size() * 2);
    for (const model::Segment& s : segments) {
        if (std::isfinite(s.start.y) && std::isfinite(s.end.y)) {
            heights.push_back(s.start.y);
            heights.push_back(s.end.y);
        }
    }
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    const auto rank = [&](double y) {
        return static_cast<std::uint32_t>(std::lower_bound(heights.begin(), heights.end(), y) -
                                          heights.begin());
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        if (std::isfinite(s.start.y) && std::isfinite(s.end.y)) {
            ranges_[i] = Range{rank(std::min(s.start.y, s.end.y)), rank(std::max(s.start.y, s.end.y))};
        }
    }
    leaves_ = std::max<std::size_t>(heights.size(), 1);
    nodes_.resize(2 * leaves_);
}

void ActiveByHeight::insert(std::uint64_t segment) {
    const Range r = ranges_[segment];
    active_[segment] = true;
    by_low_.emplace(r.low, segment);
    // The nodes that exactly cover the leaves low..high, bottom-up.
    std::size_t lo = r.low + leaves_;
    std::size_t hi = r.high + leaves_ + 1;
    while (lo < hi) {
        if (lo & 1U) {
            nodes_[lo++].push_back(segment);
        }
        if (hi & 1U) {
            nodes_[--hi].push_back(segment);
        }
        lo >>= 1U;
        hi >>= 1U;
    }
}

void ActiveByHeight::erase(std::uint64_t segment) {
    active_[segment] = false;
    by_low_.erase({ranges_[segment].low, segment});
}

void ActiveByHeight::overlapping(std::uint64_t segment, std::vector<std::uint64_t>& out) {
    const Range r = ranges_[segment];
    // Two closed ranges overlap when one contains the other's low end. Those
    // starting at or below r.low and reaching it lie on the path from leaf
    // r.low to the root (a segment is filed at most once on any such path)...
    for (std::size_t node = r.low + leaves_; node >= 1; node >>= 1U) {
        std::vector<std::uint64_t>& filed = nodes_[node];
        std::size_t kept = 0;
        for (const std::uint64_t other : filed) {
            if (active_[other]) {
                filed[kept++] = other;
                out.push_back(other);
            }
        }
        filed.resize(kept);
    }
    // ...and those starting above r.low start inside r.
    for (auto it = by_low_.upper_bound({r.low, UINT64_MAX}); it != by_low_.end() && it->first <= r.high;
         ++it) {
        out.push_back(it->second);
    }
}

}  // namespace qv::vector::overlay::sweep
