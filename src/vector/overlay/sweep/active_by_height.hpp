// The sweep's active segments, indexed by their height ranges so that a
// starting segment meets only the active segments whose closed y-range
// overlaps its own, instead of every active one: segments whose ranges are
// disjoint share no point. Only segments with finite coordinates belong
// here; the others share no point with anything.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

class ActiveByHeight {
public:
    // Ranks the segments' lowest and highest y among all of them; the
    // segments must outlive the index.
    explicit ActiveByHeight(std::span<const model::Segment> segments);

    void insert(std::uint64_t segment);
    void erase(std::uint64_t segment);

    // Appends the active segments whose y-range overlaps that of `segment`,
    // in no particular order. Drops the erased entries it passes over.
    void overlapping(std::uint64_t segment, std::vector<std::uint64_t>& out);

private:
    struct Range {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };

    std::vector<Range> ranges_;
    std::vector<bool> active_;
    std::size_t leaves_ = 0;
    // A segment tree over the ranks: a range is filed at the nodes that
    // cover it exactly, so the ranges containing one rank lie on the path from
    // its leaf to the root. Erased entries are dropped lazily.
    std::vector<std::vector<std::uint64_t>> nodes_;
    // Active segments by the rank of their lowest y.
    std::set<std::pair<std::uint32_t, std::uint64_t>> by_low_;
};

}  // namespace qv::vector::overlay::sweep
