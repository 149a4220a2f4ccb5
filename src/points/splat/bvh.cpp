/*
 * Builds a box hierarchy by recursive median splits and measures its depth. The boxes are never
 * moved: the builder permutes an index array, and each leaf names a range of it. Every node is
 * appended before its children, which gives the pre-order layout and makes child positions greater
 * than their parent's. Comparisons go through an integer key, so NaN coordinates cannot upset the
 * sorting.
 */
#include "points/splat/bvh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace qv::points::splat {

bool Aabb::is_valid() const noexcept {
    for (int axis = 0; axis < 3; ++axis) {
        // The negated <= also rejects unordered values, though the finite tests have already
        // caught NaN.
        if (!std::isfinite(min[axis]) || !std::isfinite(max[axis]) || !(min[axis] <= max[axis])) return false;
    }
    return true;
}

std::uint32_t total_order_key(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Negative floats grow in bits as they fall in value, so they are inverted; the rest get the
    // top bit to sort above them. -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

void widen_bounds(std::array<float, 3>& lo, std::array<float, 3>& hi, const std::array<float, 3>& low,
                  const std::array<float, 3>& high) noexcept {
    for (int axis = 0; axis < 3; ++axis) {
        if (low[axis] < lo[axis]) lo[axis] = low[axis];
        if (high[axis] > hi[axis]) hi[axis] = high[axis];
    }
}

std::uint32_t Bvh::depth() const {
    if (nodes.empty()) return 0;
    // An explicit stack: the walk stays safe on any node array, and a child
    // position that does not point forward (a malformed tree) is not followed.
    std::uint32_t deepest = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{0u, 1u}};
    while (!pending.empty()) {
        // Copied rather than referenced, because pop_back destroys the entry.
        const auto [position, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        const FusionNode& node = nodes[position];
        if (node.is_leaf()) continue;
        for (const std::uint32_t child : {node.a, node.b}) {
            // Positions strictly increase along any path, so the walk cannot cycle.
            if (child > position && child < nodes.size()) pending.emplace_back(child, level + 1);
        }
    }
    return deepest;
}

namespace {

using Triple = std::array<float, 3>;

// Running bounds where a NaN component never replaces the running value.
struct RunningBounds {
    // Starts inverted so that the first number on an axis sets both ends; an axis that sees only
    // NaN stays inverted.
    Triple lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::infinity()};
    Triple hi{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()};

    void add(const Triple& low, const Triple& high) noexcept { widen_bounds(lo, hi, low, high); }
};

// Ranges this short are sorted completely, so their order (which leaves
// keep) is fixed; longer ones are only partitioned about the median.
constexpr std::size_t kFullSortLimit = 16;

class Builder {
public:
    // A leaf size of 0 must become 1: a range of one box would otherwise split at 0 and recurse on
    // itself forever.
    Builder(std::span<const Aabb> boxes, std::uint32_t leaf_size, Bvh& out)
        : boxes_(boxes), leaf_size_(std::max<std::uint32_t>(leaf_size, 1u)), out_(out) {
        centroids_.reserve(boxes.size());
        for (const Aabb& box : boxes) {
            centroids_.push_back({(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                                  (box.min[2] + box.max[2]) * 0.5f});
        }
    }

    // Median splits halve the range, so the recursion is about
    // log2(n / leaf size) + 1 deep whatever the boxes hold.
    std::uint32_t build(std::uint32_t start, std::uint32_t end) {
        RunningBounds bounds;
        for (std::uint32_t i = start; i < end; ++i) {
            const Aabb& box = boxes_[out_.indices[i]];
            bounds.add(box.min, box.max);
        }
        // The slot is claimed before recursing and filled afterwards by position, since a
        // reference into the array could dangle once the children's push_back calls reallocate it.
        const auto position = static_cast<std::uint32_t>(out_.nodes.size());
        out_.nodes.push_back(FusionNode{bounds.lo, 0, bounds.hi, 0});
        const std::uint32_t count = end - start;
        if (count <= leaf_size_) {
            out_.nodes[position].a = start;
            // A leaf of 4 boxes stores 0x80000004.
            out_.nodes[position].b = FusionNode::kLeafFlag | (count & FusionNode::kCountMask);
            return position;
        }
        const int axis = split_axis(start, end);
        // At least two boxes remain here, so neither half is empty: 5 splits into 2 and 3.
        const std::uint32_t mid = count / 2;
        const auto first = out_.indices.begin() + start;
        const auto last = out_.indices.begin() + end;
        const auto before = [this, axis](std::uint32_t x, std::uint32_t y) {
            const std::uint32_t kx = total_order_key(centroids_[x][axis]);
            const std::uint32_t ky = total_order_key(centroids_[y][axis]);
            // The index breaks ties, so boxes with equal centroids still have one definite order.
            return kx != ky ? kx < ky : x < y;
        };
        if (count <= kFullSortLimit) {
            std::sort(first, last, before);
        } else {
            // Enough for a median split: nothing left of mid ranks above anything right of it.
            std::nth_element(first, first + mid, last, before);
        }
        const std::uint32_t left = build(start, start + mid);
        const std::uint32_t right = build(start + mid, end);
        out_.nodes[position].a = left;
        out_.nodes[position].b = right;
        return position;
    }

private:
    // The axis of largest centroid extent in the total order; ties go to
    // the later axis (y over x, z over both).
    int split_axis(std::uint32_t start, std::uint32_t end) const {
        RunningBounds centres;
        for (std::uint32_t i = start; i < end; ++i) {
            const Triple& c = centroids_[out_.indices[i]];
            centres.add(c, c);
        }
        std::array<std::uint32_t, 3> extent{};
        for (int axis = 0; axis < 3; ++axis) extent[axis] = total_order_key(centres.hi[axis] - centres.lo[axis]);
        // The strict comparisons produce the tie rule: extents (2, 2, 1) choose y and (2, 2, 2)
        // choose z.
        const int xy = extent[0] > extent[1] ? 0 : 1;
        return extent[xy] > extent[2] ? xy : 2;
    }

    std::span<const Aabb> boxes_;
    std::uint32_t leaf_size_;
    Bvh& out_;
    std::vector<Triple> centroids_;
};

}  // namespace

Bvh build_bvh(std::span<const Aabb> boxes, std::uint32_t leaf_size) {
    Bvh bvh;
    // The builder would otherwise emit a leaf of zero boxes as the root.
    if (boxes.empty()) return bvh;
    const auto n = static_cast<std::uint32_t>(boxes.size());
    bvh.indices.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) bvh.indices[i] = i;
    // An estimate, not a limit: 10 boxes with leaf size 4 reserve 6 entries but make 7 nodes,
    // through halves of 5 and then leaves of 2 and 3.
    bvh.nodes.reserve(2 * static_cast<std::size_t>(n) / std::max<std::uint32_t>(leaf_size, 1u) + 1);
    Builder(boxes, leaf_size, bvh).build(0, n);
    return bvh;
}

}  // namespace qv::points::splat
