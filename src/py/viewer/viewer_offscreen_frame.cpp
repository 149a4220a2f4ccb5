// Test builds only: the offscreen viewer's frame, input, surface, camera, clock and
// command methods (viewer_offscreen.hpp).
#include "py/viewer/viewer_offscreen.hpp"

#include "py/released_gil.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gpu/readback/texture_formats.hpp"
#include <cstring>
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/viewer/viewer_batch_arguments.hpp"
#include "py/viewer/viewer_pick_state.hpp"
#include "py/viewer/viewer_scene_review_state.hpp"
#include "py/viewer/viewer_terrain_state.hpp"
#include "viewer/core/pointcloud_probe.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/frame_rate_manager.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/plain_loop.hpp"

namespace qv::py::viewer {

namespace {

using namespace qv::viewer;

// Binds an offscreen viewer to Python so that a script can drive it step by step and look at the
// results. The helpers at the top turn viewer state into dicts, tuples and arrays, or parse Python
// values into viewer types; three functions below them attach these and many short lambdas to the
// class they are given. A call runs through argument parsing into the Viewer behind self.viewer,
// while the shown image and title are read from self.presentation. Bad arguments raise, whereas a
// refused batch or a failed frame comes back as text.
pyb::object presented_rgba(OffscreenViewer& self) {
    const gpu::resources::TrackedTexture* target = self.presentation->colour_target();
    // Without a colour target there is no size to shape the array by, so the call raises
    // RuntimeError instead of returning an empty image.
    if (!target) raise_exception(PyExc_RuntimeError, "nothing was presented");
    const std::uint32_t w = target->size().width, h = target->size().height;
    std::vector<std::uint8_t> bytes = unwrap(self.presentation->read_presented_rgba(self.viewer->device(), self.viewer->queue()));
    // The shape is rows first: a target 640 wide and 480 high gives (480, 640, 4), one byte per
    // channel. The array owns its memory, so the pixels stay as they are when later frames are
    // presented.
    pyb::array_t<std::uint8_t> array({static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
    // A single copy relies on rows packed without padding, h * w * 4 bytes in all, or 1228800 for
    // 640 by 480. The length is taken from bytes, so that size and the array's shape have to
    // agree.
    std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
    return array;
}

// Puts two views of the camera into one dict: the controller's stored orbit and fly parameters,
// and the eye, target, planes and field of view of the frame camera the viewer selects. Orbit and
// fly entries are both filled whatever the mode is, so their presence says nothing about which one
// is in use.
pyb::dict camera_state(const OffscreenViewer& self) {
    const Viewer& v = *self.viewer;
    const qv::viewer::camera::CameraController& c = v.camera().controller();
    // Taken once and by value, so that the eye, target, planes and anchor reported below all
    // belong to the same camera.
    const qv::viewer::camera::FrameCamera frame = v.selected_frame_camera();
    pyb::dict d;
    d["mode"] = std::string(qv::viewer::camera::mode_name(c.mode));
    d["orbit_target"] = vec3(c.orbit_target);
    d["orbit_distance"] = c.orbit_distance;
    d["orbit_yaw"] = c.orbit_yaw;
    d["orbit_pitch"] = c.orbit_pitch;
    d["orbit_up"] = vec3f(c.orbit_up);
    d["fly_position"] = vec3(c.fly_position);
    d["fly_yaw"] = c.fly_yaw;
    d["fly_pitch"] = c.fly_pitch;
    d["fly_up"] = vec3f(c.fly_up);
    d["eye"] = vec3(frame.eye);
    d["target"] = vec3(frame.target);
    d["znear"] = frame.znear;
    d["zfar"] = frame.zfar;
    d["fov_y_deg"] = frame.fov_y_deg;
    d["up"] = vec3f(frame.up);
    // Two anchors are reported. This one travelled with the selected frame camera, while
    // anchor_origin is read from the viewer itself, so a test can compare them.
    d["frame_anchor_origin"] = vec3(frame.anchor.origin);
    d["role"] = std::string(qv::viewer::camera::role_text(frame.role));
    d["anchor_origin"] = vec3(v.frame_anchor().origin);
    d["rebase_count"] = v.camera().rebase_count();
    d["history_invalidation_count"] = v.history_invalidation_count();
    return d;
}

pyb::object terrain_state(const OffscreenViewer& self) {
    const auto& t = self.viewer->terrain().camera();
    // No camera held is a state of its own, given as None and not as a dict of default values.
    if (!t) return pyb::none();
    pyb::dict d;
    d["target"] = vec3(t->target);
    d["radius"] = t->radius;
    d["phi_deg"] = t->phi_deg;
    d["theta_deg"] = t->theta_deg;
    d["fov_deg"] = t->fov_deg;
    d["time_seconds"] = t->time_seconds;
    return d;
}

// Replaces the terrain camera as a whole instead of patching the current one. The new value starts
// from a default TerrainCamera, so a dict with only a radius puts target, phi_deg, theta_deg and
// fov_deg back to that type's defaults, not to what was set before.
void set_terrain(OffscreenViewer& self, const pyb::object& state) {
    // None clears the camera, after which terrain_camera gives None again.
    if (state.is_none()) {
        self.viewer->terrain().set_camera(std::nullopt);
        return;
    }
    TerrainCamera t;
    pyb::dict d = state.cast<pyb::dict>();
    // terrain_camera's dict, "time_seconds" included, is taken back as it is.
    static constexpr std::array<std::string_view, 6> kKeys{"target",    "radius",  "phi_deg",
                                                           "theta_deg", "fov_deg", "time_seconds"};
    // Checked before any value is read, so a misspelt key raises while the stored camera is still
    // untouched. A value that fails to convert below has the same effect, because set_camera runs
    // only after the last conversion.
    refuse_unknown_keys(d, "terrain camera", kKeys);
    if (d.contains("target")) t.target = vec3d_argument(d["target"], "target");
    if (d.contains("radius")) t.radius = float_argument(d["radius"], "radius");
    if (d.contains("phi_deg")) t.phi_deg = float_argument(d["phi_deg"], "phi_deg");
    if (d.contains("theta_deg")) t.theta_deg = float_argument(d["theta_deg"], "theta_deg");
    if (d.contains("fov_deg")) t.fov_deg = float_argument(d["fov_deg"], "fov_deg");
    self.viewer->terrain().set_camera(t);
}

// Entries are keyed by texture label, so labels have to differ: of two targets with the same label
// only the later one in the list would show.
pyb::dict target_sizes(const OffscreenViewer& self) {
    pyb::dict d;
    for (const Target& t : self.viewer->targets().targets)
        d[pyb::str(t.texture.spec().label)] = pyb::make_tuple(t.width(), t.height());
    return d;
}

// Matches the lower-case names exactly, so 'Left' or an empty string raises ValueError.
MouseButtonEvent::Button button_argument(const std::string& name) {
    if (name == "left") return MouseButtonEvent::Button::Left;
    if (name == "right") return MouseButtonEvent::Button::Right;
    if (name == "middle") return MouseButtonEvent::Button::Middle;
    throw pyb::value_error("button must be 'left', 'right' or 'middle'");
}

// A typed line on the offscreen viewer, as the console and the loop would
// take it: (the commands' diagnostic forms, or None for a line that is no
// command; the refusal text of the line or of its batch, or None).
pyb::tuple type_line(OffscreenViewer& s, const std::string& line) {
    // The outcome has three cases, tested from the outside in: an error means the line was
    // refused, a success holding an empty optional means it is no command, and otherwise the inner
    // value is the list of commands. That nesting is why the commands are reached with a double
    // dereference.
    auto outcome = qv::viewer::text_commands::translate_text_command(line);
    if (!outcome) return pyb::make_tuple(pyb::none(), "rejected before enqueue: " + outcome.error().message());
    if (!*outcome) return pyb::make_tuple(pyb::none(), pyb::none());
    // The texts are collected before the batch is applied, because the commands are then moved
    // away and their contents can no longer be relied on. They are returned even when the batch is
    // refused.
    std::vector<std::string> names;
    for (const qv::viewer::commands::ViewerCmd& command : **outcome) names.push_back(qv::viewer::commands::diagnostic_text(command));
    const auto refused = apply_command_batch(*s.viewer, std::move(**outcome));
    return pyb::make_tuple(names, refused ? pyb::cast(*refused) : pyb::none());
}

}  // namespace

// Frames, input events, the surface and its targets.
void add_offscreen_frame_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    cls.def("render",
         [](Self& s) -> pyb::object {
             // Declared outside the inner block so that the result is still there once the
             // interpreter lock is held again. The Python string has to be made after the block,
             // since creating it needs that lock.
             std::optional<SurfaceError> error;
             {
                 // Gives up the interpreter lock for the span of this block, so other Python
                 // threads can run while the frame is drawn. Nothing in the block may touch a
                 // Python object.
                 ReleasedGil release;
                 error = s.viewer->render();
             }
             if (error) return pyb::str(std::string(surface_error_name(*error)));
             return pyb::none();
         })
    .def("update", [](Self& s, float dt) { s.viewer->update(dt); })
    .def("key",
         [](Self& s, const pyb::object& code, bool pressed) {
             KeyEvent e;
             // None leaves the event's default key in place, so a script can send a key event
             // without naming a code.
             if (!code.is_none()) e.key = u32_argument(code, "code");
             e.pressed = pressed;
             return s.viewer->handle_input(e);
         })
    .def("cursor", [](Self& s, double x, double y) { return s.viewer->handle_input(CursorMoved{x, y}); })
    .def("wheel",
         [](Self& s, double dy, bool lines) { return s.viewer->handle_input(WheelEvent{lines, dy}); },
         pyb::arg("dy"), pyb::arg("lines") = true)
    .def("button",
         [](Self& s, const std::string& name, bool pressed) {
             // The name is parsed before the viewer is called, so an unknown button raises and no
             // event is delivered.
             return s.viewer->handle_input(MouseButtonEvent{button_argument(name), pressed});
         })
    .def("other_event", [](Self& s) { return s.viewer->handle_input(OtherWindowEvent{}); })
    .def("resize", [](Self& s, std::uint32_t w, std::uint32_t h) { s.viewer->resize(w, h); })
    .def("recover_surface", [](Self& s) { s.viewer->recover_surface(); })
    .def("set_window_size",
         [](Self& s, std::uint32_t w, std::uint32_t h) { s.presentation->set_inner_size({w, h}); })
    .def("size_gate_passes",
         [](Self& s, std::uint32_t w, std::uint32_t h) { return s.viewer->size_gate_passes({w, h}); })
    .def("request_snapshot", [](Self& s, const std::string& path) { s.viewer->snapshots().request(path); })
    .def_property_readonly("snapshot_pending", [](Self& s) { return s.viewer->snapshots().pending(); })
    .def("presented_rgba", &presented_rgba)
    .def("target_sizes", &target_sizes)
    .def_property_readonly("surface_format",
                           [](Self& s) { return gpu::readback::texture_format_name(s.viewer->surface_config().format); })
    .def_property_readonly("surface_size",
                           [](Self& s) {
                               return pyb::make_tuple(s.viewer->surface_config().width,
                                                      s.viewer->surface_config().height);
                           })
    .def_property_readonly("surface_configure_count",
                           [](Self& s) { return s.viewer->surface_configure_count(); })
    .def_property_readonly("max_texture_dimension_2d",
                           [](Self& s) { return s.viewer->max_texture_dimension_2d(); })
    .def_property_readonly("failed_resize_size",
                           [](Self& s) -> pyb::object {
                               auto f = s.viewer->failed_resize_size();
                               // None means that no failed size is held, which keeps that case
                               // apart from any real pair of numbers.
                               if (!f) return pyb::none();
                               return pyb::make_tuple(f->width, f->height);
                           });
}

// The cameras, typed lines, poses, the clock and what the viewer counts.
void add_offscreen_camera_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    // These entries bind the helpers by address, so the helper's parameters are the Python
    // parameters. set_terrain_camera has no default for its argument: clearing the camera takes an
    // explicit None.
    cls.def("camera", &camera_state)
    .def("terrain_camera", &terrain_state)
    .def("set_terrain_camera", &set_terrain)
    .def("set_look_at",
         [](Self& s, const pyb::object& eye, const pyb::object& target,
            const pyb::object& up) -> std::optional<std::string> {
             // Made as the command's request is, so up takes the command's default.
             pyb::dict look_at;
             look_at["cmd"] = "SetCamLookAt";
             look_at["eye"] = eye;
             look_at["target"] = target;
             // The key is left out instead of being stored as None, because it is the missing key
             // that selects the default.
             if (!up.is_none()) look_at["up"] = up;
             std::vector<qv::viewer::commands::ViewerCmd> batch;
             // A batch of one, so that a refusal comes back as text by the same route as in
             // type_line and apply_batch.
             batch.push_back(command_argument(look_at));
             return apply_command_batch(*s.viewer, std::move(batch));
         },
         pyb::arg("eye"), pyb::arg("target"), pyb::arg("up") = pyb::none())
    .def("type_line", &type_line, pyb::arg("line"))
    .def("validate_pose",
         [](Self& s, const pyb::object& seed, const pyb::object& eye,
            const pyb::object& target) -> std::optional<std::string> {
             // The pose is checked against the viewer's current anchor, so the same numbers may
             // get another answer once the anchor has moved. This only asks the question; the
             // viewer's camera is not set here.
             auto checked = qv::viewer::camera::validate_camera_pose(s.viewer->frame_anchor(), vec3d_argument(seed, "seed"),
                                                 vec3d_argument(eye, "eye"), vec3d_argument(target, "target"));
             // The result is a variant. If it holds a CameraFrameError, the error's text is
             // returned; any other alternative counts as success, and the checked value itself is
             // dropped.
             if (auto* error = std::get_if<qv::viewer::camera::CameraFrameError>(&checked)) return error->text();
             return std::nullopt;
         })
    .def("validate_content_points",
         [](Self& s, const std::vector<std::vector<double>>& points) {
             std::vector<foundation::math::DVec3> p;
             for (const auto& v : points) {
                 // The length is tested before the three elements are indexed. One bad point
                 // raises for the whole list, so the viewer sees either all the points or none; an
                 // empty list is passed on as it is.
                 if (v.size() != 3) throw pyb::value_error("points are (x, y, z)");
                 p.push_back({v[0], v[1], v[2]});
             }
             return s.viewer->validate_content_points(p);
         })
    .def_property_readonly("last_pick",
                           [](Self& s) -> pyb::object {
                               // This is the request as it was recorded, position and shift key,
                               // and not what the pick hit. None means that no request is held.
                               const auto& p = s.viewer->picking().last_request();
                               if (!p) return pyb::none();
                               return pyb::make_tuple(p->x, p->y, p->shift);
                           })
    .def("use_manual_clock", [](Self& s) { s.viewer->frame_rate().use_manual_clock(); })
    .def("advance_clock",
         [](Self& s, double seconds) {
             // Seconds become whole nanoseconds, and the cast drops any fraction: 0.25 gives
             // 250000000, while a step smaller than 1e-9 adds nothing.
             s.viewer->frame_rate().advance_manual_clock(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
         })
    .def_property_readonly("title", [](Self& s) { return s.viewer->frame_rate().title(); })
    .def_property_readonly("presented_title", [](Self& s) { return s.presentation->title(); })
    .def_property_readonly("fps", [](Self& s) { return s.viewer->frame_rate().fps(); })
    .def_property_readonly("frame_count", [](Self& s) { return s.viewer->frame_count(); })
    .def_property_readonly("rendered_frame_revision",
                           [](Self& s) { return s.viewer->rendered_frame_revision(); })
    .def_property_readonly("applied_command_revision",
                           [](Self& s) { return s.viewer->applied_command_revision(); })
    .def_property_readonly("jitter_offset",
                           [](Self& s) {
                               return pyb::make_tuple(s.viewer->transparency_taa().jitter().offset[0], s.viewer->transparency_taa().jitter().offset[1]);
                           })
    .def_property_readonly("adapter_backend",
                           [](Self& s) { return std::string(gpu::display_name(s.viewer->adapter_info().backend)); })
    .def_property_readonly("has_effects_manager",
                           [](Self& s) { return s.viewer->effects_manager() != nullptr; })
    .def_property_readonly("effects_size",
                           [](Self& s) -> pyb::object {
                               const auto* effects = s.viewer->effects_manager();
                               // Without an effects manager there is no G-buffer to measure, so
                               // the answer is None; has_effects_manager reports the same
                               // condition as a bool.
                               if (!effects) return pyb::none();
                               return pyb::make_tuple(effects->gbuffer().width(), effects->gbuffer().height());
                           })
    .def_property_readonly("text_overlay_resolution",
                           [](Self& s) {
                               // Read from the overlay's uniform values, so this shows the
                               // resolution the overlay works with, which a test can hold against
                               // surface_size after a resize.
                               const auto& u = s.viewer->text_overlay().uniforms();
                               return pyb::make_tuple(u.resolution[0], u.resolution[1]);
                           });
}

// Commands and requests, picking and labels.
void add_offscreen_command_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    // Runs a command known by its name alone, with the values default_command_named fills in. A
    // command with arguments of its own goes through apply.
    cls.def("handle_command",
         [](Self& s, const std::string& name) -> std::optional<std::string> {
             auto command = qv::viewer::commands::default_command_named(name);
             // An unknown name is the caller's mistake and raises ValueError, unlike a known
             // command that the viewer turns down, which is reported through the returned text.
             if (!command) throw pyb::value_error("unknown command '" + name + "'");
             return s.viewer->handle_cmd(std::move(*command));
         },
         pyb::arg("name"))
    .def("apply", [](Self& s, const pyb::handle& c) { return s.viewer->handle_cmd(command_argument(c)); },
         pyb::arg("command"))
    .def("apply_batch",
         [](Self& s, const pyb::handle& b) { return apply_command_batch(*s.viewer, batch_argument(b)); },
         pyb::arg("commands"))
    .def("preflight",
         [](Self& s, const pyb::handle& b) { return s.viewer->preflight_command_batch(batch_argument(b)); },
         pyb::arg("commands"))
    .def("point_cloud", [](Self& s) { return point_cloud_state(*s.viewer); })
    .def("terrain_scene", [](Self& s) { return terrain_scene_state(*s.viewer); })
    .def("terrain_heightfield_maps", [](Self& s) { return terrain_heightfield_maps(*s.viewer); })
    .def("draw_point_cloud_probe",
         [](Self& s, std::uint32_t w, std::uint32_t h) {
             // The caller chooses the size here, so no frame has to be presented first. unwrap
             // raises if the draw failed, before an array is made. The bytes have to fill the
             // shape (h, w, 4) exactly: 3 wide by 2 high is 24 bytes.
             std::vector<std::uint8_t> bytes = unwrap(draw_point_cloud_probe(*s.viewer, w, h));
             pyb::array_t<std::uint8_t> array(
                 {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
             std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
             return array;
         },
         pyb::arg("width"), pyb::arg("height"))
    .def("reject_command", [](Self& s, const std::string& text) { s.viewer->reject_command(text); },
         pyb::arg("text"))
    .def("finish_command", [](Self& s) { return s.viewer->finish_command(); })
    .def("apply_request", [](Self& s, const std::string& text) { return apply_request(*s.viewer, text); },
         pyb::arg("text"))
    .def("labels", [](Self& s) { return label_state(*s.viewer); })
    .def("applied_review_ids", [](Self& s) { return applied_review_ids(*s.viewer); })
    .def("pick",
         [](Self& s, std::uint32_t x, std::uint32_t y, bool shift, bool ctrl) {
             // Both coordinates are unsigned, so a negative number is turned away by the binding
             // and never reaches the viewer.
             return s.viewer->pick_at_screen(x, y, shift, ctrl);
         },
         pyb::arg("x"), pyb::arg("y"), pyb::arg("shift") = false, pyb::arg("ctrl") = false)
    .def_static("take_pick_events", &take_pick_events)
    .def_static("lasso_state",
                [] {
                    // The state is reached without a viewer, which is why the method is static.
                    // The value is copied while the lock is held, so the caller gets one
                    // consistent state even if another thread is changing it.
                    auto& shared = qv::viewer::ipc_state::get_lasso_state();
                    std::lock_guard lock(shared.mutex);
                    return shared.value;
                })
    .def("selection", [](Self& s) { return selection_state(*s.viewer); })
    .def("select",
         [](Self& s, const std::vector<std::uint32_t>& ids) {
             // Only the active selection set is changed; the other sets keep their ids.
             auto& sel = s.viewer->picking().system().selection();
             auto& set = sel.sets[sel.active_set].selected_ids;
             // Replaces the contents instead of adding to them: selecting 7 and 9 when 1 was
             // selected leaves 7 and 9, and an empty list clears the set.
             set = {ids.begin(), ids.end()};
         },
         pyb::arg("ids"))
    .def("register_pick_layer",
         [](Self& s, const std::string& name, std::uint32_t layer_id, const pyb::handle& triangles,
            const pyb::handle& feature_ids) {
             s.viewer->picking().register_layer(pick_layer_argument(name, layer_id, triangles, feature_ids));
         },
         pyb::arg("name"), pyb::arg("layer_id"), pyb::arg("triangles"), pyb::arg("feature_ids"))
    .def("update_labels", [](Self& s) { s.viewer->update_labels_for_frame(s.viewer->pick_camera()); })
    .def_property_readonly("lasso_mode", [](Self& s) { return s.viewer->picking().lasso_mode(); })
    .def_property_readonly("shadow_map",
                           [](Self& s) {
                               const auto& map = s.viewer->shadow_map();
                               // A reference into the shadow texture, used only within this call;
                               // what goes into the dict is copied.
                               const gpu::Extent3D& size = map.shadow_maps()->size();
                               pyb::dict d;
                               d["cascade_count"] = map.cascade_count();
                               d["size"] = pyb::make_tuple(size.width, size.height, size.depth_or_layers);
                               // The number of views and not the views themselves, so it can be
                               // compared with cascade_count.
                               d["cascade_views"] = map.cascade_views().size();
                               d["max_shadow_distance"] = map.config().max_shadow_distance;
                               return d;
                           });
}

}  // namespace qv::py::viewer

#endif
