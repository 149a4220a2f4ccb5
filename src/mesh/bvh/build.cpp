/*
 * Sets up the inputs of a CpuSahBuilder, runs it over the whole triangle list and completes the
 * statistics. The boxes are stored in triangle order, so a triangle's index also finds its box.
 */
#include "mesh/bvh/build.hpp"

#include <numeric>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build_stats.hpp"
#include "mesh/bvh/sah_cpu.hpp"

namespace qv::mesh::bvh {

Result<BvhHandle> build_bvh(std::span<const Triangle> triangles, const BuildOptions& options) {
    const auto started = BuildClock::now();
    if (triangles.empty()) {
        return unexpected(Error::invalid_argument("CPU BVH build failed")
                              .caused_by(Error::invalid_argument("Cannot build BVH from empty triangle list")));
    }
    const auto count = static_cast<std::uint32_t>(triangles.size());

    BvhHandle handle;
    std::vector<BvhBounds> boxes;
    boxes.reserve(count);
    for (const Triangle& triangle : triangles) {
        boxes.push_back(bounds_of(triangle));
        grow(handle.world_bounds, boxes.back());
    }
    handle.indices.resize(count);
    std::iota(handle.indices.begin(), handle.indices.end(), 0u);

    CpuSahBuilder builder(options);
    builder.prepare(boxes);
    const BuildRecord root{handle.world_bounds, 0, count, 0};
    // The root is appended only after the recursive call has returned, which makes it the last
    // node in the list. The statistics come after that, so that their node count includes it.
    handle.nodes.push_back(builder.build_recursive(boxes, handle.indices, handle.nodes, root, handle.stats));
    finish_build_stats(handle.stats, started, count, static_cast<std::uint32_t>(handle.nodes.size()),
                       sizeof(BvhNode));
    return handle;
}

}  // namespace qv::mesh::bvh
