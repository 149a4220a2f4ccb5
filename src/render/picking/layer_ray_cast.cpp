#include "render/picking/layer_ray_cast.hpp"

#include <cmath>

#include "mesh/bvh/bounds.hpp"

namespace qv::render::picking {

namespace {

// Direction components smaller than this count as parallel to the axis.
constexpr float kParallelLimit = 1e-10f;
// Determinants and ray parameters at or below this are no hit: a ray that
// grazes a triangle, or starts on it.
constexpr float kHitEpsilon = 1e-7f;

struct PreparedRay {
    const Ray& ray;
    foundation::math::Vec3 magnitude;
    foundation::math::Vec3 reciprocal;
};

// Does the ray meet the box for some t in [0, t_max]?
bool ray_meets_box(const PreparedRay& r, const mesh::bvh::BvhBounds& box, float t_max) {
    float t_near = 0.0f;
    float t_far = t_max;
    for (int axis = 0; axis < 3; ++axis) {
        const float origin = r.ray.origin[axis];
        if (r.magnitude[axis] < kParallelLimit) {
            if (origin < box.min[axis] || origin > box.max[axis]) return false;
            continue;
        }
        const float t0 = (box.min[axis] - origin) * r.reciprocal[axis];
        const float t1 = (box.max[axis] - origin) * r.reciprocal[axis];
        t_near = mesh::bvh::max_ignoring_nan(t_near, mesh::bvh::min_ignoring_nan(t0, t1));
        t_far = mesh::bvh::min_ignoring_nan(t_far, mesh::bvh::max_ignoring_nan(t0, t1));
        if (t_near > t_far) return false;
    }
    return true;
}

// Moeller-Trumbore: the ray parameter of the hit, if the ray meets the
// triangle inside its edges.
std::optional<float> ray_meets_triangle(const Ray& ray, const mesh::bvh::Triangle& triangle) {
    const foundation::math::Vec3 e1 = triangle.v1 - triangle.v0;
    const foundation::math::Vec3 e2 = triangle.v2 - triangle.v0;
    const foundation::math::Vec3 h = cross(ray.direction, e2);
    const float a = dot(e1, h);
    if (std::fabs(a) < kHitEpsilon) return std::nullopt;
    const float f = 1.0f / a;
    const foundation::math::Vec3 s = ray.origin - triangle.v0;
    const float u = f * dot(s, h);
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const foundation::math::Vec3 q = cross(s, e1);
    const float v = f * dot(ray.direction, q);
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    return f * dot(e2, q);
}

}  // namespace

std::optional<LayerHit> nearest_layer_hit(const LayerBvhData& layer, const Ray& ray, float max_distance,
                                          std::vector<std::uint32_t>& stack) {
    if (layer.nodes.empty() || layer.triangles.empty()) return std::nullopt;
    PreparedRay prepared{ray, {}, {}};
    for (int axis = 0; axis < 3; ++axis) {
        prepared.magnitude[axis] = std::fabs(ray.direction[axis]);
        prepared.reciprocal[axis] = 1.0f / ray.direction[axis];
    }

    std::optional<LayerHit> best;
    float best_t = max_distance;
    stack.clear();
    stack.push_back(static_cast<std::uint32_t>(layer.nodes.size() - 1));
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        if (index >= layer.nodes.size()) continue;
        const mesh::bvh::BvhNode& node = layer.nodes[index];
        if (!ray_meets_box(prepared, node.bounds, best_t)) continue;

        if (node.kind == mesh::bvh::BvhNode::kLeaf) {
            for (std::uint32_t j = 0; j < node.count_or_right; ++j) {
                const std::uint64_t position = std::uint64_t{node.first_or_left} + j;
                if (position >= layer.triangles.size()) continue;
                const std::optional<float> t = ray_meets_triangle(ray, layer.triangles[position]);
                if (!t || !(*t > kHitEpsilon && *t < best_t)) continue;
                best_t = *t;
                // A triangle without a feature id still hides what lies
                // behind it; it just names no feature.
                const std::uint32_t feature =
                    position < layer.feature_ids.size() ? layer.feature_ids[position] : kNoFeature;
                best = LayerHit{*t,
                                {ray.origin[0] + *t * ray.direction[0], ray.origin[1] + *t * ray.direction[1],
                                 ray.origin[2] + *t * ray.direction[2]},
                                feature};
            }
        } else if (node.kind == mesh::bvh::BvhNode::kInterior) {
            // Right first, so that the left child is visited first.
            stack.push_back(node.count_or_right);
            stack.push_back(node.first_or_left);
        }
    }
    return best;
}

}  // namespace qv::render::picking
