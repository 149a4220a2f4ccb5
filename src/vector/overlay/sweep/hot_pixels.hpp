// The hot pixels of snap rounding, sorted and without repeats, filed in a
// grid of cells about as many as the pixels, so that a short segment finds
// the few it may pass through in the cells its box covers; and for a segment
// whose box covers many cells, in a k-d tree built on first need: a subtree
// is passed over when its pixels all fail the pixel test's box check, or
// when the segment's line misses the subtree's box grown by more than half a
// step. A few hundred pixels or fewer are kept in their sorted order alone:
// a segment looks at those in its span of x, as it does in a larger set when
// that span holds few of them.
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

    // Appends the pixels the segment passes through (passes_through_pixel),
    // less those equal to the bit to one of its ends, in no set order: what
    // snap rounding cuts a segment at, which sorts them along the segment.
    // Most segments pass through no pixel but their ends', and this way each
    // one beside it costs a box check and no position is listed or sorted.
    void passed_through(const model::Segment& segment, double half_step, std::vector<model::Point>& out) const;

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

    // The cells, ascending in x and in y: a pixel lies in the cell of its
    // coordinates, a box's pixels in the cells of its corners and between.
    struct Grid {
        double left = 0.0, bottom = 0.0, x_scale = 0.0, y_scale = 0.0;
        std::size_t columns = 0, rows = 0;
        std::vector<std::size_t> starts;  // cell c holds pixels[starts[c], starts[c + 1])
        std::vector<std::size_t> pixels;  // positions in points_, ascending within a cell
        std::vector<model::Point> filed;  // points_[pixels[e]]: a cell's pixels read in one run
        // Inline: a short segment's lookup is a few of these and a few
        // pixels' box checks.
        std::size_t column_of(double x) const noexcept { return slot(x, left, x_scale, columns); }
        std::size_t row_of(double y) const noexcept { return slot(y, bottom, y_scale, rows); }
        // The conversion truncates, which is the floor for the positive
        // values that reach it (and costs no call without SSE4.1).
        static std::size_t slot(double v, double origin, double scale, std::size_t count) noexcept {
            const double t = (v - origin) * scale;
            if (!(t >= 1.0)) return 0;
            if (t >= static_cast<double>(count)) return count - 1;
            return static_cast<std::size_t>(t);
        }
    };

    // Calls visit(k, points()[k]) for each position k of a pixel beside the
    // segment (the superset beside() lists), in no set order.
    template <class Visit>
    void visit_beside(const model::Segment& segment, double half_step, Visit&& visit) const;

    void build() const;
    void build_grid();
    bool line_misses(const Node& node, const model::Segment& segment, double reach) const noexcept;

    std::vector<model::Point> points_;
    // The tree, built when a segment first needs it.
    mutable std::vector<std::size_t> order_;  // positions in points_, grouped by node
    mutable std::vector<Node> nodes_;         // nodes_[0] is the root
    mutable bool built_ = false;
    Grid grid_;                       // no cells: every segment goes to the scan or the tree
    bool ordered_ = true;             // no NaN coordinate, so the tree holds every pixel
};

}  // namespace qv::vector::overlay::sweep
