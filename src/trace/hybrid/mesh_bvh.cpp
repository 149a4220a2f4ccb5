/*
 * Builds a BVH over the triangles and repacks its nodes, one for one, into the records the mesh
 * buffers upload.
 */
#include "trace/hybrid/mesh_bvh.hpp"

#include "mesh/bvh/build.hpp"

namespace qv::trace::hybrid {

Result<std::vector<trace::mesh_atlas::BvhNode>> mesh_bvh_records(std::span<const mesh::bvh::Triangle> triangles) {
    const mesh::bvh::BuildOptions options{
        .method = 1, .max_leaf_size = 4, .traversal_cost = 1.0f, .intersection_cost = 1.0f, .prefer_gpu = true};
    auto bvh = mesh::bvh::build_bvh(triangles, options);
    QV_TRY(bvh);
    std::vector<trace::mesh_atlas::BvhNode> records;
    records.reserve(bvh->nodes.size());
    // The builder's order is kept, so node indices stored in the records stay valid.
    for (const mesh::bvh::BvhNode& node : bvh->nodes) {
        trace::mesh_atlas::BvhNode record;
        for (int a = 0; a < 3; ++a) {
            record.aabb_min[a] = node.bounds.min[a];
            record.aabb_max[a] = node.bounds.max[a];
        }
        // These two fields mean different things in leaves and inner nodes; the kind copied into
        // `flags` tells which.
        record.left = node.first_or_left;
        record.right = node.count_or_right;
        record.flags = node.kind;
        records.push_back(record);
    }
    return records;
}

}  // namespace qv::trace::hybrid
