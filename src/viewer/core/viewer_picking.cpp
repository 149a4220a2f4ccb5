// Picking under a window pixel: the ray from the camera of the last frame
// through the pixel, hits on the registered picking layers, the object mesh
// and the shown point cloud (all in the camera-relative frame), ordered by
// distance with a label under the cursor in front, handed to the picking
// manager as the selection.
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/math/inverse.hpp"
#include "render/picking/screen_pick.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/pointcloud/instances.hpp"

namespace qv::viewer {

namespace {

using foundation::math::Vec3;

// The unit vector along `v`, or zero when it has no usable length.
Vec3 unit_or_zero(Vec3 v) noexcept {
    const float length = foundation::math::length(v);
    // Written as a negated comparison so that NaN is rejected along with zero; an infinite length
    // is caught by the second test.
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// An exact comparison is enough, because unit_or_zero returns exact zeros for an unusable
// direction.
bool is_zero(Vec3 v) noexcept { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// Collects candidates in two coordinate frames and brings them to world positions before the
// selection. Layer and mesh hits are found relative to the camera's anchor and shifted together;
// cloud and label hits take stored positions and are added after that shift. Returns what the
// picking manager's select returns.
std::uint64_t Viewer::pick_at_screen(std::uint32_t x, std::uint32_t y, bool shift, bool ctrl) {
    const camera::FrameCamera camera = pick_camera();
    const std::uint32_t width = surface_config_.width;
    const std::uint32_t height = surface_config_.height;
    const foundation::math::Mat4 view_projection{camera.view_projection(width, height)};
    const render::picking::Ray ray = render::picking::screen_ray(foundation::math::inverse(view_projection), render::picking::pixel_ndc(x, y, width, height));
    const foundation::math::DVec3& anchor = camera.anchor.origin;

    std::vector<render::picking::RichPickResult> hits;
    // Without layers, or with their ray cast switched off, hits starts empty and the mesh, cloud
    // and labels can still add to it.
    if (render::picking::UnifiedPickingSystem& layers = picking_->system(); layers.config().layer_ray_cast && layers.layer_count() > 0)
        hits = layers.ray_cast(ray.origin, ray.direction);

    // With a unit direction, the t of a mesh or cloud hit is a distance, so the two can be ordered
    // against each other.
    const Vec3 direction = unit_or_zero(ray.direction);
    const render::picking::Ray unit_ray{ray.origin, direction};
    // Fewer than three indices make no triangle, and a zero direction gives no ray to test.
    if (!is_zero(direction) && mesh_manager_->mesh().cpu_copy.indices.size() >= 3) {
        render::picking::MeshTransform transform;
        transform.scale = mesh_manager_->object_transform().scale;
        transform.rotation = {mesh_manager_->object_transform().rotation[0], mesh_manager_->object_transform().rotation[1], mesh_manager_->object_transform().rotation[2], mesh_manager_->object_transform().rotation[3]};
        // The subtraction is done in double and only the small difference is narrowed. A
        // translation of 20000001 against an anchor of 20000000 gives 1; narrowed to float first,
        // both would be 20000000 and the difference 0.
        transform.translation = {static_cast<float>(mesh_manager_->object_transform().translation[0] - anchor[0]),
                                 static_cast<float>(mesh_manager_->object_transform().translation[1] - anchor[1]),
                                 static_cast<float>(mesh_manager_->object_transform().translation[2] - anchor[2])};
        const mesh::TriangleMesh& shape = mesh_manager_->mesh().cpu_copy;
        if (const auto t = render::picking::nearest_mesh_hit(unit_ray, shape.positions, shape.indices, transform)) {
            render::picking::RichPickResult& hit = hits.emplace_back();
            // A fixed id, which the first point of a cloud also gets; the layer name tells the two
            // apart.
            hit.feature_id = 1;
            hit.layer_name = "Object";
            const Vec3 p = unit_ray.origin + unit_ray.direction * *t;
            hit.world_pos = {p.x, p.y, p.z};
            hit.hit_distance = *t;
        }
    }
    // Every hit so far is anchor-relative.
    for (auto& hit : hits)
        for (int k = 0; k < 3; ++k) hit.world_pos[k] += anchor[k];

    // Stays after the loop above, which would otherwise add the anchor to the record's position as
    // well.
    if (point_cloud_manager_->cloud() && point_cloud_manager_->cloud()->shows() && !is_zero(direction)) {
        const PointCloudState& pc = *point_cloud_manager_->cloud();
        // The instances sit relative to the cloud's own anchor; the ray is
        // relative to the camera's.
        const Vec3 shift_to_camera{static_cast<float>(pc.render_anchor[0] - anchor[0]),
                                   static_cast<float>(pc.render_anchor[1] - anchor[1]),
                                   static_cast<float>(pc.render_anchor[2] - anchor[2])};
        // Only the origin moves, so t means the same in both frames. With the cloud's anchor at
        // 1000 and the camera's at 990 the shift is 10, and an origin of 3 becomes -7: world 993
        // either way.
        const render::picking::Ray cloud_ray{unit_ray.origin - shift_to_camera, direction};
        // The smallest of the three counts keeps every instance index within both the instance
        // floats and the order list.
        const std::size_t n = std::min<std::size_t>(
            {pc.instance_count, pc.instances.size() / pointcloud::kInstanceFloats, pc.order.size()});
        const double diagonal = std::sqrt(std::pow(pc.bounds_max[0] - pc.bounds_min[0], 2) +
                                          std::pow(pc.bounds_max[1] - pc.bounds_min[1], 2) +
                                          std::pow(pc.bounds_max[2] - pc.bounds_min[2], 2));
        // The pick radius grows with the cloud, with a floor for small ones: a diagonal of 100
        // gives 50 * 0.002 = 0.1, while a diagonal of 5 gives 0.005 and is raised to 0.01.
        const float radius = std::max(static_cast<float>(0.5 * diagonal) * 0.002f, 0.01f);
        if (const auto found =
                render::picking::nearest_instance_hit(cloud_ray, pc.instances, pointcloud::kInstanceFloats, n, radius)) {
            // Instances are stored in draw order, so the hit is mapped back to its record:
            // instance 3 with order[3] = 17 is record 17, reported as feature 18 with point_index
            // 17.
            const std::uint32_t k = pc.order[found->instance];
            if (k < pc.records.size()) {
                render::picking::RichPickResult& hit = hits.emplace_back();
                // Ids start at 1; the largest index is kept as it is, because adding 1 would wrap
                // to 0.
                hit.feature_id = k == std::numeric_limits<std::uint32_t>::max() ? k : k + 1;
                hit.layer_name = "PointCloud";
                hit.world_pos = pc.records[k].position;
                hit.attributes = {{"point_index", std::to_string(k)}};
                hit.hit_distance = found->t;
            }
        }
    }
    // Runs before the label is inserted, so the label stays first whatever its distance.
    render::picking::assemble_scene_picks(hits);

    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // A box of two pixels to each side of the cursor: a click at (100, 50) covers 98 to 102 and 48
    // to 52.
    const std::vector<std::uint64_t> under =
        labels_->store().placed().intersecting({fx - 2.0f, fy - 2.0f, fx + 2.0f, fy + 2.0f});
    if (!under.empty()) {
        // Only the first id found is looked up; one that is not a point label adds no hit.
        if (const auto label = labels_->store().point_labels().find(under.front()); label != labels_->store().point_labels().end()) {
            render::picking::RichPickResult hit;
            hit.feature_id = static_cast<std::uint32_t>(label->first);
            hit.layer_name = "Labels";
            hit.world_pos = label->second.world_pos;
            hit.attributes = {{"text", label->second.text}, {"type", "label"}};
            hit.hit_distance = label->second.layout.distance;
            hits.insert(hits.begin(), std::move(hit));
        }
    }

    // Also called with no hits, so the manager sees a click on empty space together with its
    // modifier keys.
    return picking_->select(std::move(hits), x, y, shift, ctrl);
}

}  // namespace qv::viewer
