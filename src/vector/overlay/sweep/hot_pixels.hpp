// The hot pixels of snap rounding, sorted and without repeats, in a k-d tree
// so that a segment finds the few it may pass through without looking at the
// others: a subtree is passed over when its pixels all fail the pixel test's
// box check, or when the segment's line misses the subtree's box grown by
// more than half a step. A few hundred pixels or fewer are kept in their
// sorted order alone: a segment looks at those in its span of x, as it does
// in a larger set when that span holds few of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

class HotPixels {
public:
    // Sorts the points ascending by x then y in the total order and drops
    // every point equal (as numbers) to its predecessor.
    explicit HotPixels(std::vector<model::Point> points);

    const std::vector<model::Point>& points() const noexcept { return points_; }

    // Appends the positions in points() of the pixels beside the segment,
    // ascending: a superset of the pixels it passes through.
    void beside(const model::Segment& segment, double half_step, std::vector<std::size_t>& out) const;

private:
    struct Node {
        double min_x = 0.0;
        double min_y = 0.0;
        double max_x = 0.0;
        double max_y = 0.0;
        std::size_t first = 0;  // the node's pixels: order_[first, last)
        std::size_t last = 0;
        std::uint32_t low = 0;   // children, 0 for a leaf
        std::uint32_t high = 0;
    };

    void build();
    bool line_misses(const Node& node, const model::Segment& segment, double reach) const noexcept;

    std::vector<model::Point> points_;
    std::vector<std::size_t> order_;  // positions in points_, grouped by node
    std::vector<Node> nodes_;         // nodes_[0] is the root
    bool ordered_ = true;             // no NaN coordinate, so the tree holds every pixel
};

}  // namespace qv::vector::overlay::sweep
