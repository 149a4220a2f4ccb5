// Camera selection and input: every camera change is computed as a
// candidate, checked against the frame the next frame will use, and kept
// only when the check passes; a refusal prints one line and changes nothing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "viewer/core/camera_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

namespace {

constexpr float kDegToRad = 0.017453292f;

foundation::math::DVec3 terrain_eye(const TerrainCamera& t) {
    const float phi = t.phi_deg * kDegToRad;
    const float theta = t.theta_deg * kDegToRad;
    const float r = t.radius;
    const foundation::math::Vec3 offset{r * std::sin(theta) * std::cos(phi), r * std::cos(theta), r * std::sin(theta) * std::sin(phi)};
    return {t.target[0] + offset[0], t.target[1] + offset[1], t.target[2] + offset[2]};
}

bool terrain_values_finite(const TerrainCamera& t) {
    return std::isfinite(t.phi_deg) && std::isfinite(t.theta_deg) && std::isfinite(t.radius) &&
           std::isfinite(t.fov_deg);
}

// Saturating conversion of a cursor coordinate to a pixel index.
std::uint32_t to_pixel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

camera::FrameCamera Viewer::selected_frame_camera() const {
    camera::FrameCamera camera;
    camera.anchor = anchor_;
    if (terrain_->camera()) {
        const TerrainCamera& t = *terrain_->camera();
        camera.eye = terrain_eye(t);
        camera.target = t.target;
        const foundation::math::DVec3 d{camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                      camera.target[2] - camera.eye[2]};
        const double length = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
        const double inverse = 1.0 / length;
        camera.up = {0.0f, 1.0f, 0.0f};
        if (std::isfinite(inverse) && inverse > 0.0 && std::fabs(d[1] * inverse) > 0.999) camera.up = {0.0f, 0.0f, -1.0f};
        camera.fov_y_deg = t.fov_deg;
        camera.znear = std::clamp(t.radius * 0.001f, 0.001f, 1.0f);
        camera.zfar = std::max(t.radius * 10.0f, 10.0f);
        camera.role = camera::FrameCameraRole::Terrain;
        return camera;
    }
    if (point_cloud_manager_->cloud() && point_cloud_manager_->cloud()->shows()) {
        // The cloud's orbit: its settings' yaw phi, pitch theta and distance
        // factor radius around its centre.
        const PointCloudState& pc = *point_cloud_manager_->cloud();
        const float e = pointcloud::orbit_scale(pc.extent);
        camera.eye = pointcloud::orbit_eye(pc.center, pc.extent, pc.settings.phi, pc.settings.theta,
                                           pc.settings.radius);
        camera.target = pc.center;
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_deg = 45.0f;
        camera.znear = std::max(0.01f * e, 0.01f);
        camera.zfar = 10.0f * e;
        camera.role = camera::FrameCameraRole::PointCloud;
        return camera;
    }
    const camera::CameraPose pose = camera_->controller().pose();
    camera.eye = pose.eye;
    camera.target = pose.target;
    camera.up = pose.up;
    camera.fov_y_deg = config_.fov_deg;
    camera.znear = config_.znear;
    camera.zfar = config_.zfar;
    camera.role = camera::FrameCameraRole::General;
    return camera;
}

camera::RenderFrameAnchor Viewer::prospective_frame_anchor() const {
    return camera::prospective_anchor(anchor_, selected_frame_camera().rebase_point());
}

std::optional<std::string> Viewer::validate_content_points(const std::vector<foundation::math::DVec3>& points) const {
    const camera::RenderFrameAnchor a = prospective_frame_anchor();
    for (const foundation::math::DVec3& p : points)
        if (const auto error = camera::check_frame_point(a, camera::CoordRole::Content, p)) return error->text();
    return std::nullopt;
}

camera::FrameCamera Viewer::pick_camera() const { return camera_->cached() ? *camera_->cached() : selected_frame_camera(); }

bool Viewer::object_transform_is_identity() const {
    const auto& t = mesh_manager_->object_transform().translation;
    const auto& r = mesh_manager_->object_transform().rotation;
    const auto& s = mesh_manager_->object_transform().scale;
    return t[0] == 0.0 && t[1] == 0.0 && t[2] == 0.0 && r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f &&
           r[3] == 1.0f && s[0] == 1.0f && s[1] == 1.0f && s[2] == 1.0f;
}

ObjectTransform& Viewer::object_transform() { return mesh_manager_->object_transform(); }

const ObjectTransform& Viewer::object_transform() const { return mesh_manager_->object_transform(); }

std::uint64_t Viewer::transform_revision() const { return mesh_manager_->transform_revision(); }

void Viewer::commit_object_transform(const ObjectTransform& transform) {
    mesh_manager_->commit_object_transform(transform);
    ipc_state::update_ipc_transform_stats(mesh_manager_->transform_revision(), object_transform_is_identity());
}

void Viewer::print_rejection(const char* prefix, const camera::CameraFrameError& error) const {
    print_line_err(std::string(prefix) + error.text());
}

bool Viewer::validate_general(const camera::CameraPose& pose, const char* prefix) const {
    auto checked = camera::validate_camera_pose(prospective_frame_anchor(), pose.eye, pose.eye, pose.target);
    if (auto* error = std::get_if<camera::CameraFrameError>(&checked)) {
        print_rejection(prefix, *error);
        return false;
    }
    return true;
}

namespace {

// Checks a stepped terrain camera: finite values first, then the pose
// seeded at the target's ground point.
std::optional<camera::CameraFrameError> check_terrain(const camera::RenderFrameAnchor& base, const TerrainCamera& t) {
    if (!terrain_values_finite(t)) return camera::CameraFrameError::non_finite(camera::CoordRole::Target);
    const foundation::math::DVec3 eye = terrain_eye(t);
    auto checked = camera::validate_camera_pose(base, {t.target[0], 0.0, t.target[2]}, eye, t.target);
    if (auto* error = std::get_if<camera::CameraFrameError>(&checked)) return *error;
    return std::nullopt;
}

}  // namespace

bool Viewer::handle_input(const InputEvent& event) {
    camera::CameraController& controller = camera_->controller();
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (!key->key) return true;
        const std::uint32_t code = *key->key;
        // Escape closes the window: the loop sees the press.
        if (code == keys::Escape && key->pressed) return false;
        if (code == keys::ShiftLeft || code == keys::ShiftRight) camera_->set_shift_held(key->pressed);
        if (!key->pressed) {
            camera_->release_key(code);
            return true;
        }
        camera_->press_key(code);
        if (code == keys::Tab) {
            controller.set_mode(controller.mode == camera::CameraMode::Orbit ? camera::CameraMode::Fps : camera::CameraMode::Orbit);
            print_line_out("Camera mode: " + std::string(camera::mode_name(controller.mode)));
        }
        return true;
    }
    if (const auto* cursor = std::get_if<CursorMoved>(&event)) {
        const float x = static_cast<float>(cursor->x), y = static_cast<float>(cursor->y);
        const bool drag = controller.left_button_down && controller.cursor_known;
        const float dx = x - controller.last_cursor[0], dy = y - controller.last_cursor[1];
        if (terrain_->camera()) {
            if (drag) {
                TerrainCamera stepped = *terrain_->camera();
                stepped.phi_deg += 0.3f * dx;
                stepped.theta_deg = std::clamp(stepped.theta_deg - 0.3f * dy, 5.0f, 85.0f);
                if (auto error = check_terrain(prospective_frame_anchor(), stepped))
                    print_rejection("[viewer] terrain orbit rejected: ", *error);
                else
                    terrain_->camera() = stepped;
            }
        } else {
            camera::CameraController stepped = controller;
            if (drag) {
                const float k = controller.mouse_sensitivity;
                float& yaw = stepped.mode == camera::CameraMode::Orbit ? stepped.orbit_yaw : stepped.fly_yaw;
                float& pitch = stepped.mode == camera::CameraMode::Orbit ? stepped.orbit_pitch : stepped.fly_pitch;
                yaw -= k * dx;
                pitch = std::clamp(pitch - k * dy, -camera::kOrbitPitchLimit, camera::kOrbitPitchLimit);
            }
            if (validate_general(stepped.pose(), "[viewer] camera orbit rejected: ")) {
                controller.orbit_yaw = stepped.orbit_yaw;
                controller.orbit_pitch = stepped.orbit_pitch;
                controller.fly_yaw = stepped.fly_yaw;
                controller.fly_pitch = stepped.fly_pitch;
            }
        }
        controller.cursor_known = true;
        controller.last_cursor[0] = x;
        controller.last_cursor[1] = y;
        return true;
    }
    if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        const float w = wheel->lines ? static_cast<float>(wheel->dy) * 3.0f : static_cast<float>(wheel->dy) * 0.02f;
        if (terrain_->camera()) {
            TerrainCamera stepped = *terrain_->camera();
            stepped.radius = std::clamp(stepped.radius * std::exp(-0.05f * w), 100.0f, 50000.0f);
            if (auto error = check_terrain(prospective_frame_anchor(), stepped))
                print_rejection("[viewer] terrain wheel rejected: ", *error);
            else
                terrain_->camera() = stepped;
        } else {
            camera::CameraController stepped = controller;
            if (stepped.mode == camera::CameraMode::Orbit)
                stepped.orbit_distance = std::clamp(stepped.orbit_distance * (1.0f + 0.1f * w), 0.1f, 1000.0f);
            if (validate_general(stepped.pose(), "[viewer] camera wheel rejected: "))
                controller.orbit_distance = stepped.orbit_distance;
        }
        return true;
    }
    if (const auto* button = std::get_if<MouseButtonEvent>(&event)) {
        if (button->button != MouseButtonEvent::Button::Left) return true;
        controller.left_button_down = button->pressed;
        if (!button->pressed && controller.cursor_known) {
            picking_->last_request() = PickRequest{to_pixel(controller.last_cursor[0]), to_pixel(controller.last_cursor[1]),
                                     camera_->shift_held()};
            pick_at_screen(picking_->last_request()->x, picking_->last_request()->y, picking_->last_request()->shift, false);
        }
        return true;
    }
    return false;
}

