/*
 * Builds node records and evaluates a tree at a point by sweeping its nodes in index order instead
 * of recursing. The evaluator's constructor lists the nodes its root depends on; its call operator
 * then fills one result slot per listed node, taking leaf distances from primitive_distance and
 * joining operands through combine. The slots are reused from point to point, so one evaluator
 * must not be called from two threads at once.
 */
#include "mesh/sdf/csg_tree.hpp"

#include <cmath>
#include <limits>

namespace qv::mesh::sdf {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float blend_clamp(float x) noexcept {
    // A NaN passes through.
    if (x < 0.0f) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return x;
}

CsgResult pick(bool left_side, CsgResult left, CsgResult right) noexcept { return left_side ? left : right; }

}  // namespace

// left_child carries the primitive index here, and is_leaf tells readers to take it that way.
CsgNode CsgNode::leaf(std::uint32_t primitive_index, std::uint32_t material_id) noexcept {
    CsgNode n;
    n.left_child = primitive_index;
    n.material_id = material_id;
    n.is_leaf = 1;
    return n;
}

CsgNode CsgNode::op(CsgOperation operation, std::uint32_t left, std::uint32_t right, float smoothing,
                    std::uint32_t material_id) noexcept {
    CsgNode n;
    n.operation = static_cast<std::uint32_t>(operation);
    n.left_child = left;
    n.right_child = right;
    n.smoothing = smoothing;
    n.material_id = material_id;
    return n;
}

CsgResult combine(std::uint32_t operation, float k, CsgResult left, CsgResult right) noexcept {
    const float d1 = left.distance;
    const float d2 = right.distance;
    const std::uint32_t m1 = left.material_id;
    const std::uint32_t m2 = right.material_id;
    switch (static_cast<CsgOperation>(operation)) {
        case CsgOperation::Intersection: return pick(d1 >= d2, left, right);
        // Negating the right distance turns its inside into outside. With d1 = -1 and d2 = -0.25,
        // -1 >= 0.25 fails, so the result is 0.25 with the right material: the point has been cut
        // away.
        case CsgOperation::Subtraction: return d1 >= -d2 ? left : CsgResult{-d2, m2};
        case CsgOperation::SmoothUnion: {
            float d;
            if (k <= 0.0f) {
                d = std::fmin(d1, d2);
            } else {
                // h is the weight of the left side. Finite distances k or more apart give h = 0 or
                // 1, hence one side unchanged; equal ones give h = 0.5 and the deepest dip, k / 4.
                // For d1 = d2 = 1 and k = 0.5 that is 1 - 0.125 = 0.875.
                const float h = blend_clamp(0.5f + 0.5f * (d2 - d1) / k);
                d = d2 * (1.0f - h) + d1 * h - k * h * (1.0f - h);
            }
            // The material of the operand with the smaller distance, as the
            // hard union picks it (inside both solids the deeper one): a tie
            // goes left, a NaN on either side right.
            return {d, d1 <= d2 ? m1 : m2};
        }
        case CsgOperation::SmoothIntersection: {
            float d;
            if (k <= 0.0f) {
                d = std::fmax(d1, d2);
            } else {
                // The difference is swapped so that the larger distance gains the weight, and the
                // k term is added: d1 = d2 = 1 with k = 0.5 gives 1.125.
                const float h = blend_clamp(0.5f + 0.5f * (d1 - d2) / k);
                d = d2 * (1.0f - h) + d1 * h + k * h * (1.0f - h);
            }
            return {d, d1 >= d2 ? m1 : m2};
        }
        case CsgOperation::SmoothSubtraction: {
            float d;
            if (k <= 0.0f) {
                d = std::fmax(d1, -d2);
            } else {
                // The smooth intersection's formula with -d2 in place of d2.
                const float h = blend_clamp(0.5f + 0.5f * (d1 + d2) / k);
                d = -d2 * (1.0f - h) + d1 * h + k * h * (1.0f - h);
            }
            return {d, d1 >= -d2 ? m1 : m2};
        }
        case CsgOperation::Union:
        default:
            // A NaN on either side fails the test and yields the right side.
            return pick(d1 <= d2, left, right);
    }
}

// Repeats the reachability sweep and its allocations for every point; a caller with many points
// should keep one CsgEvaluator.
CsgResult CsgTree::evaluate(Vec3 point, std::uint32_t node_index) const {
    return CsgEvaluator(*this, node_index)(point);
}

CsgEvaluator::CsgEvaluator(const CsgTree& tree, std::uint32_t node_index) : tree_(tree) {
    if (node_index >= tree.nodes.size()) return;
    // Operands come before their operators, so one sweep down from the root
    // marks every node it reaches.
    std::vector<bool> reached(std::size_t{node_index} + 1, false);
    reached[node_index] = true;
    std::size_t count = 0;
    for (std::size_t i = node_index + std::size_t{1}; i-- > 0;) {
        if (!reached[i]) continue;
        ++count;
        const CsgNode& n = tree.nodes[i];
        // A leaf's left_child numbers a primitive; following it as a node would mark an unrelated
        // one.
        if (n.is_leaf != 0) continue;
        if (n.left_child < i) reached[n.left_child] = true;
        if (n.right_child < i) reached[n.right_child] = true;
    }
    order_.reserve(count);
    // With leaves at 0, 1 and 2 and an operator at 3 over 0 and 2, order_ becomes 0, 2, 3 and node
    // 1 is never evaluated.
    for (std::size_t i = 0; i <= node_index; ++i)
        if (reached[i]) order_.push_back(static_cast<std::uint32_t>(i));
    results_.resize(std::size_t{node_index} + 1);
}

CsgResult CsgEvaluator::operator()(Vec3 point) {
    if (order_.empty()) return {kInfinity, 0};
    // The same index test as in the constructor, so a slot is read only after this sweep has
    // written it.
    const auto operand = [&](std::uint32_t index, std::uint32_t own) {
        return index < own ? results_[index] : CsgResult{kInfinity, 0};
    };
    for (const std::uint32_t i : order_) {
        const CsgNode& n = tree_.nodes[i];
        if (n.is_leaf != 0) {
            const float d = n.left_child < tree_.primitives.size()
                                ? primitive_distance(tree_.primitives[n.left_child], point)
                                : kInfinity;
            results_[i] = {d, n.material_id};
        } else {
            results_[i] = combine(n.operation, n.smoothing, operand(n.left_child, i), operand(n.right_child, i));
        }
    }
    return results_[order_.back()];
}

}  // namespace qv::mesh::sdf
