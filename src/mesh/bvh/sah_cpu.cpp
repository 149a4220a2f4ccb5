/*
 * Builds a tree by costing candidate splits from the surface areas of the boxes on either side.
 * prepare fills three box lists, each sorted by centroid on one axis. build_recursive sweeps a
 * node's slice of each, reorders the index list by the winning split and has divide_sorted_lists
 * cut the three lists the same way, so [first, first + count) names the same triangles in all
 * four. find_best_split sorts a range by itself and shares sweep_axis and the scratch buffers.
 */
#include "mesh/bvh/sah_cpu.hpp"

#include <algorithm>
#include <limits>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build_stats.hpp"
#include "mesh/bvh/partition.hpp"

namespace qv::mesh::bvh {

namespace {

// Whether the parent box admits any candidate: not empty and not flat to a
// point (or a line).
bool splittable(const BvhBounds& bounds, float parent_area) {
    // parent_area is the divisor of the cost in sweep_axis, so zero must stop here; a NaN area
    // fails the comparison and stops too.
    return !has_negative_extent(bounds) && parent_area > 0.0f;
}

}  // namespace

void CpuSahBuilder::sweep_axis(std::span<const BvhBounds> sorted, std::uint32_t axis, float parent_area,
                               float& best_cost, std::optional<SahSplit>& best) {
    const std::size_t count = sorted.size();
    // One entry more than there are boxes, so a left_count from 0 to count can index both arrays.
    prefix_area_.resize(count + 1);
    suffix_area_.resize(count + 1);
    // prefix_area_[k] / suffix_area_[k]: split-cost area of the union of the
    // first k / all but the first k boxes.
    BvhBounds running;
    prefix_area_[0] = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        grow(running, sorted[i]);
        prefix_area_[i + 1] = surface_area_or_zero(running);
    }
    running = BvhBounds{};
    suffix_area_[count] = 0.0f;
    for (std::size_t i = count; i-- > 0;) {
        grow(running, sorted[i]);
        suffix_area_[i] = surface_area_or_zero(running);
    }

    const auto key = [&](std::size_t i) { return box_centroid(sorted[i], axis); };
    float above = count > 0 ? key(0) : 0.0f;
    for (std::size_t j = 1; j < count; ++j) {
        const float below = above;
        above = key(j);
        // Keys 1, 1, 4 give a single candidate: 2.5, with two boxes on the left.
        if (below == above) continue;  // NaN never compares equal, so it is a candidate
        const float split = (above + below) * 0.5f;
        // The left side is every centroid < split: a prefix of the sorted
        // order (NaN sorts last and is never < split). Usually the split
        // falls strictly between the two keys and the prefix is j long;
        // rounding or overflow of the midpoint can move it elsewhere.
        std::size_t left_count = j;
        // Written as a negation so that a NaN split also takes the search; no key is below NaN, so
        // left_count becomes 0 and the candidate is dropped. With below at 1 and above at the next
        // float up, the midpoint rounds to 1, so boxes at 1 belong on the right and the prefix is
        // shorter than j.
        if (!(below < split) || above < split) {
            std::size_t lo = 0, hi = count;
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (key(mid) < split)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            left_count = lo;
        }
        const std::size_t right_count = count - left_count;
        if (left_count == 0 || right_count == 0) continue;
        // With both cost options at 1 and a parent area of 10, two boxes of joint area 4 against
        // six of joint area 5 cost 1 + 0.8 + 3 = 4.8.
        const float cost = options_.traversal_cost +
                           options_.intersection_cost *
                               (static_cast<float>(left_count) * prefix_area_[left_count] / parent_area +
                                static_cast<float>(right_count) * suffix_area_[left_count] / parent_area);
        // best_cost carries over from axis to axis, so the strict test keeps the earlier candidate
        // on a tie. A NaN cost never wins.
        if (cost < best_cost) {
            best_cost = cost;
            best = SahSplit{axis, split, cost};
        }
    }
}

std::optional<SahSplit> CpuSahBuilder::find_best_split(std::span<const BvhBounds> boxes,
                                                       std::span<const std::uint32_t> range,
                                                       const BvhBounds& bounds) {
    const float parent_area = surface_area(bounds);
    if (!splittable(bounds, parent_area)) return std::nullopt;
    std::optional<SahSplit> best;
    float best_cost = std::numeric_limits<float>::infinity();
    const std::size_t count = range.size();
    keys_.resize(count);
    scratch_boxes_.resize(count);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        for (std::size_t i = 0; i < count; ++i) keys_[i] = box_centroid(boxes[range[i]], axis);
        sorter_.sort(keys_, order_);
        // order_ holds positions within range, not triangle numbers, hence the two lookups.
        for (std::size_t i = 0; i < count; ++i) scratch_boxes_[i] = boxes[range[order_[i]]];
        sweep_axis(scratch_boxes_, axis, parent_area, best_cost, best);
    }
    return best;
}