void Viewer::update(float dt) {
    const float m = camera_->shift_held() ? 2.0f : 1.0f;
    auto held = [&](std::uint32_t a, std::uint32_t b) { return camera_->key_held(a) || camera_->key_held(b); };
    auto axis = [&](bool plus, bool minus) { return (plus ? m : 0.0f) - (minus ? m : 0.0f); };
    const float f = axis(held(keys::W, keys::Up), held(keys::S, keys::Down));
    const float r = axis(held(keys::D, keys::Right), held(keys::A, keys::Left));
    const float u = axis(held(keys::E, keys::E), held(keys::Q, keys::Q));
    // The terrain's scatter sways with the time that passes here.
    if (terrain_->scene()) terrain_->scene()->scatter().advance_time(dt);

    if (terrain_->camera()) {
        TerrainCamera stepped = *terrain_->camera();
        stepped.phi_deg += 2.0f * r;
        stepped.theta_deg = std::clamp(stepped.theta_deg - 2.0f * f, 5.0f, 85.0f);
        stepped.radius = std::clamp(stepped.radius * (1.0f - 0.02f * u), 100.0f, 50000.0f);
        if (auto error = check_terrain(prospective_frame_anchor(), stepped))
            print_rejection("[viewer] terrain key camera rejected: ", *error);
        else
            terrain_->camera() = stepped;
        terrain_->camera()->time_seconds += dt;
        return;
    }
    camera::CameraController stepped = camera_->controller();
    if (stepped.mode == camera::CameraMode::Fps) {
        const foundation::math::Vec3 forward = camera::direction(stepped.fly_yaw, stepped.fly_pitch);
        const foundation::math::Vec3& up = stepped.fly_up;
        // Right = normalise(forward x up), in f64.
        const double rx = static_cast<double>(forward[1]) * up[2] - static_cast<double>(forward[2]) * up[1];
        const double ry = static_cast<double>(forward[2]) * up[0] - static_cast<double>(forward[0]) * up[2];
        const double rz = static_cast<double>(forward[0]) * up[1] - static_cast<double>(forward[1]) * up[0];
        const double rl = std::sqrt(rx * rx + ry * ry + rz * rz);
        const foundation::math::DVec3 right = rl > 0.0 ? foundation::math::DVec3{rx / rl, ry / rl, rz / rl} : foundation::math::DVec3{0.0, 0.0, 0.0};
        const double a = static_cast<double>(f * dt * stepped.move_speed);
        const double b = static_cast<double>(r * dt * stepped.move_speed);
        const double c = static_cast<double>(u * dt * stepped.move_speed);
        for (int i = 0; i < 3; ++i)
            stepped.fly_position[i] += forward[i] * a + right[i] * b + up[i] * c;
    }
    if (validate_general(stepped.pose(), "[viewer] FPS camera rejected: "))
        camera_->controller().fly_position = stepped.fly_position;
}

}  // namespace qv::viewer
