// The surface-area-heuristic builder behind build_bvh.
//
// Every distinct midpoint between neighbouring sorted centroids on each axis
// is a candidate split; the cheapest one wins if it beats a leaf. Candidates
// are evaluated with one sweep per axis over the range's boxes sorted by
// centroid: the triangles left of a split are a prefix of the sorted order,
// so the areas of prefix and suffix unions give the cost of every candidate
// in O(1). This finds exactly the split a separate pass per candidate would
// find, without that pass's O(n^2) per node.
//
// A build sorts the boxes once per axis; each split then divides the three
// sorted lists stably, so children inherit sorted lists and every pass over
// them reads memory in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mesh/bvh/build_record.hpp"
#include "mesh/bvh/key_sort.hpp"
#include "mesh/bvh/types.hpp"

namespace qv::mesh::bvh {

// A chosen split: triangles whose centroid on `axis` is below `position`
// go left.
struct SahSplit {
    std::uint32_t axis = 0;
    float position = 0.0f;
    float cost = 0.0f;
};

// Centroid of a triangle's box on one axis.
inline float box_centroid(const BvhBounds& box, std::uint32_t axis) noexcept {
    return (box.min[axis] + box.max[axis]) * 0.5f;
}

class CpuSahBuilder {
public:
    explicit CpuSahBuilder(const BuildOptions& options) : options_(options) {}

    // Prepares the per-axis sorted lists for a build over every triangle of
    // `boxes` (the index list then starts as 0 .. n - 1).
    void prepare(std::span<const BvhBounds> boxes);

    // Builds the node of `record` and returns it; its descendants are
    // appended to `nodes`, children side by side after their subtrees.
    // Reorders the record's range of `indices`. Needs `prepare` first.
    BvhNode build_recursive(std::span<const BvhBounds> boxes, std::vector<std::uint32_t>& indices,
                            std::vector<BvhNode>& nodes, const BuildRecord& record, BvhBuildStats& stats);

    // The cheapest split of the triangles named by `range` (whose union box
    // is `bounds`); ties keep the earlier axis and the smaller position.
    // None when no candidate leaves both sides non-empty. Sorts the range
    // itself; needs no `prepare`.
    std::optional<SahSplit> find_best_split(std::span<const BvhBounds> boxes, std::span<const std::uint32_t> range,
                                            const BvhBounds& bounds);

private:
    // Evaluates the candidates of one axis over boxes sorted by their
    // centroid on it, improving `best` and `best_cost`.
    void sweep_axis(std::span<const BvhBounds> sorted, std::uint32_t axis, float parent_area, float& best_cost,
                    std::optional<SahSplit>& best);
    // Moves the boxes of each sorted list's [first, first + count) that go
    // left of `split` to the front, keeping both sides in order.
    void divide_sorted_lists(std::uint32_t first, std::uint32_t count, const SahSplit& split);

    BuildOptions options_;
    // One list per axis: the boxes of the index list, sorted by centroid on
    // that axis, range by range as the index list is divided.
    std::array<std::vector<BvhBounds>, 3> sorted_;
    // Scratch, kept between nodes to avoid reallocating.
    StableKeySort sorter_;
    std::vector<float> keys_;
    std::vector<std::uint32_t> order_;
    std::vector<BvhBounds> scratch_boxes_;
    std::vector<float> prefix_area_;
    std::vector<float> suffix_area_;
};

}  // namespace qv::mesh::bvh