void CpuSahBuilder::prepare(std::span<const BvhBounds> boxes) {
    keys_.resize(boxes.size());
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        for (std::size_t i = 0; i < boxes.size(); ++i) keys_[i] = box_centroid(boxes[i], axis);
        sorter_.sort(keys_, order_);
        sorted_[axis].resize(boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) sorted_[axis][i] = boxes[order_[i]];
    }
    // divide_sorted_lists needs room here for the boxes that go right. find_best_split resizes the
    // same buffer, so after calling it, run prepare again before a build.
    scratch_boxes_.resize(boxes.size());
}

void CpuSahBuilder::divide_sorted_lists(std::uint32_t first, std::uint32_t count, const SahSplit& split) {
    for (auto& list : sorted_) {
        BvhBounds* const range = list.data() + first;
        std::size_t left = 0, right = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The same test as the partition in build_recursive, so each list puts the same number
            // of boxes left. left never passes i, so no unread box is overwritten: A B C D with B
            // and D going left becomes B D, then A C is copied behind.
            if (box_centroid(range[i], split.axis) < split.position)
                range[left++] = range[i];
            else
                scratch_boxes_[right++] = range[i];
        }
        std::copy_n(scratch_boxes_.begin(), right, range + left);
    }
}

BvhNode CpuSahBuilder::build_recursive(std::span<const BvhBounds> boxes, std::vector<std::uint32_t>& indices,
                                       std::vector<BvhNode>& nodes, const BuildRecord& record,
                                       BvhBuildStats& stats) {
    stats.max_depth = std::max(stats.max_depth, record.depth);
    const auto leaf = [&] {
        ++stats.leaf_count;
        BvhNode node;
        node.bounds = record.bounds;
        node.kind = BvhNode::kLeaf;
        node.first_or_left = record.first;
        node.count_or_right = record.count;
        return node;
    };
    // The count < 2 test still stops single triangles when max_leaf_size is 0.
    if (record.depth > kMaxSplitDepth || record.count <= options_.max_leaf_size || record.count < 2) return leaf();

    std::optional<SahSplit> split;
    const float parent_area = surface_area(record.bounds);
    if (splittable(record.bounds, parent_area)) {
        float best_cost = std::numeric_limits<float>::infinity();
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            const std::span<const BvhBounds> sorted(sorted_[axis].data() + record.first, record.count);
            sweep_axis(sorted, axis, parent_area, best_cost, split);
        }
    }
    // A split must be strictly cheaper than testing the whole range: at cost 1 each, eight
    // triangles are split for 4.8 but stay a leaf at exactly 8.
    if (!split || !(options_.intersection_cost * static_cast<float>(record.count) > split->cost)) return leaf();

    const std::span<std::uint32_t> range(indices.data() + record.first, record.count);
    const std::uint32_t left_count = partition_in_place(range, [&](std::uint32_t triangle) {
        return box_centroid(boxes[triangle], split->axis) < split->position;
    });
    if (left_count == 0 || left_count == record.count) return leaf();
    divide_sorted_lists(record.first, record.count, *split);

    const BuildRecord left_record{union_of(boxes, range.first(left_count)), record.first, left_count,
                                  record.depth + 1};
    const BuildRecord right_record{union_of(boxes, range.subspan(left_count)), record.first + left_count,
                                   record.count - left_count, record.depth + 1};
    const BvhNode left = build_recursive(boxes, indices, nodes, left_record, stats);
    const BvhNode right = build_recursive(boxes, indices, nodes, right_record, stats);
    // Read only after both subtrees have appended their nodes, so the two children land side by
    // side. The node itself is returned, not appended, which leaves storing the root to the
    // caller.
    const auto left_index = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(left);
    nodes.push_back(right);

    BvhNode node;
    node.bounds = record.bounds;
    node.kind = BvhNode::kInterior;
    node.first_or_left = left_index;
    node.count_or_right = left_index + 1;
    return node;
}

}  // namespace qv::mesh::bvh
