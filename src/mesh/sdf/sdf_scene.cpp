/*
 * Assembles scenes by appending to two lists, primitives and nodes, and evaluates the result at
 * its last node. Every add call ends in add_node, whose returned index is what callers pass as an
 * operand to later operators. Operands therefore have to be added before the operator that uses
 * them, and whatever is appended last becomes the root. build moves the finished lists into a
 * scene.
 */
#include "mesh/sdf/sdf_scene.hpp"

#include <limits>
#include <utility>

namespace qv::mesh::sdf {

// The leaf refers to primitive 0, the one just pushed. Evaluation reports the leaf's copy of the
// material, so changing the primitive's material afterwards does not change the result.
SdfScene SdfScene::single_primitive(const SdfPrimitive& primitive) {
    SdfScene scene;
    scene.tree.primitives.push_back(primitive);
    scene.tree.nodes.push_back(CsgNode::leaf(0, primitive.material_id));
    return scene;
}

bool SdfScene::in_bounds(Vec3 p) const noexcept {
    if (!bounds) return true;
    const Vec3& lo = bounds->min;
    const Vec3& hi = bounds->max;
    // Every comparison with a NaN is false, which is how a NaN coordinate ends up outside. Bounds
    // with min above max on some axis contain no point.
    return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
}

CsgResult SdfScene::evaluate(Vec3 point) const {
    // Without this test, size() - 1 would wrap around for an empty list.
    if (tree.nodes.empty()) return {std::numeric_limits<float>::infinity(), 0};
    return tree.evaluate(point, static_cast<std::uint32_t>(tree.nodes.size() - 1));
}

std::uint32_t SdfSceneBuilder::add_node(const CsgNode& node) {
    // Taken before the push, so it is the position the new node will occupy.
    const auto index = static_cast<std::uint32_t>(tree_.nodes.size());
    tree_.nodes.push_back(node);
    return index;
}

// Primitive and node indices drift apart once an operator is added. After two shapes and a union
// (nodes 0, 1 and 2), the next shape is primitive 2 but node 3. The leaf stores the former and the
// caller receives the latter.
std::uint32_t SdfSceneBuilder::add_primitive(const SdfPrimitive& primitive) {
    const auto index = static_cast<std::uint32_t>(tree_.primitives.size());
    tree_.primitives.push_back(primitive);
    return add_node(CsgNode::leaf(index, primitive.material_id));
}

std::uint32_t SdfSceneBuilder::add_sphere(Vec3 center, float radius, std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::sphere(center, radius, material_id));
}

// The extents are half sizes: (1, 1, 1) makes a box 2 units wide.
std::uint32_t SdfSceneBuilder::add_box(Vec3 center, Vec3 extents, std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::box(center, extents, material_id));
}

std::uint32_t SdfSceneBuilder::add_cylinder(Vec3 center, float radius, float height, std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::cylinder(center, radius, height, material_id));
}

// The surface lies at -distance along the unit normal, because the distance is added to the dot
// product.
std::uint32_t SdfSceneBuilder::add_plane(Vec3 normal, float distance, std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::plane(normal, distance, material_id));
}

std::uint32_t SdfSceneBuilder::add_torus(Vec3 center, float major_radius, float minor_radius,
                                         std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::torus(center, major_radius, minor_radius, material_id));
}

std::uint32_t SdfSceneBuilder::add_capsule(Vec3 point_a, Vec3 point_b, float radius, std::uint32_t material_id) {
    return add_primitive(SdfPrimitive::capsule(point_a, point_b, radius, material_id));
}

// The hard operators store a smoothing of 0, which combine does not read for them.
std::uint32_t SdfSceneBuilder::unite(std::uint32_t left, std::uint32_t right, std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::Union, left, right, 0.0f, material_id));
}

std::uint32_t SdfSceneBuilder::intersect(std::uint32_t left, std::uint32_t right, std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::Intersection, left, right, 0.0f, material_id));
}

// Operand order matters here: the right solid is carved out of the left one.
std::uint32_t SdfSceneBuilder::subtract(std::uint32_t left, std::uint32_t right, std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::Subtraction, left, right, 0.0f, material_id));
}

// The smoothing is stored unchecked; with 0 or less combine takes the plain minimum, and for the
// other two smooth operators the plain maximum.
std::uint32_t SdfSceneBuilder::smooth_union(std::uint32_t left, std::uint32_t right, float smoothing,
                                            std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::SmoothUnion, left, right, smoothing, material_id));
}

std::uint32_t SdfSceneBuilder::smooth_intersection(std::uint32_t left, std::uint32_t right, float smoothing,
                                                   std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::SmoothIntersection, left, right, smoothing, material_id));
}

std::uint32_t SdfSceneBuilder::smooth_subtraction(std::uint32_t left, std::uint32_t right, float smoothing,
                                                  std::uint32_t material_id) {
    return add_node(CsgNode::op(CsgOperation::SmoothSubtraction, left, right, smoothing, material_id));
}

SdfScene SdfSceneBuilder::build() {
    SdfScene scene;
    // The exchange leaves an empty tree behind, so the builder can start another scene. Its
    // indices then begin at 0 again, and those handed out earlier refer only to the scene returned
    // here.
    scene.tree = std::exchange(tree_, CsgTree{});
    return scene;
}

}  // namespace qv::mesh::sdf
