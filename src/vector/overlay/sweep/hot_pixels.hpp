// The hot pixels of snap rounding, sorted and without repeats, with the
// means to find the few a segment may pass through: those whose x lies within
// half a step of the segment's x-range, or those whose y lies within half a
// step of its y-range, whichever stretch is shorter. Every other pixel fails
// the pixel test's box check anyway.
#pragma once

#include <cstddef>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

class HotPixels {
public:
    // Sorts the points ascending by x then y in the total order and drops
    // every point equal (as numbers) to its predecessor.
    explicit HotPixels(std::vector<Point> points);

    const std::vector<Point>& points() const noexcept { return points_; }

    // Positions in points() of the pixels beside the segment, ascending;
    // a superset of the pixels the segment passes through.
    void beside(const Segment& segment, double half_step, std::vector<std::size_t>& out) const;

private:
    std::vector<Point> points_;
    std::vector<std::size_t> by_y_;  // positions in points_, ascending by y as numbers
    bool ordered_ = true;            // no NaN coordinate: both orders are monotone
};

}  // namespace qv::vector::overlay::sweep
