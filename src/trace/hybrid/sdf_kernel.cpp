/*
 * Turns an SDF scene into kernel source: one let statement per CSG node plus a box that encloses
 * the root. compile first checks the primitives and nodes, then sweeps from the root down to find
 * how far smooth unions can push geometry outward, then from the leaves up to combine boxes, and
 * finally writes the text. Both sweeps and the generated code rely on operands being stored before
 * the node that uses them, with the last node as the root. specialize_kernel puts the result into
 * the kernel in place of four placeholders, and the first failure at any step is returned instead
 * of text.
 */
#include "trace/hybrid/sdf_kernel.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "foundation/util/message_values.hpp"

namespace qv::trace::hybrid::sdf_scene {
namespace {

using mesh::sdf::CsgNode;
using mesh::sdf::SdfPrimitive;
using mesh::sdf::SdfPrimitiveType;

constexpr std::uint32_t kSmoothUnion = 3;
constexpr std::uint32_t kLastOperation = 5;
constexpr std::uint32_t kLastKind = 5;

std::string num(std::uint64_t value) { return std::to_string(value); }

// A box, or empty, or all of space.
struct NodeBound {
    // min and max carry meaning only in the Bounded state; a default-constructed bound is Empty.
    enum class State { Empty, Bounded, Unbounded } state = State::Empty;
    std::array<float, 3> min{};
    std::array<float, 3> max{};
};

// The comparison is strict, so a box with no thickness on some axis fails as well as an inverted
// one.
bool finite_and_ordered(const std::array<float, 3>& min, const std::array<float, 3>& max) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(min[a]) || !std::isfinite(max[a]) || !(min[a] < max[a])) return false;
    }
    return true;
}

Result<void> check_primitive(const SdfPrimitive& p, std::size_t index) {
    const std::string i = num(index);
    // Covers parameters the type does not use too, because emit_primitive writes the whole array
    // into the kernel. It also has to come before the range tests below: NaN <= 0 is false, so a
    // NaN radius would pass them.
    if (!std::all_of(std::begin(p.params), std::end(p.params), [](float v) { return std::isfinite(v); }))
        return unexpected(err("SDF primitive " + i + " has non-finite parameters; all params must be finite"));
    const float* q = p.params;
    switch (p.primitive_type) {
        case static_cast<std::uint32_t>(SdfPrimitiveType::Sphere):
            if (q[3] <= 0.0f) return unexpected(err("SDF sphere primitive " + i + " radius must be > 0"));
            break;
        case static_cast<std::uint32_t>(SdfPrimitiveType::Box):
            if (q[4] <= 0.0f || q[5] <= 0.0f || q[6] <= 0.0f)
                return unexpected(err("SDF box primitive " + i + " extents must be > 0"));
            break;
        case static_cast<std::uint32_t>(SdfPrimitiveType::Cylinder):
            if (q[3] <= 0.0f || q[4] <= 0.0f)
                return unexpected(err("SDF cylinder primitive " + i + " radius and height must be > 0"));
            break;
        case static_cast<std::uint32_t>(SdfPrimitiveType::Plane): {
            // Computed in float just as emit_primitive does it, so a normal that passes here can
            // be divided there. A normal of length 1e-30 is refused although it is not zero, since
            // its square underflows to 0.
            const float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
            const float length = std::sqrt(s);
            if (s == 0.0f || !std::isfinite(length) || !std::isfinite(q[3] / length))
                return unexpected(err("SDF plane primitive " + i + " normal must be finite and non-zero"));
            break;
        }
        case static_cast<std::uint32_t>(SdfPrimitiveType::Torus):
            if (q[3] <= 0.0f || q[4] <= 0.0f)
                return unexpected(err("SDF torus primitive " + i + " major and minor radii must be > 0"));
            break;
        case static_cast<std::uint32_t>(SdfPrimitiveType::Capsule): {
            if (q[3] <= 0.0f) return unexpected(err("SDF capsule primitive " + i + " radius must be > 0"));
            const float dx = q[4] - q[0], dy = q[5] - q[1], dz = q[6] - q[2];
            // Endpoints so close that the squared distance underflows to 0 count as equal, and
            // ones so far apart that it overflows are refused too.
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 == 0.0f || !std::isfinite(d2))
                return unexpected(err("SDF capsule primitive " + i + " endpoints must be distinct"));
            break;
        }
        default:
            return unexpected(err("SDF primitive " + i + " type " + num(p.primitive_type) +
                                  " is invalid; expected 0..=" + num(kLastKind)));
    }
    return {};
}

