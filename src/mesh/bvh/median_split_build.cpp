/*
 * Builds a bounding-volume tree over a triangle mesh by cutting each range of triangles at the
 * median centroid of its longest axis. build_bvh_cpu checks the vertex indices, then derives one
 * box and one centroid per triangle. MedianBuild reorders the index list in place while boxes and
 * centroids stay in triangle order and are looked up through it. A node is appended after both its
 * subtrees, which is why the root comes last.
 */
#include "mesh/bvh/median_split_build.hpp"

#include <algorithm>
#include <numeric>
#include <span>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build_record.hpp"
#include "mesh/bvh/build_stats.hpp"
#include "mesh/bvh/key_sort.hpp"
#include "mesh/bvh/partition.hpp"

namespace qv::mesh::bvh {

namespace {

// Ranges smaller than this become leaves, so a leaf holds at most four
// triangles wherever a split is possible.
constexpr std::uint32_t kMedianMinSplitCount = 5;

foundation::math::Vec3 vec3_of(const std::array<float, 3>& p) noexcept { return {p[0], p[1], p[2]}; }

// Holds references and views into the caller's vectors, so it must not outlive them. Its own
// member, keys, is scratch that each node overwrites.
struct MedianBuild {
    std::span<const BvhBounds> boxes;
    std::span<const foundation::math::Vec3> centroids;
    std::vector<std::uint32_t>& indices;
    std::vector<CpuBvhNode>& nodes;
    BvhBuildStats& stats;
    std::vector<float> keys;

    // A leaf passes its first index and its count as left and right; an interior node passes two
    // node positions.
    std::uint32_t append(const BvhBounds& bounds, std::uint32_t left, std::uint32_t right, std::uint32_t flags) {
        CpuBvhNode node;
        node.aabb_min = bounds.min;
        node.left = left;
        node.aabb_max = bounds.max;
        node.right = right;
        node.flags = flags;
        nodes.push_back(node);
        return static_cast<std::uint32_t>(nodes.size() - 1);
    }

    // Longest axis; ties go to the later axis.
    static std::uint32_t split_axis(const BvhBounds& bounds) {
        const foundation::math::Vec3 e = extents(bounds);
        // Both tests are strict, which yields the tie rule: extents (4, 4, 1) give axis 1 and (2,
        // 2, 2) give axis 2.
        if (e[0] > e[1] && e[0] > e[2]) return 0;
        if (e[1] > e[2]) return 1;
        return 2;
    }

    // The centroid at position count / 2 of the sorted order (the upper
    // median for an even count).
    float find_median_split(std::span<const std::uint32_t> range, std::uint32_t axis) {
        keys.resize(range.size());
        for (std::size_t i = 0; i < range.size(); ++i) keys[i] = centroids[range[i]][axis];
        const auto middle = keys.begin() + static_cast<std::ptrdiff_t>(range.size() / 2);
        // key_less stays a strict weak ordering when keys are NaN, which nth_element requires and
        // a bare < would not give.
        std::nth_element(keys.begin(), middle, keys.end(), [](float a, float b) { return key_less(a, b); });
        return *middle;
    }

    std::uint32_t build_recursive(const BuildRecord& record) {
        stats.max_depth = std::max(stats.max_depth, record.depth);
        const auto leaf = [&] {
            ++stats.leaf_count;
            return append(record.bounds, record.first, record.count, CpuBvhNode::kLeafFlag);
        };
        // The root has depth 0, so a node at kMaxSplitDepth may still split, and its children, one
        // deeper, become leaves.
        if (record.depth > kMaxSplitDepth || record.count < kMedianMinSplitCount) return leaf();

        const std::span<std::uint32_t> range(indices.data() + record.first, record.count);
        const std::uint32_t axis = split_axis(record.bounds);
        const float median = find_median_split(range, axis);
        const std::uint32_t left_count = partition_in_place(
            range, [&](std::uint32_t triangle) { return centroids[triangle][axis] < median; });
        // Keys 1, 2, 3, 4, 5 have median 3 and send two triangles left. Keys 1, 1, 1, 1, 9 have
        // median 1 with nothing below it, so the range stays one leaf of five. A NaN median ends
        // the same way.
        if (left_count == 0 || left_count == record.count) return leaf();

        const BuildRecord left_record{union_of(boxes, range.first(left_count)), record.first, left_count,
                                      record.depth + 1};
        const BuildRecord right_record{union_of(boxes, range.subspan(left_count)), record.first + left_count,
                                       record.count - left_count, record.depth + 1};
        // Children are kept as positions, not pointers, because append can reallocate nodes.
        const std::uint32_t left = build_recursive(left_record);
        const std::uint32_t right = build_recursive(right_record);
        return append(record.bounds, left, right, 0);
    }
};

}  // namespace

Result<BvhCPU> build_bvh_cpu(const mesh::TriangleMesh& mesh) {
    const auto started = BuildClock::now();
    if (mesh.triangle_count() == 0) return unexpected(Error::invalid_argument("Cannot build BVH from empty mesh"));
    const auto count = static_cast<std::uint32_t>(mesh.triangle_count());

    std::vector<BvhBounds> boxes;
    std::vector<foundation::math::Vec3> centroids;
    boxes.reserve(count);
    centroids.reserve(count);
    for (std::size_t triangle = 0; triangle < count; ++triangle) {
        const std::span<const std::uint32_t, 3> corners(mesh.indices.data() + 3 * triangle, 3);
        for (std::uint32_t vertex : corners) {
            // Must come before the reads of mesh.positions below, which index with these values.
            if (vertex >= mesh.positions.size())
                return unexpected(Error::invalid_argument("Failed to compute triangle AABB"));
        }
        const foundation::math::Vec3 a = vec3_of(mesh.positions[corners[0]]);
        const foundation::math::Vec3 b = vec3_of(mesh.positions[corners[1]]);
        const foundation::math::Vec3 c = vec3_of(mesh.positions[corners[2]]);
        boxes.push_back(bounds_of(a, b, c));
        centroids.push_back({(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f, (a[2] + b[2] + c[2]) / 3.0f});
    }

    BvhCPU bvh;
    for (const BvhBounds& box : boxes) grow(bvh.world_bounds, box);
    bvh.indices.resize(count);
    std::iota(bvh.indices.begin(), bvh.indices.end(), 0u);

    MedianBuild build{boxes, centroids, bvh.indices, bvh.nodes, bvh.stats, {}};
    build.build_recursive(BuildRecord{bvh.world_bounds, 0, count, 0});
    finish_build_stats(bvh.stats, started, count, static_cast<std::uint32_t>(bvh.nodes.size()),
                       sizeof(CpuBvhNode));
    return bvh;
}

}  // namespace qv::mesh::bvh
