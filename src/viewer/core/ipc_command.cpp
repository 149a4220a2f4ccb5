// The remote-control family: bundle requests handed to the server, the
// field of view, the camera, the sun, the sky observation, the environment
// with its intensity, sized snapshots and the object transform. A refused
// camera, observation or transform keeps the state it would have changed.
#include <cmath>
#include <variant>

#include "foundation/util/float_bounds.hpp"
#include "foundation/util/number_text.hpp"
#include "geo/astro/observation_inputs.hpp"
#include "geo/astro/set_observation.hpp"
#include "viewer/commands/command_route.hpp"
#include "viewer/commands/diagnostic_form.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/mesh_state.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/core/snapshot_size.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc_command {

namespace {

template <class T, std::size_t N>
std::string vector_text(const std::array<T, N>& v) {
    std::string out;
    commands::diagnostic::append(out, v);
    return out;
}

void set_look_at(Viewer& viewer, const commands::cmd::SetCamLookAt& c) {
    if (auto error = viewer.camera().controller().set_look_at(viewer.prospective_frame_anchor(), foundation::math::from_array(c.eye),
                                                            foundation::math::from_array(c.target), foundation::math::from_array(c.up))) {
        print_line_err("SetCamLookAt rejected: " + error->text());
        viewer.reject_command("camera_rejected: " + error->text() + " unchanged_state=true");
        return;
    }
    print_line_out("Camera: eye=" + vector_text(c.eye) + " target=" + vector_text(c.target) + " up=" + vector_text(c.up));
}

void observe(Viewer& viewer, const commands::cmd::SetObservation& c) {
    auto inputs = geo::astro::observation_inputs(c.year, c.month, c.day, c.hour, c.minute, c.second, c.latitude_deg,
                                            c.longitude_deg, c.height_m);
    if (!inputs) {
        viewer.reject_command("observation_rejected: " + inputs.error().message());
        return;
    }
    if (auto published = geo::astro::observation::set_observation(inputs->utc, inputs->observer); !published) {
        viewer.reject_command("observation_rejected: " + published.error().message());
        return;
    }
    viewer.lighting().sun_from_observation = true;
    viewer.lighting_manager().sync_astro_observation();
}

void set_ibl(Viewer& viewer, const commands::cmd::SetIbl& c) {
    if (auto loaded = viewer.lighting_manager().load_ibl(c.path); !loaded) {
        const std::string line = "IBL load failed: " + loaded.error().message();
        print_line_err(line);
        viewer.reject_command(line);
        return;
    }
    LightingState& l = viewer.lighting();
    l.lit_ibl_intensity = foundation::util::at_least(c.intensity, 0.0f);
    l.lit_use_ibl = l.lit_ibl_intensity > 0.0f;
    viewer.lighting_manager().update_lit_uniform();
    print_line_out("Loaded IBL: " + c.path + " with intensity " + foundation::util::fixed_number(c.intensity, 2));
}

bool all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void set_transform(Viewer& viewer, const commands::cmd::SetTransform& c) {
    ObjectTransform candidate = viewer.object_transform();
    if (c.translation) candidate.translation = foundation::math::from_array(*c.translation);
    if (c.rotation_quat) std::copy(c.rotation_quat->begin(), c.rotation_quat->end(), candidate.rotation);
    if (c.scale) candidate.scale = foundation::math::from_array(*c.scale);

    // A terrain or a shown point cloud fixes the frame the object lives in;
    // a lone object may move the frame along with it.
    const bool content_frame =
        viewer.terrain().camera().has_value() || (viewer.point_cloud() && viewer.point_cloud()->shows());
    camera::RenderFrameAnchor anchor;
    if (content_frame) {
        const camera::FrameCamera camera = viewer.selected_frame_camera();
        anchor = camera::prospective_anchor(camera.anchor, camera.rebase_point());
    } else {
        anchor = camera::prospective_anchor(viewer.frame_anchor(), candidate.translation);
    }
    const foundation::math::DVec3& t = candidate.translation;
    const float* q = candidate.rotation;
    const foundation::math::Vec3& s = candidate.scale;
    const double q_len2 = double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
    const bool accepted = all_finite({t[0], t[1], t[2]}) && camera::frame_residual(anchor, t) <= camera::kMaxFrameResidual &&
                          all_finite({q[0], q[1], q[2], q[3]}) && q_len2 != 0.0 && all_finite({s[0], s[1], s[2]});
    if (!accepted) {
        print_line_err("[viewer] SetTransform rejected transactionally");
        viewer.reject_command("object_transform_rejected: invalid finite/residual contract unchanged_state=true");
        return;
    }
    const double len = std::sqrt(q_len2);
    for (float& component : candidate.rotation) component = static_cast<float>(component / len);
    viewer.commit_object_transform(candidate);
}

// The scale belongs to the terrain scene attached at plain-mode start-up
// (not to one loaded by a terrain command); the viewer keeps it for that
// scene's draw.
void set_z_scale(Viewer& viewer, const commands::cmd::SetZScale& c) {
    if (!viewer.terrain().has_renderer_scene()) {
        print_line_err("SetZScale error: z-scale only applies to terrain scenes");
        return;
    }
    viewer.terrain().set_z_scale(c.value);
    print_line_out("Terrain z-scale set to " + foundation::util::fixed_number(c.value, 2) + " (terrain scene attached)");
}

// A size the device cannot take is refused here, leaving the size and any
// pending request as they were, rather than failing in a later frame.
void request_sized_snapshot(Viewer& viewer, const commands::cmd::SnapshotWithSize& c) {
    const bool sized = c.width && c.height;
    const gpu::SurfaceConfiguration& window = viewer.surface_config();
    const SnapshotSize size = snapshot_size(sized ? c.width : viewer.config().snapshot_width,
                                            sized ? c.height : viewer.config().snapshot_height,
                                            {window.width, window.height});
    if (auto refused = snapshot_size_refusal(size, viewer.max_texture_dimension_2d())) {
        print_line_err("[viewer] " + *refused);
        viewer.reject_command(*refused);
        return;
    }
    if (sized) viewer.set_snapshot_size(*c.width, *c.height);
    viewer.snapshots().request(c.path);
}

}  // namespace

bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    if (commands::command_route(command) != commands::CommandRoute::Ipc) return false;
    if (const auto* c = std::get_if<commands::cmd::SaveBundle>(&command)) {
        print_line_out("SaveBundle requested: " + c->path + " (name: " + c->name.value_or("scene") + ")");
        ipc_state::set_pending_bundle_save(c->path, c->name);
    } else if (const auto* c = std::get_if<commands::cmd::LoadBundle>(&command)) {
        print_line_out("LoadBundle requested: " + c->path);
        ipc_state::set_pending_bundle_load(c->path);
    } else if (const auto* c = std::get_if<commands::cmd::SetFov>(&command)) {
        const float fov = limited(c->value, 1.0f, 179.0f);
        viewer.set_fov_deg(fov);
        print_line_out("FOV set to " + foundation::util::fixed_number(fov, 1) + "\u00b0");
    } else if (const auto* c = std::get_if<commands::cmd::SetCamLookAt>(&command)) {
        set_look_at(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetSize>(&command)) {
        print_line_out("Requested size " + std::to_string(c->width) + "x" + std::to_string(c->height) +
                       " (resize via window manager)");
    } else if (const auto* c = std::get_if<commands::cmd::SetSunDirection>(&command)) {
        viewer.lighting_manager().apply_manual_sun(c->azimuth_deg, c->elevation_deg, viewer.lighting().lit_sun_intensity);
    } else if (const auto* c = std::get_if<commands::cmd::SetObservation>(&command)) {
        observe(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetIbl>(&command)) {
        set_ibl(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetZScale>(&command)) {
        set_z_scale(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SnapshotWithSize>(&command)) {
        request_sized_snapshot(viewer, *c);
    } else if (const auto* c = std::get_if<commands::cmd::SetTransform>(&command)) {
        set_transform(viewer, *c);
    }
    return true;
}

}  // namespace qv::viewer::ipc_command