Result<void> check_node(const CsgNode& node, std::size_t j, std::size_t primitive_count) {
    const std::string i = num(j);
    if (node.is_leaf > 1)
        return unexpected(err("SDF CSG node " + i + " has invalid is_leaf " + num(node.is_leaf) + "; expected 0 or 1"));
    if (node.is_leaf == 1) {
        // In a leaf, left_child is an index into the primitives, not into the nodes.
        if (node.left_child >= primitive_count)
            return unexpected(err("SDF leaf node " + i + " references primitive " + num(node.left_child) +
                                  " but only " + num(primitive_count) + " exist"));
        return {};
    }
    if (node.operation > kLastOperation)
        return unexpected(err("SDF CSG node " + i + " has invalid operation " + num(node.operation) +
                              "; expected 0..=" + num(kLastOperation)));
    // Minus zero is a valid (no) smoothing.
    if (!std::isfinite(node.smoothing) || node.smoothing < 0.0f)
        return unexpected(err("SDF CSG node " + i + " smoothing must be finite and >= 0"));
    // Strictly earlier children rule out cycles and let one pass in either direction visit the
    // tree in order. Node 0 can therefore only be a leaf.
    if (node.left_child >= j || node.right_child >= j)
        return unexpected(err("SDF CSG node " + i + " references child (" + num(node.left_child) + ", " +
                              num(node.right_child) + ") that is not an earlier node"));
    return {};
}

// The primitive's own box; nullopt for the unbounded plane.
std::optional<NodeBound> primitive_box(const SdfPrimitive& p) {
    // Reads the parameters without testing them, so check_primitive must have passed.
    const float* q = p.params;
    NodeBound b{NodeBound::State::Bounded, {}, {}};
    auto around = [&](float hx, float hy, float hz) {
        b.min = {q[0] - hx, q[1] - hy, q[2] - hz};
        b.max = {q[0] + hx, q[1] + hy, q[2] + hz};
    };
    switch (p.primitive_type) {
        case static_cast<std::uint32_t>(SdfPrimitiveType::Sphere): around(q[3], q[3], q[3]); break;
        case static_cast<std::uint32_t>(SdfPrimitiveType::Box): around(q[4], q[5], q[6]); break;
        // The axis runs along y and q[4] is the full height, hence the halving.
        case static_cast<std::uint32_t>(SdfPrimitiveType::Cylinder): around(q[3], q[4] / 2.0f, q[3]); break;
        // The ring lies in the xz plane: radii 3 and 1 reach 4 along x and z but only 1 along y.
        case static_cast<std::uint32_t>(SdfPrimitiveType::Torus): around(q[3] + q[4], q[4], q[3] + q[4]); break;
        // The radius sits between the two endpoints in the array: q[0..2] is one end, q[3] the
        // radius and q[4..6] the other end.
        case static_cast<std::uint32_t>(SdfPrimitiveType::Capsule):
            for (int a = 0; a < 3; ++a) {
                b.min[a] = std::min(q[a], q[4 + a]) - q[3];
                b.max[a] = std::max(q[a], q[4 + a]) + q[3];
            }
            break;
        default: return std::nullopt;
    }
    return b;
}

// Gives a box that may be larger than the result but is meant to enclose it. Smooth union is
// treated like plain union here because compile has already widened the leaves below it.
NodeBound combine_bounds(std::uint32_t operation, const NodeBound& l, const NodeBound& r) {
    using S = NodeBound::State;
    switch (operation) {
        case 0:
        case kSmoothUnion: {
            if (l.state == S::Empty) return r;
            if (r.state == S::Empty) return l;
            if (l.state == S::Unbounded || r.state == S::Unbounded) return NodeBound{S::Unbounded, {}, {}};
            NodeBound out{S::Bounded, {}, {}};
            for (int a = 0; a < 3; ++a) {
                out.min[a] = std::min(l.min[a], r.min[a]);
                out.max[a] = std::max(l.max[a], r.max[a]);
            }
            return out;
        }
        case 1:
        case 4: {
            if (l.state == S::Empty || r.state == S::Empty) return NodeBound{};
            // An unbounded operand does not restrict the other, so a sphere cut by a plane keeps
            // the sphere's box. With two unbounded operands the result stays unbounded.
            if (l.state == S::Unbounded) return r;
            if (r.state == S::Unbounded) return l;
            NodeBound out{S::Bounded, {}, {}};
            for (int a = 0; a < 3; ++a) {
                out.min[a] = std::max(l.min[a], r.min[a]);
                out.max[a] = std::min(l.max[a], r.max[a]);
                // Boxes that merely touch count as empty: [0, 1] and [1, 2] overlap in [1, 1],
                // which has no thickness.
                if (!(out.min[a] < out.max[a])) return NodeBound{};
            }
            return out;
        }
        // check_node has limited the codes to 0 through 5, so only 2 and 5 arrive here. The right
        // operand is ignored, which means an unbounded one may be subtracted from bounded
        // geometry.
        default: return l;  // subtraction keeps what the left operand covers
    }
}

}  // namespace

