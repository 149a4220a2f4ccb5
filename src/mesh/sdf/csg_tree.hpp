// A tree of constructive-solid-geometry operators over signed-distance
// primitives, and its evaluation on the CPU: the signed distance at a point
// and the material of the surface that decides it.
//
// Nodes are 32-byte records the GPU tracer mirrors field for field. The
// root of a tree is its last node. An operand is honoured only when its
// index is below its operator's own: an operand at or after the operator
// (itself, or a node added later) is empty space, like an index past the
// end. So every tree is a graph of earlier nodes, evaluation always ends,
// and it visits each node a point needs once, however often it is shared:
// a chain of a million operators, or a ladder of nodes each using the one
// before twice, evaluates in time linear in the node count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/sdf/sdf_primitive.hpp"

namespace qv::mesh::sdf {

// Operator codes, the shader's CSG_UNION ... CSG_SMOOTH_SUBTRACTION. Any
// other code combines as a union.
enum class CsgOperation : std::uint32_t {
    Union = 0,
    Intersection = 1,
    Subtraction = 2,  // left minus right
    SmoothUnion = 3,
    SmoothIntersection = 4,
    SmoothSubtraction = 5,  // left minus right
};

struct CsgNode {
    std::uint32_t operation = 0;
    // A leaf's primitive index, or an operator's left operand node.
    std::uint32_t left_child = 0;
    std::uint32_t right_child = 0;
    // Width of the blend of the smooth operators; 0 for the others.
    float smoothing = 0.0f;
    // A leaf's material; an operator keeps the one it was added with, which
    // the evaluation never reads.
    std::uint32_t material_id = 0;
    std::uint32_t is_leaf = 0;
    std::uint32_t _pad[2] = {0, 0};

    static CsgNode leaf(std::uint32_t primitive_index, std::uint32_t material_id) noexcept;
    static CsgNode op(CsgOperation operation, std::uint32_t left, std::uint32_t right, float smoothing,
                      std::uint32_t material_id) noexcept;
};

static_assert(sizeof(CsgNode) == 32);
static_assert(offsetof(CsgNode, smoothing) == 12 && offsetof(CsgNode, is_leaf) == 20);

struct CsgResult {
    float distance = 0.0f;
    std::uint32_t material_id = 0;
};

// How an operator joins its left result (d1, m1) and right result (d2, m2):
// the hard operators pick a side (a union tie goes left), the smooth ones
// blend the distance over `smoothing` and pick the material as their hard
// operator picks its side.
CsgResult combine(std::uint32_t operation, float smoothing, CsgResult left, CsgResult right) noexcept;

struct CsgTree {
    std::vector<CsgNode> nodes;
    std::vector<SdfPrimitive> primitives;

    // The result of node `node_index` at `point`; an index past the end is
    // empty space (+infinity, material 0).
    CsgResult evaluate(Vec3 point, std::uint32_t node_index) const;
};

// Evaluation of one node at many points: which nodes the node reaches is
// worked out once, and each point then evaluates those in index order
// (operands before their operators). Holds a reference to the tree, which
// must outlive it and stay unchanged.
class CsgEvaluator {
public:
    CsgEvaluator(const CsgTree& tree, std::uint32_t node_index);
    CsgResult operator()(Vec3 point);

private:
    const CsgTree& tree_;
    std::vector<std::uint32_t> order_;  // reachable nodes, ascending
    std::vector<CsgResult> results_;    // by node index, up to the root
};

}  // namespace qv::mesh::sdf
