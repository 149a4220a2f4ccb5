// The whole-batch check: before any command of a batch is applied, work out
// the state the viewer would reach (camera, terrain, point cloud, object
// transform) and the render-frame anchor that state would use, and refuse
// the batch when any coordinate it introduces, or any the viewer already
// holds, could not be drawn in that frame, or when the batch is ambiguous.
// Nothing is changed here: no command is applied and no file stays open.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "viewer/core/mesh_state.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/pointcloud/cloud_camera.hpp"
#include "viewer/pointcloud/cloud_load.hpp"
#include "viewer/pointcloud/preflight_bounds.hpp"
#include "viewer/terrain/terrain_path.hpp"

namespace qv::viewer {

namespace {

using Refusal = std::optional<std::string>;

constexpr std::string_view kAmbiguous = "ambiguous prospective batch: conflicting ";

// One point: finite, then within `bound` of the anchor along every axis.
Refusal check_point(const camera::RenderFrameAnchor& anchor, camera::CoordRole role, const foundation::math::DVec3& p,
                  double bound = camera::kMaxFrameResidual) {
    if (!all_finite(p)) return camera::CameraFrameError::non_finite(role).text();
    const double residual = camera::frame_residual(anchor, p);
    if (!(residual <= bound))
        return camera::CameraFrameError{camera::CameraFrameError::Kind::OutOfRenderFrame, role, residual, bound}.text();
    return std::nullopt;
}
// The commands carry their coordinates as plain arrays.
Refusal check_point(const camera::RenderFrameAnchor& anchor, camera::CoordRole role, const std::array<double, 3>& p,
                  double bound = camera::kMaxFrameResidual) {
    return check_point(anchor, role, foundation::math::from_array(p), bound);
}

template <class Range, class Position>
Refusal check_content(const camera::RenderFrameAnchor& anchor, const Range& points, Position position) {
    for (const auto& p : points)
        if (auto e = check_point(anchor, camera::CoordRole::Content, position(p))) return e;
    return std::nullopt;
}

const auto as_is = [](const std::array<double, 3>& p) { return foundation::math::from_array(p); };

bool same(const foundation::math::DVec3& a, const foundation::math::DVec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool finite(std::optional<float> v) { return !v || std::isfinite(*v); }
bool finite(float v) { return std::isfinite(v); }
bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The refusals of the command list's finite checks (QV_PREFLIGHT_FINITE).
namespace not_finite {
constexpr std::string_view Up = "non_finite_world_coordinate: role=Up";
constexpr std::string_view TerrainCamera = "non_finite_terrain_camera";
constexpr std::string_view PointCloudCamera = "non_finite_point_cloud_camera";
}  // namespace not_finite

// The coordinates of the command list's point checks (QV_PREFLIGHT_POINT):
// a point, an optional one, a list of points or of vector vertices.
Refusal check_points(const camera::RenderFrameAnchor& anchor, camera::CoordRole role, const std::array<double, 3>& p) {
    return check_point(anchor, role, p);
}
Refusal check_points(const camera::RenderFrameAnchor& anchor, camera::CoordRole role, const std::optional<std::array<double, 3>>& p) {
    return p ? check_point(anchor, role, *p) : std::nullopt;
}
Refusal check_points(const camera::RenderFrameAnchor& anchor, camera::CoordRole, const std::vector<std::array<double, 3>>& points) {
    return check_content(anchor, points, as_is);
}
Refusal check_points(const camera::RenderFrameAnchor& anchor, camera::CoordRole, const std::vector<commands::ViewerVectorVertex>& vertices) {
    return check_content(anchor, vertices, [](const commands::ViewerVectorVertex& v) { return foundation::math::from_array(v.position); });
}

// A command's own checks as its list entry names them, in the entry's order.
Refusal listed_checks(const camera::RenderFrameAnchor& anchor, const commands::ViewerCmd& command) {
#define QV_COMMAND(Name, Route, Layout) if (const auto* c = std::get_if<commands::cmd::Name>(&command)) { (void)c;
#define QV_PREFLIGHT_FINITE(member, what) \
    if (!finite(c->member)) return std::string(not_finite::what);
#define QV_PREFLIGHT_POINT(member, role) \
    if (auto e = check_points(anchor, camera::CoordRole::role, c->member)) return e;
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return std::nullopt;
}

// The prospective state the batch would leave.
struct ProspectiveState {
    foundation::math::DVec3 general_eye{};
    foundation::math::DVec3 general_target{};
    bool look_at_seen = false;
    std::optional<std::pair<foundation::math::DVec3, foundation::math::DVec3>> first_look_at;

    bool terrain_present = false;
    std::optional<foundation::math::DVec3> terrain_base_target;
    double terrain_span = 0.0;
    std::optional<foundation::math::DVec3> explicit_terrain_target;
    std::optional<std::string> first_terrain_path;

    std::optional<foundation::math::DVec3> cloud_center;
    float cloud_radius = 100.0f;
    float cloud_zoom = 1.0f;
    bool cloud_has_points = false;
    bool cloud_active = false;
    std::optional<std::string> first_cloud_path;

    foundation::math::DVec3 translation{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    foundation::math::Vec3 scale{1.0f, 1.0f, 1.0f};
    bool transform_touched = false;
    bool has_cloud_params = false;
};

enum class ChosenCamera { Terrain, PointCloud, General };

// The failure point of the repack tests: armed only in builds with the test
// hooks, and only when the CI switch is exactly "1", so an ordinary
// environment can never make a batch fail.
bool repack_failpoint_armed() {
#ifdef QUARVEX_VIEWER_TEST_HOOKS
    const char* ci = std::getenv("RUN_M06_VIEWER_CI");
    if (!ci || std::string_view(ci) != "1") return false;
    const char* point = std::getenv("QUARVEX_M06_POINT_REPACK_FAILPOINT");
    return point && std::string_view(point) == "before_anchor_publish";
#else
    return false;
#endif
}

// 1. Where the viewer stands now.
ProspectiveState starting_state(const camera::FrameCamera& now, const TerrainManager& terrain,
                                const std::optional<PointCloudState>& cloud, const ObjectTransform& object) {
    ProspectiveState s;
    s.general_eye = now.eye;
    s.general_target = now.target;
    if (terrain.camera()) {
        // The terrain camera stands for a loaded terrain; its planar extent
        // is not known to the viewer, which the span's 100-unit floor covers.
        s.terrain_present = true;
        s.terrain_base_target = terrain.camera()->target;
    }
    if (cloud) {
        s.cloud_center = cloud->center;
        s.cloud_radius = cloud->extent;
        s.cloud_zoom = cloud->settings.radius;
        s.cloud_has_points = cloud->instance_count > 0 && cloud->instance_buffer.has_value();
        s.cloud_active = s.cloud_has_points && cloud->settings.visible;
    }
    s.translation = object.translation;
    s.rotation = {object.rotation[0], object.rotation[1], object.rotation[2], object.rotation[3]};
    s.scale = object.scale;
    return s;
}

// A terrain target a command names: the first one, or the same again.
Refusal note_terrain_target(ProspectiveState& s, const std::optional<std::array<double, 3>>& target) {
    if (!target) return std::nullopt;
    if (s.explicit_terrain_target && !same(*s.explicit_terrain_target, foundation::math::from_array(*target)))
        return std::string(kAmbiguous) + "terrain targets";
    s.explicit_terrain_target = foundation::math::from_array(*target);
    return std::nullopt;
}

// The eye and target of a command that poses the general camera (its list
// entry's QV_PREFLIGHT_POSE).
std::optional<std::pair<foundation::math::DVec3, foundation::math::DVec3>> general_pose(const commands::ViewerCmd& command) {
#define QV_COMMAND(Name, Route, Layout) if (const auto* c = std::get_if<commands::cmd::Name>(&command)) { (void)c;
#define QV_PREFLIGHT_POSE(eye, target) \
    return std::pair{foundation::math::from_array(c->eye), foundation::math::from_array(c->target)};
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return std::nullopt;
}

// 2. What the batch would change, and whether it contradicts itself.
Refusal follow_batch(ProspectiveState& s, const std::vector<commands::ViewerCmd>& batch) {
    for (const commands::ViewerCmd& command : batch) {
        if (const auto pose = general_pose(command)) {
            if (s.first_look_at && !(same(s.first_look_at->first, pose->first) && same(s.first_look_at->second, pose->second)))
                return std::string(kAmbiguous) + "general camera poses";
            if (!s.first_look_at) s.first_look_at = pose;
            s.general_eye = pose->first;
            s.general_target = pose->second;
            s.look_at_seen = true;
        } else if (const auto* c = std::get_if<commands::cmd::SetTerrainCamera>(&command)) {
            if (auto e = note_terrain_target(s, c->target)) return e;
        } else if (const auto* c = std::get_if<commands::cmd::SetTerrain>(&command)) {
            if (auto e = note_terrain_target(s, c->target)) return e;
        } else if (const auto* c = std::get_if<commands::cmd::LoadTerrain>(&command)) {
            if (s.first_terrain_path && *s.first_terrain_path != c->path)
                return std::string(kAmbiguous) + "terrain paths";
            if (!s.first_terrain_path) s.first_terrain_path = c->path;
            auto footprint = terrain::preflight_terrain_path(c->path);
            if (!footprint) return footprint.error().display();
            // A load replaces the terrain and its camera: the new one orbits
            // the middle of the new footprint (its height is not known from
            // the metadata; the ground is close enough for the frame check).
            const auto& origin = footprint->origin;
            const auto& span = footprint->span;
            s.terrain_base_target = foundation::math::DVec3{origin[0] + span[0] / 2.0, 0.0, origin[1] + span[1] / 2.0};
            s.terrain_span = std::max(span[0], span[1]);
            s.terrain_present = true;
        } else if (const auto* c = std::get_if<commands::cmd::SetTransform>(&command)) {
            if (c->translation) s.translation = foundation::math::from_array(*c->translation);
            if (c->rotation_quat) s.rotation = *c->rotation_quat;
            if (c->scale) s.scale = foundation::math::from_array(*c->scale);
            s.transform_touched = true;
        } else if (const auto* c = std::get_if<commands::cmd::LoadPointCloud>(&command)) {
            if (!(std::isfinite(c->point_size) && c->point_size > 0.0f) || c->max_points == 0)
                return std::string(pointcloud::kInvalidLoadParameters);
            if (s.first_cloud_path && *s.first_cloud_path != c->path) return std::string(kAmbiguous) + "point-cloud paths";
            if (!s.first_cloud_path) s.first_cloud_path = c->path;
            auto bounds = pointcloud::load::preflight_laz_bounds(c->path);
            if (!bounds) return bounds.error();
            s.cloud_center = bounds->center;
            s.cloud_radius = bounds->extent;
            s.cloud_zoom = 1.0f;
            s.cloud_has_points = true;
            s.cloud_active = true;
        } else if (std::holds_alternative<commands::cmd::ClearPointCloud>(command)) {
            s.cloud_has_points = false;
            s.cloud_active = false;
        } else if (const auto* c = std::get_if<commands::cmd::SetPointCloudParams>(&command)) {
            s.has_cloud_params = true;
            if (c->radius) {
                const float r = *c->radius;
                s.cloud_zoom = std::isnan(r) ? r : std::min(std::max(r, 0.1f), 100.0f);
            }
            if (c->visible) s.cloud_active = *c->visible && s.cloud_has_points;
        }
    }
    return std::nullopt;
}

// The camera the batch would leave selected, and the point its anchor
// would follow.
struct ChosenFrame {
    ChosenCamera camera = ChosenCamera::General;
    foundation::math::DVec3 terrain_target{};
    foundation::math::DVec3 candidate{};
};

// 3. The camera and point, or why the prospective state has none.
Refusal choose_camera(const ProspectiveState& s, ChosenFrame& chosen) {
    chosen.candidate = s.transform_touched ? s.translation : s.general_eye;
    if (s.terrain_present) {
        chosen.camera = ChosenCamera::Terrain;
        if (s.explicit_terrain_target) {
            chosen.terrain_target = *s.explicit_terrain_target;
        } else if (s.terrain_base_target) {
            chosen.terrain_target = *s.terrain_base_target;
        } else {
            return std::string("prospective terrain has no target");
        }
        chosen.candidate = {chosen.terrain_target[0], 0.0, chosen.terrain_target[2]};
    } else if (s.cloud_active) {
        chosen.camera = ChosenCamera::PointCloud;
        if (!s.cloud_center) return std::string("prospective point cloud has no center");
        chosen.candidate = *s.cloud_center;
    }
    return std::nullopt;
}

// 6. The chosen camera in the anchor's frame.
Refusal check_chosen_camera(const camera::RenderFrameAnchor& anchor, const ProspectiveState& s, const ChosenFrame& chosen) {
    switch (chosen.camera) {
        case ChosenCamera::Terrain: {
            const double r = 1.5 * std::max(s.terrain_span, 100.0);
            const foundation::math::DVec3& target = chosen.terrain_target;
            const foundation::math::DVec3 eye{target[0] + 0.5 * r, target[1] + 0.707 * r, target[2] + 0.5 * r};
            if (auto e = check_point(anchor, camera::CoordRole::Eye, eye, std::max(r, camera::kMaxFrameResidual))) return e;
            if (auto e = check_point(anchor, camera::CoordRole::Target, target)) return e;
            break;
        }
        case ChosenCamera::PointCloud: {
            const float d = s.cloud_zoom * 2.0f * std::max(s.cloud_radius, 100.0f);
            const foundation::math::DVec3& c = *s.cloud_center;
            const float half = 0.5f * d;
            const float lifted = 0.707f * d;
            const foundation::math::DVec3 eye{c[0] + static_cast<double>(half), c[1] + static_cast<double>(half),
                            c[2] + static_cast<double>(lifted)};
            if (auto e = check_point(anchor, camera::CoordRole::Eye, eye)) return e;
            if (auto e = check_point(anchor, camera::CoordRole::Target, c)) return e;
            break;
        }
        case ChosenCamera::General:
            if (!s.look_at_seen && s.transform_touched) break;
            if (auto e = check_point(anchor, camera::CoordRole::Eye, s.general_eye)) return e;
            if (auto e = check_point(anchor, camera::CoordRole::Target, s.general_target)) return e;
            break;
    }
    return std::nullopt;
}

// 8. Each command's own coordinates: those its list entry names, and the
// file bounds of a point cloud and the object transform.
Refusal check_own_coordinates(const camera::RenderFrameAnchor& anchor, const std::vector<commands::ViewerCmd>& batch,
                              const ProspectiveState& s, const ObjectTransform& object) {
    for (const commands::ViewerCmd& command : batch) {
        if (auto e = listed_checks(anchor, command)) return e;
        if (const auto* c = std::get_if<commands::cmd::LoadPointCloud>(&command)) {
            auto bounds = pointcloud::load::preflight_laz_bounds(c->path);
            if (!bounds) return bounds.error();
            if (auto e = check_point(anchor, camera::CoordRole::Content, bounds->min)) return e;
            if (auto e = check_point(anchor, camera::CoordRole::Content, bounds->max)) return e;
        } else if (const auto* c = std::get_if<commands::cmd::SetTransform>(&command)) {
            const foundation::math::DVec3 translation = c->translation ? foundation::math::from_array(*c->translation) : s.translation;
            const std::array<float, 4> rotation = c->rotation_quat.value_or(
                std::array<float, 4>{object.rotation[0], object.rotation[1], object.rotation[2], object.rotation[3]});
            const foundation::math::Vec3 scale = c->scale ? foundation::math::from_array(*c->scale) : object.scale;
            if (auto e = check_point(anchor, camera::CoordRole::Object, translation)) return e;
            const float length2 =
                rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2] + rotation[3] * rotation[3];
            const bool rotation_finite = std::isfinite(rotation[0]) && std::isfinite(rotation[1]) &&
                                         std::isfinite(rotation[2]) && std::isfinite(rotation[3]);
            const bool scale_finite = std::isfinite(scale[0]) && std::isfinite(scale[1]) && std::isfinite(scale[2]);
            if (!rotation_finite || length2 == 0.0f || !scale_finite) return std::string("invalid_object_transform");
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Viewer::preflight_command_batch(const std::vector<commands::ViewerCmd>& batch) const {
    ProspectiveState s = starting_state(selected_frame_camera(), *terrain_, point_cloud(), object_transform());
    if (auto e = follow_batch(s, batch)) return e;
    ChosenFrame chosen;
    if (auto e = choose_camera(s, chosen)) return e;

    // 4-5. The anchor the batch would lead to.
    const camera::RenderFrameAnchor anchor = camera::prospective_anchor(anchor_, chosen.candidate);
    if (s.cloud_active && s.has_cloud_params && repack_failpoint_armed() && !same(anchor.origin, anchor_.origin))
        return std::string("point_cloud_repack_failpoint: point=before_anchor_publish; unchanged_state=true");

    if (auto e = check_chosen_camera(anchor, s, chosen)) return e;

    // 7. What the viewer already holds, drawn in that frame. (Vector
    // overlays, labels and an object mesh join here once the viewer holds
    // them.)
    const std::optional<PointCloudState>& cloud = point_cloud();
    if (cloud && s.cloud_active && !cloud->records.empty())
        if (auto e = check_content(anchor, cloud->records,
                                   [](const pointcloud::PointRecord& r) -> const foundation::math::DVec3& { return r.position; }))
            return e;

    return check_own_coordinates(anchor, batch, s, object_transform());
}

}  // namespace qv::viewer