Error err(std::string_view message) { return Error::render(message); }

// Writes the shortest digits that read back as the same float, then drops the exponent's plus sign
// and leading zeros: 1 goes from 1e+00 to 1e0, and 0.25 from 2.5e-01 to 2.5e-1. The exponent is
// kept even when zero, so a whole number still reads as a float literal.
std::string exponent_form(float value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;  // not finite
    std::string out = text.substr(0, e + 1);
    std::size_t digits = e + 1;
    if (text[digits] == '-') out += '-';
    if (text[digits] == '-' || text[digits] == '+') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    return out + text.substr(digits);
}

std::string emit_primitive(const SdfPrimitive& primitive) {
    float params[16];
    std::copy(std::begin(primitive.params), std::end(primitive.params), params);
    if (primitive.primitive_type == static_cast<std::uint32_t>(SdfPrimitiveType::Plane)) {
        const float length = std::sqrt(params[0] * params[0] + params[1] * params[1] + params[2] * params[2]);
        // The fourth value, the plane's offset, is divided along with the normal so that the plane
        // stays where it was: (0, 2, 0, 4) becomes (0, 1, 0, 2).
        for (int i = 0; i < 4; ++i) params[i] /= length;
    }
    std::string list;
    for (int i = 0; i < 16; ++i) {
        if (i) list += ", ";
        list += exponent_form(params[i]);
    }
    return "SdfPrimitive(" + num(primitive.primitive_type) + "u, " + num(primitive.material_id) +
           "u, vec2u(0u), array<f32, 16>(" + list + "))";
}

// Fails unless the placeholder occurs exactly once, so a changed kernel cannot end up silently
// unspecialized or half replaced. An empty placeholder is refused as well, as it would match at
// the start of any text.
Result<std::string> replace_once(std::string_view source, std::string_view placeholder,
                                 std::string_view replacement) {
    const std::size_t first = source.find(placeholder);
    if (first == std::string_view::npos || placeholder.empty() ||
        source.find(placeholder, first + placeholder.size()) != std::string_view::npos) {
        return unexpected(err("SDF specialization placeholder is not unique in the assembled hybrid kernel: " +
                              foundation::util::message_quoted(placeholder)));
    }
    std::string out;
    out.reserve(source.size() - placeholder.size() + replacement.size());
    out.append(source.substr(0, first)).append(replacement).append(source.substr(first + placeholder.size()));
    return out;
}

