// A finished SDF scene (a CSG tree with optional bounds) and the builder
// that appends primitives and operators to one, handing out the index of
// every node it appends. Plain data: a copy is deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mesh/sdf/csg_tree.hpp"
#include "mesh/sdf/sdf_primitive.hpp"

namespace qv::mesh::sdf {

struct SdfBounds {
    Vec3 min;
    Vec3 max;
};

struct SdfScene {
    CsgTree tree;
    // Absent in every built scene until set; not consulted by evaluation.
    std::optional<SdfBounds> bounds;

    // One primitive and its leaf.
    static SdfScene single_primitive(const SdfPrimitive& primitive);

    // Stored as given (min is not checked against max).
    void set_bounds(Vec3 min_bounds, Vec3 max_bounds) noexcept { bounds = SdfBounds{min_bounds, max_bounds}; }
    // True without bounds; else inclusive on every face, false for a NaN
    // coordinate.
    bool in_bounds(Vec3 point) const noexcept;
    std::size_t node_count() const noexcept { return tree.nodes.size(); }
    std::size_t primitive_count() const noexcept { return tree.primitives.size(); }
    // At the root (the last node); a scene without nodes is empty space
    // (+infinity, material 0).
    CsgResult evaluate(Vec3 point) const;
};

class SdfSceneBuilder {
public:
    // Each appends a primitive and the leaf that holds it, and returns the
    // leaf's node index.
    std::uint32_t add_sphere(Vec3 center, float radius, std::uint32_t material_id);
    std::uint32_t add_box(Vec3 center, Vec3 extents, std::uint32_t material_id);
    std::uint32_t add_cylinder(Vec3 center, float radius, float height, std::uint32_t material_id);
    std::uint32_t add_plane(Vec3 normal, float distance, std::uint32_t material_id);
    std::uint32_t add_torus(Vec3 center, float major_radius, float minor_radius, std::uint32_t material_id);
    std::uint32_t add_capsule(Vec3 point_a, Vec3 point_b, float radius, std::uint32_t material_id);

    // Each appends an operator over two nodes (indices stored as given,
    // not checked) and returns its index. `unite` is the union (a C++
    // keyword).
    std::uint32_t unite(std::uint32_t left, std::uint32_t right, std::uint32_t material_id);
    std::uint32_t intersect(std::uint32_t left, std::uint32_t right, std::uint32_t material_id);
    std::uint32_t subtract(std::uint32_t left, std::uint32_t right, std::uint32_t material_id);
    std::uint32_t smooth_union(std::uint32_t left, std::uint32_t right, float smoothing, std::uint32_t material_id);
    std::uint32_t smooth_intersection(std::uint32_t left, std::uint32_t right, float smoothing,
                                      std::uint32_t material_id);
    std::uint32_t smooth_subtraction(std::uint32_t left, std::uint32_t right, float smoothing,
                                     std::uint32_t material_id);

    // Hands the scene over (bounds absent) and leaves the builder empty.
    SdfScene build();

private:
    std::uint32_t add_primitive(const SdfPrimitive& primitive);
    std::uint32_t add_node(const CsgNode& node);

    CsgTree tree_;
};

}  // namespace qv::mesh::sdf