Result<CompiledSdf> compile(const mesh::sdf::SdfScene& scene) {
    const auto& nodes = scene.tree.nodes;
    const auto& primitives = scene.tree.primitives;
    // Later steps take the last node as the root through back(), which needs at least one node.
    if (nodes.empty()) return unexpected(err("SDF scene is empty: it has no CSG nodes"));
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        auto checked = check_primitive(primitives[i], i);
        QV_TRY(checked);
    }
    // Checks nodes the root never reaches too, since the text loop at the end writes them all and
    // indexes primitives through them.
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        auto checked = check_node(nodes[j], j, primitives.size());
        QV_TRY(checked);
    }

    // Smooth unions grow their result by up to a quarter of their smoothing
    // beyond the operands; every leaf below one is inflated by the largest
    // growth on any path from the root. Operands are earlier nodes, so one
    // sweep from the root down visits each node after all its operators.
    std::vector<char> reached(nodes.size(), 0);
    std::vector<float> inflation(nodes.size(), 0.0f);
    reached.back() = 1;
    for (std::size_t j = nodes.size(); j-- > 0;) {
        const CsgNode& node = nodes[j];
        if (!reached[j] || node.is_leaf == 1) continue;
        // The growth adds up along a path: a smooth union with smoothing 0.8 above one with 0.4
        // widens the leaves below both by 0.2 + 0.1 = 0.3.
        const float grown = inflation[j] + (node.operation == kSmoothUnion ? node.smoothing * 0.25f : 0.0f);
        if (!std::isfinite(grown)) return unexpected(err("SDF CSG node " + num(j) + " smooth-union level is not finite"));
        for (std::uint32_t child : {node.left_child, node.right_child}) {
            // A node shared by several operators keeps the largest growth, so its one box is wide
            // enough for each of them.
            inflation[child] = reached[child] ? std::max(inflation[child], grown) : grown;
            reached[child] = 1;
        }
    }

    std::vector<NodeBound> bounds(nodes.size());
    // Going upward in index order, both operands' boxes are ready before the operator that
    // combines them.
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const CsgNode& node = nodes[j];
        if (!reached[j]) continue;
        if (node.is_leaf == 1) {
            const std::optional<NodeBound> box = primitive_box(primitives[node.left_child]);
            if (!box) {
                bounds[j].state = NodeBound::State::Unbounded;
                continue;
            }
            // Catches shapes too small for their position: a sphere of radius 1 at 1e8 has equal
            // min and max, because floats there are 8 apart. Testing before the inflation keeps
            // the widening from hiding this.
            if (!finite_and_ordered(box->min, box->max))
                return unexpected(err("SDF primitive produced a degenerate or non-finite bound"));
            bounds[j] = *box;
            for (int a = 0; a < 3; ++a) {
                bounds[j].min[a] -= inflation[j];
                bounds[j].max[a] += inflation[j];
            }
        } else {
            bounds[j] = combine_bounds(node.operation, bounds[node.left_child], bounds[node.right_child]);
        }
    }
    const NodeBound& root = bounds.back();
    if (root.state == NodeBound::State::Empty)
        return unexpected(err("SDF scene bounds are empty: the CSG tree intersects to no geometry"));
    if (root.state == NodeBound::State::Unbounded)
        return unexpected(err("SDF root must be bounded; intersect unbounded primitives with bounded geometry"));
    // Tested again at the root because inflating a leaf can overflow a finite box.
    if (!finite_and_ordered(root.min, root.max))
        return unexpected(err("SDF root bound is non-finite or degenerate"));
    // Supplied bounds are only checked for containing the computed box; the tighter computed one
    // is what goes into the kernel.
    if (scene.bounds) {
        const std::array<float, 3> smin{scene.bounds->min.x, scene.bounds->min.y, scene.bounds->min.z};
        const std::array<float, 3> smax{scene.bounds->max.x, scene.bounds->max.y, scene.bounds->max.z};
        if (!finite_and_ordered(smin, smax))
            return unexpected(err("supplied SDF scene bounds are non-finite or degenerate"));
        for (int a = 0; a < 3; ++a) {
            if (!(smin[a] <= root.min[a] && root.max[a] <= smax[a]))
                return unexpected(err("supplied SDF scene bounds do not contain the computed root bound"));
        }
    }

    CompiledSdf out{{root.min[0], root.min[1], root.min[2]}, {root.max[0], root.max[1], root.max[2]}, {}};
    // Each let refers only to names already written above it, as operands have lower indices. A
    // plain union of nodes 0 and 1 at index 2 reads: let sdf_node_2 = apply_csg_operation(0u,
    // sdf_node_0, sdf_node_1, 0e0);
    for (std::size_t j = 0; j < nodes.size(); ++j) {
        const CsgNode& node = nodes[j];
        if (node.is_leaf == 1) {
            out.body += "    let sdf_node_" + num(j) + " = CsgResult(evaluate_sdf_primitive(point, " +
                        emit_primitive(primitives[node.left_child]) + "), " + num(node.material_id) + "u);\n";
        } else {
            out.body += "    let sdf_node_" + num(j) + " = apply_csg_operation(" + num(node.operation) +
                        "u, sdf_node_" + num(node.left_child) + ", sdf_node_" + num(node.right_child) + ", " +
                        exponent_form(node.smoothing) + ");\n";
        }
    }
    out.body += "    return sdf_node_" + num(nodes.size() - 1) + ";";
    return out;
}

// The scene is compiled before any text is touched. Each replacement then searches the output of
// the one before, so inserted text must not contain a placeholder still to come.
Result<std::string> specialize_kernel(std::string_view kernel_source, const mesh::sdf::SdfScene& scene) {
    auto compiled = compile(scene);
    QV_TRY(compiled);
    auto vec = [](const mesh::sdf::Vec3& v) {
        return "vec3<f32>(" + exponent_form(v.x) + ", " + exponent_form(v.y) + ", " + exponent_form(v.z) + ");";
    };
    auto text = replace_once(kernel_source, kEnabledPlaceholder, "const HYBRID_SDF_ENABLED: bool = true;");
    QV_TRY(text);
    text = replace_once(*text, kMinPlaceholder, "const HYBRID_SDF_MIN: vec3<f32> = " + vec(compiled->min));
    QV_TRY(text);
    text = replace_once(*text, kMaxPlaceholder, "const HYBRID_SDF_MAX: vec3<f32> = " + vec(compiled->max));
    QV_TRY(text);
    return replace_once(*text, kBodyPlaceholder, compiled->body);
}

}  // namespace qv::trace::hybrid::sdf_scene
