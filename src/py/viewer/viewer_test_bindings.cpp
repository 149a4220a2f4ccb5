// Test builds only: the viewer driven from pytest. `_viewer_offscreen_for_test`
// builds a whole viewer on an offscreen colour target (no display needed);
// window runs go through the public launchers. They are reached as
// `_quarvex.<name>` only: the `quarvex` package exports no name ending in
// `_for_test` (python/quarvex/__init__.py). Built only when the build
// compiles the tests (QUARVEX_TEST_HOOKS).
#include "py/binding_catalog.hpp"
#include "py/released_gil.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "geo/astro/night_instances.hpp"
#include "geo/astro/observation_slot.hpp"
#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include <cstring>
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/viewer/viewer_batch_arguments.hpp"
#include "py/viewer/viewer_pick_state.hpp"
#include "py/viewer/viewer_scene_review_state.hpp"
#include "py/viewer/viewer_terrain_state.hpp"
#include "render/screen_space/depth_pyramid_build_fault.hpp"
#include "render/screen_space/renderer_creation_fault.hpp"
#include "viewer/core/adapter_report.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/pointcloud_probe.hpp"
#include "viewer/core/surface_fault_hook.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/frame_rate_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/plain_loop.hpp"

#endif

namespace qv::py {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using namespace qv::viewer;

WGPUTextureFormat format_argument(const std::string& name) {
    auto format = surface_format_from_name(name);
    if (!format) throw pyb::value_error("unknown surface format '" + name + "'");
    return *format;
}

WGPUCompositeAlphaMode alpha_mode_argument(const std::string& name) {
    if (name == "Opaque") return WGPUCompositeAlphaMode_Opaque;
    if (name == "PreMultiplied") return WGPUCompositeAlphaMode_Premultiplied;
    if (name == "PostMultiplied") return WGPUCompositeAlphaMode_Unpremultiplied;
    if (name == "Inherit") return WGPUCompositeAlphaMode_Inherit;
    throw pyb::value_error("unknown alpha mode '" + name + "'");
}

pyb::tuple vec3(const math::DVec3& v) { return pyb::make_tuple(v[0], v[1], v[2]); }
pyb::tuple vec3f(const math::Vec3& v) { return pyb::make_tuple(v[0], v[1], v[2]); }
math::DVec3 vec3d_argument(const pyb::handle& value, const char* name) {
    auto n = number_tuple_argument(value, name, 3);
    return {n[0], n[1], n[2]};
}

std::optional<std::uint32_t> optional_u32(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return u32_argument(value, name);
}

// The viewer with its offscreen presentation, and the kinds of the
// captures whose test procedures ran, in order.
struct OffscreenViewer {
    std::unique_ptr<Viewer> viewer;
    OffscreenPresentation* presentation = nullptr;
    std::shared_ptr<std::vector<int>> capture_runs = std::make_shared<std::vector<int>>();
    // What the box scene took out of the viewer, until it is put back.
    std::optional<P51CornellSceneState> cornell;
};

std::shared_ptr<OffscreenViewer> make_offscreen(std::uint32_t width, std::uint32_t height,
                                                const std::vector<std::string>& formats,
                                                const std::vector<std::string>& alpha_modes, const std::string& title,
                                                const pyb::object& snapshot_width, const pyb::object& snapshot_height,
                                                float fov_deg) {
    std::vector<WGPUTextureFormat> format_list;
    for (const auto& f : formats) format_list.push_back(format_argument(f));
    std::vector<WGPUCompositeAlphaMode> alpha_list;
    for (const auto& a : alpha_modes) alpha_list.push_back(alpha_mode_argument(a));
    ViewerConfig config;
    config.title = title;
    config.width = width;
    config.height = height;
    config.snapshot_width = optional_u32(snapshot_width, "snapshot_width");
    config.snapshot_height = optional_u32(snapshot_height, "snapshot_height");
    config.fov_deg = fov_deg;
    auto presentation = std::make_unique<OffscreenPresentation>(PixelSize{width, height}, format_list, alpha_list);
    auto* raw = presentation.get();
    Result<std::unique_ptr<Viewer>> viewer = [&] {
        ReleasedGil release;
        return Viewer::create(std::move(presentation), config);
    }();
    if (!viewer) raise_exception(PyExc_RuntimeError, viewer.error().message());
    auto out = std::make_shared<OffscreenViewer>();
    out->viewer = std::move(*viewer);
    out->presentation = raw;
    return out;
}

// Tight RGBA8 rows as an h x w x 4 array.
pyb::array_t<std::uint8_t> rgba_array(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h) {
    pyb::array_t<std::uint8_t> array({static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
    std::memcpy(array.mutable_data(), bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{w} * h * 4));
    return array;
}

pyb::object presented_rgba(OffscreenViewer& self) {
    const gpu::resources::TrackedTexture* target = self.presentation->colour_target();
    if (!target) raise_exception(PyExc_RuntimeError, "nothing was presented");
    const std::uint32_t w = target->size().width, h = target->size().height;
    std::vector<std::uint8_t> bytes = unwrap(self.presentation->read_presented_rgba(self.viewer->device(), self.viewer->queue()));
    pyb::array_t<std::uint8_t> array({static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
    std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
    return array;
}

pyb::dict camera_state(const OffscreenViewer& self) {
    const Viewer& v = *self.viewer;
    const CameraController& c = v.camera().controller();
    const FrameCamera frame = v.selected_frame_camera();
    pyb::dict d;
    d["mode"] = std::string(mode_name(c.mode));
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
    d["frame_anchor_origin"] = vec3(frame.anchor.origin);
    d["role"] = std::string(role_text(frame.role));
    d["anchor_origin"] = vec3(v.frame_anchor().origin);
    d["rebase_count"] = v.camera().rebase_count();
    d["history_invalidation_count"] = v.history_invalidation_count();
    return d;
}

pyb::object terrain_state(const OffscreenViewer& self) {
    const auto& t = self.viewer->terrain().camera();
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

void set_terrain(OffscreenViewer& self, const pyb::object& state) {
    if (state.is_none()) {
        self.viewer->terrain().set_camera(std::nullopt);
        return;
    }
    TerrainCamera t;
    pyb::dict d = state.cast<pyb::dict>();
    if (d.contains("target")) t.target = vec3d_argument(d["target"], "target");
    if (d.contains("radius")) t.radius = float_argument(d["radius"], "radius");
    if (d.contains("phi_deg")) t.phi_deg = float_argument(d["phi_deg"], "phi_deg");
    if (d.contains("theta_deg")) t.theta_deg = float_argument(d["theta_deg"], "theta_deg");
    if (d.contains("fov_deg")) t.fov_deg = float_argument(d["fov_deg"], "fov_deg");
    self.viewer->terrain().set_camera(t);
}

// Label -> (width, height, format name, copy source) of every viewport target.
pyb::dict target_specs(const OffscreenViewer& self) {
    pyb::dict d;
    for (const Target& t : self.viewer->targets().targets) {
        const gpu::TextureSpec& spec = t.texture.spec();
        d[pyb::str(spec.label)] = pyb::make_tuple(t.width(), t.height(), gpu::readback::texture_format_name(spec.format),
                                                  (spec.usage & WGPUTextureUsage_CopySrc) != 0);
    }
    return d;
}

render::screen_space::ScreenSpaceEffect effect_argument(const std::string& name) {
    if (name == "ssao") return render::screen_space::ScreenSpaceEffect::SSAO;
    if (name == "ssgi") return render::screen_space::ScreenSpaceEffect::SSGI;
    if (name == "ssr") return render::screen_space::ScreenSpaceEffect::SSR;
    throw pyb::value_error("effect is 'ssao', 'ssgi' or 'ssr'");
}

// Installs a procedure for capture kind `kind` that notes its run and
// fails with `message` (caused by `cause`) unless `message` is None.
void set_test_capture(OffscreenViewer& s, int kind, const pyb::object& message, const pyb::object& cause) {
    if (kind < 0 || kind >= static_cast<int>(kCaptureKindCount)) throw pyb::value_error("kind must be 0 to 7");
    std::optional<std::string> m, c;
    if (!message.is_none()) m = text_argument(message, "message");
    if (!cause.is_none()) c = text_argument(cause, "cause");
    s.viewer->set_capture_procedure(static_cast<CaptureKind>(kind),
                                    [runs = s.capture_runs, kind, m, c](Viewer&) -> Result<void> {
                                        runs->push_back(kind);
                                        if (!m) return {};
                                        Error error = Error::render(*m);
                                        if (c) error = std::move(error).caused_by(Error::render(*c));
                                        return unexpected(std::move(error));
                                    });
}

// Leaves capture kind `kind` without a procedure.
void remove_capture(OffscreenViewer& s, int kind) {
    if (kind < 0 || kind >= static_cast<int>(kCaptureKindCount)) throw pyb::value_error("kind must be 0 to 7");
    s.viewer->set_capture_procedure(static_cast<CaptureKind>(kind), {});
}

pyb::dict target_sizes(const OffscreenViewer& self) {
    pyb::dict d;
    for (const Target& t : self.viewer->targets().targets)
        d[pyb::str(t.texture.spec().label)] = pyb::make_tuple(t.width(), t.height());
    return d;
}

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
    auto outcome = text::translate_text_command(line);
    if (!outcome) return pyb::make_tuple(pyb::none(), "rejected before enqueue: " + outcome.error().message());
    if (!*outcome) return pyb::make_tuple(pyb::none(), pyb::none());
    std::vector<std::string> names;
    for (const ViewerCmd& command : **outcome) names.push_back(diagnostic_text(command));
    const auto refused = apply_command_batch(*s.viewer, std::move(**outcome));
    return pyb::make_tuple(names, refused ? pyb::cast(*refused) : pyb::none());
}

using FloatArray = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>;
using IndexArray = pyb::array_t<std::uint32_t, pyb::array::c_style | pyb::array::forcecast>;

// Rows of `columns` floats from an (n, columns) array (n may be 0), or none.
template <std::size_t N>
std::vector<std::array<float, N>> rows_of(const pyb::object& value, const char* name) {
    std::vector<std::array<float, N>> out;
    if (value.is_none()) return out;
    const FloatArray a = FloatArray::ensure(value);
    if (!a) throw pyb::value_error(std::string(name) + " must be an array of numbers");
    if (a.size() == 0) return out;
    if (a.ndim() != 2 || a.shape(1) != static_cast<pyb::ssize_t>(N))
        throw pyb::value_error(std::string(name) + " must have shape (n, " + std::to_string(N) + ")");
    out.resize(static_cast<std::size_t>(a.shape(0)));
    std::memcpy(out.data(), a.data(), out.size() * sizeof(out[0]));
    return out;
}

std::optional<std::string> upload_mesh(OffscreenViewer& s, const pyb::object& positions, const pyb::object& indices,
                                       const pyb::object& normals, const pyb::object& uvs) {
    mesh::TriangleMesh m;
    m.positions = rows_of<3>(positions, "positions");
    m.normals = rows_of<3>(normals, "normals");
    m.uvs = rows_of<2>(uvs, "uvs");
    const IndexArray i = IndexArray::ensure(indices);
    if (!i || i.ndim() > 1) throw pyb::value_error("indices must be a flat array of unsigned integers");
    m.indices.assign(i.data(), i.data() + i.size());
    Result<void> uploaded;
    {
        ReleasedGil release;
        uploaded = s.viewer->upload_mesh(m);
    }
    if (!uploaded) return uploaded.error().message();
    return std::nullopt;
}

pyb::dict lighting_state(const OffscreenViewer& s) {
    const LightingState& l = s.viewer->lighting();
    pyb::dict d;
    d["lit_sun_dir"] = pyb::make_tuple(l.lit_sun_dir.x, l.lit_sun_dir.y, l.lit_sun_dir.z);
    d["sky_sun_dir"] = pyb::make_tuple(l.sky_sun_dir.x, l.sky_sun_dir.y, l.sky_sun_dir.z);
    d["lit_sun_intensity"] = l.lit_sun_intensity;
    d["lit_light_scale"] = l.lit_light_scale;
    d["lit_brdf"] = l.lit_brdf;
    d["lit_use_ibl"] = l.lit_use_ibl;
    d["sun_from_observation"] = l.sun_from_observation;
    d["sun_revision"] = l.sun_revision;
    d["terrain_sun_revision"] = l.terrain_sun_revision;
    d["ibl_path"] = l.ibl_path ? pyb::cast(*l.ibl_path) : pyb::none();
    const auto* renderer = s.viewer->lighting_manager().ibl_renderer();
    d["ibl_base_resolution"] = renderer ? pyb::cast(renderer->base_resolution()) : pyb::none();
    return d;
}

void set_lighting(OffscreenViewer& s, const pyb::kwargs& kwargs) {
    LightingState& l = s.viewer->lighting();
    for (const auto& [key, value] : kwargs) {
        const std::string name = key.cast<std::string>();
        const pyb::object v = pyb::reinterpret_borrow<pyb::object>(value);
        if (name == "brdf") l.lit_brdf = u32_argument(v, "brdf");
        else if (name == "use_ibl") l.lit_use_ibl = v.cast<bool>();
        else if (name == "ibl_intensity") l.lit_ibl_intensity = float_argument(v, "ibl_intensity");
        else if (name == "roughness") l.lit_roughness = float_argument(v, "roughness");
        else if (name == "debug_mode") l.lit_debug_mode = u32_argument(v, "debug_mode");
        else if (name == "sun_from_observation") l.sun_from_observation = v.cast<bool>();
        else if (name == "ibl_base_resolution") l.ibl_base_resolution = optional_u32(v, "ibl_base_resolution");
        else throw pyb::value_error("unknown lighting setting '" + name + "'");
    }
    s.viewer->lighting_manager().update_lit_uniform();
}

// What the scene and remote-control commands stored.
pyb::dict scene_state(const OffscreenViewer& s) {
    const Viewer& v = *s.viewer;
    const SceneSettings& scene = v.scene_settings();
    const LightingState& l = v.lighting();
    pyb::dict sky, fog, d;
    sky["enabled"] = v.sky().settings().enabled;
    sky["model"] = v.sky().settings().model;
    sky["turbidity"] = v.sky().settings().turbidity;
    sky["ground_albedo"] = v.sky().settings().ground_albedo;
    sky["exposure"] = v.sky().settings().exposure;
    sky["sun_intensity"] = v.sky().settings().intensity;
    fog["enabled"] = scene.fog.enabled;
    fog["density"] = scene.fog.density;
    fog["g"] = scene.fog.g;
    fog["steps"] = scene.fog.steps;
    fog["shadow"] = scene.fog.use_shadows;
    fog["temporal"] = scene.fog.temporal_alpha;
    fog["froxels"] = scene.fog.froxels;
    fog["half_resolution"] = scene.fog.half_res;
    fog["edge_aware"] = scene.fog.bilateral;
    fog["upsample_sigma"] = scene.fog.upsample_sigma;
    d["sky"] = sky;
    d["fog"] = fog;
    d["hud"] = pyb::make_tuple(scene.hud.enabled, scene.hud.opacity);
    std::vector<int> captures;
    for (CaptureKind k : scene.captures) captures.push_back(static_cast<int>(k));
    d["captures"] = captures;
    d["pending_snapshot"] = v.snapshots().pending_path() ? pyb::cast(*v.snapshots().pending_path()) : pyb::none();
    d["snapshot_size"] = pyb::make_tuple(v.config().snapshot_width ? pyb::cast(*v.config().snapshot_width) : pyb::none(),
                                         v.config().snapshot_height ? pyb::cast(*v.config().snapshot_height) : pyb::none());
    d["fov_deg"] = v.config().fov_deg;
    d["viz_mode"] = static_cast<int>(v.viz_mode());
    d["gi_viz"] = std::string(gi_viz_mode_token(v.gi().viz_mode()));
    d["ibl_intensity"] = l.lit_ibl_intensity;
    d["ibl_rotation_deg"] = l.ibl_rotation_deg;
    d["ibl_cache_dir"] = l.ibl_cache_dir ? pyb::cast(*l.ibl_cache_dir) : pyb::none();
    d["lit_roughness"] = l.lit_roughness;
    d["lit_debug_mode"] = l.lit_debug_mode;
    d["transform_revision"] = v.transform_revision();
    d["oit"] = pyb::make_tuple(v.transparency_taa().oit().enabled, v.transparency_taa().oit().mode);
    const render::taa::TaaRenderer* taa = v.transparency_taa().taa_renderer();
    d["taa"] = pyb::none();
    if (taa) d["taa"] = pyb::make_tuple(taa->enabled(), taa->settings().history_weight, taa->history_reset_pending());
    d["jitter"] = pyb::make_tuple(v.transparency_taa().jitter().enabled, v.transparency_taa().jitter().scale, v.transparency_taa().jitter().frame_index);
    const ObjectTransform& t = v.object_transform();
    d["transform"] = pyb::make_tuple(vec3(t.translation),
                                     pyb::make_tuple(t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]),
                                     vec3f(t.scale));
    return d;
}

pyb::object gate_flags(const OffscreenViewer& s) {
    const auto& g = s.viewer->last_gate_flags();
    if (!g) return pyb::none();
    pyb::dict d;
    d["gi"] = g->gi;
    d["pipe"] = g->pipe;
    d["cam"] = g->cam;
    d["vb"] = g->vb;
    d["z"] = g->z;
    d["bgl"] = g->bgl;
    return d;
}

pyb::object offscreen_class(pyb::module_& m) {
    static pyb::object cls;
    if (cls) return cls;
    using Self = OffscreenViewer;
    cls = pyb::class_<Self, std::shared_ptr<Self>>(m, "_OffscreenViewer")
              .def("render",
                   [](Self& s) -> pyb::object {
                       std::optional<SurfaceError> error;
                       {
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
                                         if (!f) return pyb::none();
                                         return pyb::make_tuple(f->width, f->height);
                                     })
              .def("camera", &camera_state)
              .def("terrain_camera", &terrain_state)
              .def("set_terrain_camera", &set_terrain)
              .def("set_look_at",
                   [](Self& s, const pyb::object& eye, const pyb::object& target,
                      const pyb::object& up) -> std::optional<std::string> {
                       cmd::SetCamLookAt look_at;
                       look_at.eye = vec3d_argument(eye, "eye");
                       look_at.target = vec3d_argument(target, "target");
                       const math::DVec3 u = vec3d_argument(up, "up");
                       look_at.up = {static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2])};
                       std::vector<ViewerCmd> batch;
                       batch.emplace_back(std::move(look_at));
                       return apply_command_batch(*s.viewer, std::move(batch));
                   },
                   pyb::arg("eye"), pyb::arg("target"),
                   pyb::arg("up") = std::apply([](auto... u) { return pyb::make_tuple(u...); },
                                               cmd::SetCamLookAt::default_up()))
              .def("type_line", &type_line, pyb::arg("line"))
              .def("validate_pose",
                   [](Self& s, const pyb::object& seed, const pyb::object& eye,
                      const pyb::object& target) -> std::optional<std::string> {
                       auto checked = validate_camera_pose(s.viewer->frame_anchor(), vec3d_argument(seed, "seed"),
                                                           vec3d_argument(eye, "eye"), vec3d_argument(target, "target"));
                       if (auto* error = std::get_if<CameraFrameError>(&checked)) return error->text();
                       return std::nullopt;
                   })
              .def("validate_content_points",
                   [](Self& s, const std::vector<std::vector<double>>& points) {
                       std::vector<math::DVec3> p;
                       for (const auto& v : points) {
                           if (v.size() != 3) throw pyb::value_error("points are (x, y, z)");
                           p.push_back({v[0], v[1], v[2]});
                       }
                       return s.viewer->validate_content_points(p);
                   })
              .def_property_readonly("last_pick",
                                     [](Self& s) -> pyb::object {
                                         const auto& p = s.viewer->picking().last_request();
                                         if (!p) return pyb::none();
                                         return pyb::make_tuple(p->x, p->y, p->shift);
                                     })
              .def("use_manual_clock", [](Self& s) { s.viewer->frame_rate().use_manual_clock(); })
              .def("advance_clock",
                   [](Self& s, double seconds) {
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
                                         if (!effects) return pyb::none();
                                         return pyb::make_tuple(effects->gbuffer().width(), effects->gbuffer().height());
                                     })
              .def_property_readonly("text_overlay_resolution",
                                     [](Self& s) {
                                         const auto& u = s.viewer->text_overlay().uniforms();
                                         return pyb::make_tuple(u.resolution[0], u.resolution[1]);
                                     })
              .def("handle_command",
                   [](Self& s, const std::string& name) -> std::optional<std::string> {
                       auto command = default_command_named(name);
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
                       return s.viewer->pick_at_screen(x, y, shift, ctrl);
                   },
                   pyb::arg("x"), pyb::arg("y"), pyb::arg("shift") = false, pyb::arg("ctrl") = false)
              .def_static("take_pick_events", &take_pick_events)
              .def_static("lasso_state",
                          [] {
                              auto& shared = get_lasso_state();
                              std::lock_guard lock(shared.mutex);
                              return shared.value;
                          })
              .def("selection", [](Self& s) { return selection_state(*s.viewer); })
              .def("select",
                   [](Self& s, const std::vector<std::uint32_t>& ids) {
                       auto& sel = s.viewer->picking().system().selection();
                       auto& set = sel.sets[sel.active_set].selected_ids;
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
                                         const gpu::Extent3D& size = map.shadow_maps()->size();
                                         pyb::dict d;
                                         d["cascade_count"] = map.cascade_count();
                                         d["size"] = pyb::make_tuple(size.width, size.height, size.depth_or_layers);
                                         d["cascade_views"] = map.cascade_views().size();
                                         d["max_shadow_distance"] = map.config().max_shadow_distance;
                                         return d;
                                     })
              .def("upload_mesh", &upload_mesh, pyb::arg("positions"), pyb::arg("indices"),
                   pyb::arg("normals") = pyb::none(), pyb::arg("uvs") = pyb::none())
              .def_property_readonly("mesh_counts",
                                     [](Self& s) {
                                         const auto& m = s.viewer->mesh();
                                         return pyb::make_tuple(m.vertex_count, m.index_count,
                                                                m.vertex_buffer.has_value());
                                     })
              .def("set_object_transform",
                   [](Self& s, const pyb::object& translation, const pyb::object& rotation,
                      const pyb::object& scale) {
                       ObjectTransform& t = s.viewer->object_transform();
                       t.translation = vec3d_argument(translation, "translation");
                       auto q = number_tuple_argument(rotation, "rotation", 4);
                       for (int i = 0; i < 4; ++i) t.rotation[i] = static_cast<float>(q[i]);
                       auto k = number_tuple_argument(scale, "scale", 3);
                       for (int i = 0; i < 3; ++i) t.scale[i] = static_cast<float>(k[i]);
                   },
                   pyb::arg("translation") = pyb::make_tuple(0.0, 0.0, 0.0),
                   pyb::arg("rotation") = pyb::make_tuple(0.0, 0.0, 0.0, 1.0),
                   pyb::arg("scale") = pyb::make_tuple(1.0, 1.0, 1.0))
              .def_property_readonly("object_transform_is_identity",
                                     [](Self& s) { return s.viewer->object_transform_is_identity(); })
              .def_property(
                  "viz_mode", [](Self& s) { return static_cast<int>(s.viewer->viz_mode()); },
                  [](Self& s, int mode) {
                      if (mode < 0 || mode > 4) throw pyb::value_error("viz_mode is 0 to 4");
                      s.viewer->set_viz_mode(static_cast<VizMode>(mode));
                  })
              .def_property(
                  "gi_viz_mode", [](Self& s) { return std::string(gi_viz_mode_token(s.viewer->gi().viz_mode())); },
                  [](Self& s, const std::string& token) {
                      auto mode = parse_gi_viz_mode_token(token);
                      if (!mode) throw pyb::value_error("unknown GI view '" + token + "'");
                      s.viewer->gi().set_viz_mode(*mode);
                  })
              .def("apply_manual_sun",
                   [](Self& s, float az, float el, float intensity) { s.viewer->lighting_manager().apply_manual_sun(az, el, intensity); },
                   pyb::arg("azimuth"), pyb::arg("elevation"), pyb::arg("intensity") = 1.0f)
              .def("lighting", &lighting_state)
              .def("scene_state", &scene_state)
              .def("drop_effects_manager", [](Self& s) { ViewerTestHooks(*s.viewer).drop_effects_manager_for_test(); })
              .def("refuse_snapshot_target",
                   [](Self& s, const std::string& label) {
                       auto& scene = s.viewer->terrain().scene();
                       if (!scene) raise_exception(PyExc_RuntimeError, "no terrain scene");
                       scene->refuse_snapshot_target_for_test(label);
                   },
                   pyb::arg("label"))
              .def("gi_settings",
                   [](Self& s) {
                       const GiSettings& g = s.viewer->gi().settings();
                       pyb::dict d;
                       d["seed"] = g.seed ? pyb::cast(*g.seed) : pyb::none();
                       d["ssao_blur"] = g.ssao_blur;
                       d["ssao_composite_mul"] = g.ssao_composite_mul;
                       d["dump_gbuffer_requested"] = g.dump_gbuffer_requested;
                       d["ssr_enabled"] = s.viewer->lighting().ssr_params.enabled;
                       d["weights"] = pyb::make_tuple(g.ao_weight, g.ssgi_weight, g.ssr_weight);
                       const auto* gi = s.viewer->effects_manager();
                       const auto* ssao = gi ? gi->ssao() : nullptr;
                       d["ssao_history_valid"] = ssao ? pyb::cast(ssao->history_valid()) : pyb::none();
                       return d;
                   })
              .def("ssgi_state",
                   [](Self& s) -> pyb::object {
                       const auto* gi = s.viewer->effects_manager();
                       const auto* ssgi = gi ? gi->ssgi() : nullptr;
                       if (!ssgi) return pyb::none();
                       const render::screen_space::SsgiSettings& settings = ssgi->settings();
                       pyb::dict d;
                       // The whole record, for comparing settings before and after.
                       d["settings"] = pyb::bytes(reinterpret_cast<const char*>(&settings), sizeof settings);
                       d["temporal_alpha"] = settings.temporal_alpha;
                       d["composite_intensity"] = ssgi->composite_intensity();
                       d["history_valid"] = ssgi->history_valid();
                       d["scene_history_valid"] = ssgi->scene_history_valid();
                       return d;
                   })
              .def("set_lighting", &set_lighting)
              .def("sync_astro_observation", [](Self& s) { s.viewer->lighting_manager().sync_astro_observation(); })
              .def("load_ibl",
                   [](Self& s, const std::string& path) -> std::optional<std::string> {
                       Result<void> loaded;
                       {
                           ReleasedGil release;
                           loaded = s.viewer->lighting_manager().load_ibl(path);
                       }
                       if (!loaded) return loaded.error().message();
                       return std::nullopt;
                   },
                   pyb::arg("path"))
              .def("enable_effect",
                   [](Self& s, const std::string& name) {
                       render::screen_space::ScreenSpaceEffect effect;
                       if (name == "ssao") effect = render::screen_space::ScreenSpaceEffect::SSAO;
                       else if (name == "ssgi") effect = render::screen_space::ScreenSpaceEffect::SSGI;
                       else if (name == "ssr") effect = render::screen_space::ScreenSpaceEffect::SSR;
                       else throw pyb::value_error("effect is 'ssao', 'ssgi' or 'ssr'");
                       unwrap(ViewerTestHooks(*s.viewer).enable_effect_for_test(effect));
                   },
                   pyb::arg("name"))
              // The next reflection renderer made in the process fails to be
              // made (the effect stays listed without it).
              .def("fail_next_ssr_renderer_creation",
                   [](Self&) { return render::screen_space::fail_next_ssr_renderer_creation(); })
              .def("fail_next_ssr_stats_map", [](Self& s) { s.viewer->gi().fail_next_ssr_stats_map_for_test(); })
              .def("enable_taa", [](Self& s) { unwrap(ViewerTestHooks(*s.viewer).enable_taa_for_test()); })
              .def("start_terrain_scene", [](Self& s) { unwrap(s.viewer->start_terrain_scene()); })
              .def("terrain_scene_z_scale", [](Self& s) { return s.viewer->terrain().z_scale(); })
              .def("deactivate_effect",
                   [](Self& s, const std::string& name) { unwrap(s.viewer->gi().deactivate_effect(effect_argument(name))); },
                   pyb::arg("name"))
              .def_property_readonly("enabled_effects",
                                     [](Self& s) {
                                         std::vector<std::string> names;
                                         if (const auto* gi = s.viewer->effects_manager())
                                             for (auto e : gi->enabled_effects())
                                                 names.emplace_back(render::screen_space::debug_text(e));
                                         return names;
                                     })
              .def_property_readonly("effect_renderers",
                                     [](Self& s) {
                                         const auto* gi = s.viewer->effects_manager();
                                         return pyb::make_tuple(gi && gi->ssao(), gi && gi->ssgi(), gi && gi->ssr());
                                     })
              .def("set_ssr_params",
                   [](Self& s, std::uint32_t max_steps, float thickness) {
                       s.viewer->lighting().ssr_params.max_steps = max_steps;
                       s.viewer->lighting().ssr_params.thickness = thickness;
                   },
                   pyb::arg("max_steps"), pyb::arg("thickness"))
              .def("sync_ssr_params", [](Self& s) { s.viewer->lighting_manager().sync_ssr_params_to_gi(); })
              .def("ssr_settings",
                   [](Self& s) -> pyb::object {
                       const auto* gi = s.viewer->effects_manager();
                       if (!gi || !gi->ssr()) return pyb::none();
                       const render::screen_space::SsrSettings& k = gi->ssr()->settings();
                       pyb::dict d;
                       d["max_steps"] = k.max_steps;
                       d["thickness"] = k.thickness;
                       d["max_distance"] = k.max_distance;
                       d["intensity"] = k.intensity;
                       d["inv_resolution"] = pyb::make_tuple(k.inv_resolution[0], k.inv_resolution[1]);
                       return d;
                   })
              .def("manager_ssr_params",
                   [](Self& s) -> pyb::object {
                       auto* gi = s.viewer->effects_manager();
                       if (!gi) return pyb::none();
                       const auto& p = gi->ssr_params();
                       return pyb::make_tuple(p.max_steps, p.thickness, p.enabled);
                   })
              .def("set_test_capture", &set_test_capture, pyb::arg("kind"), pyb::arg("message") = pyb::none(),
                   pyb::arg("cause") = pyb::none())
              .def("remove_capture", &remove_capture, pyb::arg("kind"))
              .def("fail_next_ssao_renderer_creation",
                   [](Self&) { return render::screen_space::fail_next_ssao_renderer_creation(); })
              .def("refuse_depth_pyramid_builds",
                   [](Self&, bool refuse) { return render::screen_space::refuse_depth_pyramid_builds(refuse); },
                   pyb::arg("refuse") = true)
              .def_property_readonly("capture_runs", [](Self& s) { return *s.capture_runs; })
              .def("drop_composite",
                   [](Self& s, bool layout_only) { ViewerTestHooks(*s.viewer).drop_composite_for_test(layout_only); },
                   pyb::arg("layout_only") = false)
              .def("capture_view_rgba",
                   [](Self& s, const pyb::handle& colour, float mode, std::uint32_t w, std::uint32_t h) {
                       const auto c = number_tuple_argument(colour, "colour", 4);
                       std::array<std::uint8_t, 4> bytes{};
                       for (int i = 0; i < 4; ++i) {
                           if (!(c[i] >= 0 && c[i] <= 255)) throw pyb::value_error("colour bytes are 0 to 255");
                           bytes[i] = static_cast<std::uint8_t>(c[i]);
                       }
                       std::vector<std::uint8_t> out = unwrap([&] {
                           ReleasedGil release;
                           return s.viewer->gi().render_capture_view_of_colour_for_test(bytes, mode, w, h);
                       }());
                       pyb::array_t<std::uint8_t> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), out.data(), out.size());
                       return array;
                   },
                   pyb::arg("colour"), pyb::arg("mode"), pyb::arg("width"), pyb::arg("height"))
              .def("target_specs", &target_specs)
              .def_property_readonly("gate_flags", &gate_flags)
              .def_property_readonly("has_geometry_bind_group",
                                     [](Self& s) { return s.viewer->has_geometry_bind_group(); })
              .def_property_readonly("geometry_pass_count", [](Self& s) { return s.viewer->geometry_pass_count(); })
              .def_property_readonly("composite_source", [](Self& s) { return s.viewer->last_composite_source(); })
              .def("terrain_snapshot_rgba",
                   [](Self& s, std::uint32_t w, std::uint32_t h) {
                       auto bytes = unwrap(ViewerTestHooks(*s.viewer).terrain_snapshot_for_test(w, h));
                       pyb::array_t<std::uint8_t> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
                       return array;
                   },
                   pyb::arg("width"), pyb::arg("height"))
              .def("object_overlay_rgba",
                   [](Self& s) {
                       auto bytes = unwrap(ViewerTestHooks(*s.viewer).object_overlay_picture_for_test());
                       const auto w = s.viewer->surface_config().width, h = s.viewer->surface_config().height;
                       pyb::array_t<std::uint8_t> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
                       return array;
                   })
              .def("sky_presentation_rgba",
                   [](Self& s, bool with_depth, const pyb::handle& clear) {
                       const auto c = number_tuple_argument(clear, "clear", 4);
                       auto bytes = unwrap(
                           ViewerTestHooks(*s.viewer).sky_presentation_for_test(with_depth, {c[0], c[1], c[2], c[3]}));
                       const auto w = s.viewer->surface_config().width, h = s.viewer->surface_config().height;
                       pyb::array_t<std::uint8_t> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
                       return array;
                   },
                   pyb::arg("with_depth"), pyb::arg("clear") = pyb::make_tuple(1.0, 0.0, 1.0, 1.0))
              .def("snapshot_sky_rgba",
                   [](Self& s, bool with_depth, const pyb::handle& clear) {
                       const auto c = number_tuple_argument(clear, "clear", 4);
                       std::uint32_t w = 0, h = 0;
                       auto bytes = unwrap(
                           ViewerTestHooks(*s.viewer).snapshot_sky_picture_for_test(with_depth, {c[0], c[1], c[2], c[3]}, w, h));
                       pyb::array_t<std::uint8_t> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
                       return array;
                   },
                   pyb::arg("with_depth"), pyb::arg("clear") = pyb::make_tuple(1.0, 0.0, 1.0, 1.0))
              .def_property_readonly("snapshot_sky_rendered",
                                     [](Self& s) { return s.viewer->sky().snapshot_rendered(); })
              // The night-sky records of the published observation, 16 floats
              // each, as the overlay draws them.
              .def_static("night_instances",
                          []() {
                              const auto snapshot = astro::observation::current_observation();
                              if (!snapshot) throw pyb::value_error("no observation published");
                              auto records = astro::night::instances(*snapshot);
                              if (!records) throw pyb::value_error(records.error().message());
                              pyb::array_t<float> array(
                                  {static_cast<pyb::ssize_t>(records->size()), pyb::ssize_t{16}});
                              std::memcpy(array.mutable_data(), records->data(),
                                          records->size() * sizeof(astro::night::NightInstance));
                              return array;
                          })
              .def("fog_texture",
                   [](Self& s, const std::string& label) {
                       std::uint32_t w = 0, h = 0;
                       std::vector<float> texels = unwrap(ViewerTestHooks(*s.viewer).fog_texture_for_test(label, w, h));
                       pyb::array_t<float> array(
                           {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), texels.data(), texels.size() * sizeof(float));
                       return array;
                   },
                   pyb::arg("label") = "viewer.fog.output")
              .def("fog_state",
                   [](Self& s) {
                       pyb::dict d;
                       d["history_valid"] = s.viewer->fog().history_valid();
                       d["frame_index"] = s.viewer->fog().frame_index();
                       return d;
                   })
              .def("sky_settings",
                   [](Self& s) {
                       const SkySettings& k = s.viewer->sky().settings();
                       pyb::dict d;
                       d["enabled"] = k.enabled;
                       d["model"] = k.model;
                       d["turbidity"] = k.turbidity;
                       d["ground_albedo"] = k.ground_albedo;
                       d["exposure"] = k.exposure;
                       d["intensity"] = k.intensity;
                       d["night_instance_count"] = s.viewer->lighting().night_instance_count;
                       return d;
                   })
              .def("set_sky",
                   [](Self& s, const pyb::object& enabled, const pyb::object& model, const pyb::object& exposure,
                      const pyb::object& intensity) {
                       SkySettings& k = s.viewer->sky().settings();
                       if (!enabled.is_none()) k.enabled = enabled.cast<bool>();
                       if (!model.is_none()) k.model = u32_argument(model, "model");
                       if (!exposure.is_none()) k.exposure = exposure.cast<float>();
                       if (!intensity.is_none()) k.intensity = intensity.cast<float>();
                   },
                   pyb::arg("enabled") = pyb::none(), pyb::arg("model") = pyb::none(),
                   pyb::arg("exposure") = pyb::none(), pyb::arg("intensity") = pyb::none())
              .def("reexecute_gi",
                   [](Self& s) {
                       Result<void> done;
                       {
                           ReleasedGil release;
                           done = s.viewer->gi().reexecute_gi();
                       }
                       unwrap(std::move(done));
                   })
              .def("render_geometry_to_gbuffer_once",
                   [](Self& s) {
                       Result<void> done;
                       {
                           ReleasedGil release;
                           done = s.viewer->render_geometry_to_gbuffer_once();
                       }
                       unwrap(std::move(done));
                   })
              .def("reexecute_ssao_with",
                   [](Self& s, std::uint32_t technique) {
                       ReleasedGil release;
                       s.viewer->gi().reexecute_ssao_with(technique);
                   },
                   pyb::arg("technique"))
              .def("restore_gi_state",
                   [](Self& s, bool ssao, bool ssgi, bool ssr) { unwrap(s.viewer->gi().restore_gi_state(ssao, ssgi, ssr)); },
                   pyb::arg("ssao"), pyb::arg("ssgi"), pyb::arg("ssr"))
              .def("drop_gi_input", [](Self& s, const std::string& input) { s.viewer->gi().drop_gi_input_for_test(input); },
                   pyb::arg("input"))
              .def("gi_pass",
                   [](Self& s) -> pyb::object {
                       const auto& pass = s.viewer->gi().pass();
                       if (!pass) return pyb::none();
                       const GiCompositeParams& p = pass->last_params();
                       pyb::dict d;
                       d["size"] = pyb::make_tuple(pass->width(), pass->height());
                       d["enables"] = pyb::make_tuple(p.ao_enable, p.ssgi_enable, p.ssr_enable);
                       d["weights"] = pyb::make_tuple(p.ao_weight, p.ssgi_weight, p.ssr_weight);
                       d["energy_cap"] = p.energy_cap;
                       d["composite_ms"] = pass->composite_ms();
                       d["debug_ms"] = pass->debug_ms();
                       d["address"] = reinterpret_cast<std::uintptr_t>(&*pass);
                       return d;
                   })
              .def("gi_texture",
                   [](Self& s, const std::string& label) {
                       const Target* t = s.viewer->targets().find(label);
                       if (!t) throw pyb::value_error("no target " + label);
                       std::vector<std::uint8_t> bytes = unwrap([&] {
                           ReleasedGil release;
                           return gpu::readback::read_texture_tight(s.viewer->device(), s.viewer->queue(), t->texture,
                                                               t->width(), t->height(), WGPUTextureFormat_RGBA16Float);
                       }());
                       const std::vector<float> f = util::halves_to_floats(bytes);
                       pyb::array_t<float> array({static_cast<pyb::ssize_t>(t->height()),
                                                  static_cast<pyb::ssize_t>(t->width()), pyb::ssize_t{4}});
                       std::memcpy(array.mutable_data(), f.data(), f.size() * sizeof(float));
                       return array;
                   },
                   pyb::arg("label"))
              .def("capture_gi_output_rgba",
                   [](Self& s) {
                       return rgba_array(unwrap([&] {
                                             ReleasedGil release;
                                             return s.viewer->gi().capture_gi_output_tonemapped_rgba8();
                                         }()),
                                         std::max<std::uint32_t>(s.viewer->targets().width(), 1),
                                         std::max<std::uint32_t>(s.viewer->targets().height(), 1));
                   })
              .def("capture_material_rgba",
                   [](Self& s) {
                       return rgba_array(unwrap([&] {
                                             ReleasedGil release;
                                             return s.viewer->gi().capture_material_rgba8();
                                         }()),
                                         s.viewer->targets().width(), s.viewer->targets().height());
                   })
              .def("ssr_miss_metrics",
                   [](Self& s, const pyb::bytes& reflection_bytes, const pyb::bytes& reference_bytes,
                      std::uint32_t width, std::uint32_t height) {
                       const std::string reflection = reflection_bytes, reference = reference_bytes;
                       auto as_bytes = [](const std::string& t) {
                           return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()),
                                                                t.size());
                       };
                       Result<capture::MissMetrics> metrics = capture::MissMetrics{};
                       {
                           ReleasedGil release;
                           metrics = s.viewer->gi().compute_ssr_miss_metrics(as_bytes(reflection), as_bytes(reference),
                                                                        width, height);
                       }
                       const capture::MissMetrics m = unwrap(std::move(metrics));
                       return pyb::make_tuple(m.min_rgb_miss, m.max_delta_e_miss);
                   },
                   pyb::arg("reflection"), pyb::arg("reference"), pyb::arg("width"), pyb::arg("height"))
              .def("dump_gbuffer",
                   [](Self& s) {
                       Result<void> done;
                       {
                           ReleasedGil release;
                           done = s.viewer->gi().dump_gbuffer_artifacts();
                       }
                       unwrap(std::move(done));
                   })
              .def("set_gi_weights",
                   [](Self& s, float ao, float ssgi, float ssr) {
                       GiSettings& g = s.viewer->gi().settings();
                       g.ao_weight = ao;
                       g.ssgi_weight = ssgi;
                       g.ssr_weight = ssr;
                   },
                   pyb::arg("ao"), pyb::arg("ssgi"), pyb::arg("ssr"))
              .def("setup_cornell_scene",
                   [](Self& s) {
                       if (s.cornell) throw pyb::value_error("the box scene is already set up");
                       std::optional<Result<P51CornellSceneState>> saved;
                       {
                           ReleasedGil release;
                           saved.emplace(s.viewer->setup_p51_cornell_scene());
                       }
                       s.cornell.emplace(unwrap(std::move(*saved)));
                   })
              .def("restore_cornell_scene",
                   [](Self& s) {
                       if (!s.cornell) throw pyb::value_error("the box scene is not set up");
                       s.viewer->restore_p51_cornell_scene(std::move(*s.cornell));
                       s.cornell.reset();
                   })
              .def("ssgi_miss_metrics",
                   [](Self& s) {
                       const auto* gi = s.viewer->effects_manager();
                       const render::screen_space::SsgiSettings settings =
                           gi && gi->ssgi() ? gi->ssgi()->settings() : render::screen_space::SsgiSettings{};
                       Result<capture::SsgiMissMetrics> m = capture::SsgiMissMetrics{};
                       {
                           ReleasedGil release;
                           m = s.viewer->gi().compute_ssgi_miss_metrics(settings);
                       }
                       const capture::SsgiMissMetrics out = unwrap(std::move(m));
                       return pyb::make_tuple(out.miss_ratio, out.avg_steps);
                   })
              .def("ssgi_delta_e_fallback",
                   [](Self& s, float step_size) {
                       Result<float> d = 0.0f;
                       {
                           ReleasedGil release;
                           d = s.viewer->gi().compute_ssgi_delta_e_fallback(step_size);
                       }
                       return unwrap(std::move(d));
                   },
                   pyb::arg("step_size"))
              .def("write_gi_composition_meta",
                   [](Self& s) {
                       Result<void> done;
                       {
                           ReleasedGil release;
                           done = s.viewer->gi().write_gi_composition_meta();
                       }
                       unwrap(std::move(done));
                   })
              .def("gi_stack_verification",
                   [](Self& s) {
                       Result<void> done;
                       {
                           ReleasedGil release;
                           done = s.viewer->gi().compute_p54_gi_verification();
                       }
                       unwrap(std::move(done));
                   })
              .def("close", [](Self& s) { s.viewer.reset(); });
    return cls;
}

std::optional<std::string> choose_format(const std::vector<std::string>& names) {
    std::vector<WGPUTextureFormat> formats;
    for (const auto& n : names) formats.push_back(format_argument(n));
    auto chosen = choose_surface_format(formats);
    if (!chosen) return std::nullopt;
    return gpu::readback::texture_format_name(*chosen);
}

pyb::tuple adapter_report(const pyb::dict& fields, const pyb::object& gate_value) {
    gpu::AdapterInfo info;
    info.name = text_argument(fields["name"], "name");
    info.vendor = u32_argument(fields["vendor"], "vendor");
    info.device = u32_argument(fields["device"], "device");
    info.driver = text_argument(fields["driver"], "driver");
    info.driver_info = text_argument(fields["driver_info"], "driver_info");
    const std::string backend = text_argument(fields["backend"], "backend");
    for (auto b : {gpu::Backend::Empty, gpu::Backend::Vulkan, gpu::Backend::Metal, gpu::Backend::Dx12, gpu::Backend::Gl,
                   gpu::Backend::BrowserWebGpu})
        if (gpu::display_name(b) == backend) info.backend = b;
    const std::string type = text_argument(fields["device_type"], "device_type");
    for (auto t : {gpu::DeviceType::Other, gpu::DeviceType::IntegratedGpu, gpu::DeviceType::DiscreteGpu,
                   gpu::DeviceType::VirtualGpu, gpu::DeviceType::Cpu})
        if (gpu::display_name(t) == type) info.device_type = t;
    std::optional<std::string> gate;
    if (!gate_value.is_none()) gate = text_argument(gate_value, "gate_value");
    return pyb::make_tuple(adapter_line(info), gate_refusal(gate, info));
}

std::vector<std::string> command_order(const std::vector<std::string>& names) {
    std::vector<std::pair<ViewerCmd, std::size_t>> batch;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto command = default_command_named(names[i]);
        if (!command) throw pyb::value_error("unknown command '" + names[i] + "'");
        batch.push_back({std::move(*command), i});
    }
    std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
        return command_priority(a.first) < command_priority(b.first);
    });
    std::vector<std::string> out;
    for (const auto& [cmd, index] : batch) out.push_back(names[index]);
    return out;
}

}  // namespace

#endif

void contribute_viewer_test_bindings(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    catalog.add_function("_viewer_offscreen_for_test", [](pyb::module_& m) {
        pyb::object cls = offscreen_class(m);
        return pyb::cpp_function(
            [](std::uint32_t width, std::uint32_t height, const std::vector<std::string>& formats,
               const std::vector<std::string>& alpha_modes, const std::string& title, const pyb::object& sw,
               const pyb::object& sh, float fov_deg) {
                return make_offscreen(width, height, formats, alpha_modes, title, sw, sh, fov_deg);
            },
            pyb::name("_viewer_offscreen_for_test"), pyb::scope(m), pyb::arg("width"), pyb::arg("height"),
            pyb::arg("formats") = std::vector<std::string>{"Bgra8UnormSrgb"},
            pyb::arg("alpha_modes") = std::vector<std::string>{"Opaque"}, pyb::arg("title") = "quarvex viewer",
            pyb::arg("snapshot_width") = pyb::none(), pyb::arg("snapshot_height") = pyb::none(),
            pyb::arg("fov_deg") = 45.0f,
            pyb::doc(signature_doc("_viewer_offscreen_for_test",
                                   "width, height, formats=['Bgra8UnormSrgb'], alpha_modes=['Opaque'], "
                                   "title='quarvex viewer', snapshot_width=None, snapshot_height=None, "
                                   "fov_deg=45.0")
                         .c_str()));
    });
    add_function(catalog, "_viewer_choose_surface_format_for_test", "formats", &choose_format, pyb::arg("formats"));
    add_function(catalog, "_viewer_adapter_report_for_test", "info, gate_value=None", &adapter_report,
                 pyb::arg("info"), pyb::arg("gate_value") = pyb::none());
    add_function(catalog, "_viewer_command_order_for_test", "names", &command_order, pyb::arg("names"));
    add_function(catalog, "_viewer_take_bundle_requests_for_test", "", [] {
        auto save = take_pending_bundle_save();
        auto load = take_pending_bundle_load();
        pyb::object saved = pyb::none();
        if (save) saved = pyb::make_tuple(save->path, save->name ? pyb::cast(*save->name) : pyb::none());
        return pyb::make_tuple(saved, load ? pyb::cast(*load) : pyb::none());
    });
    add_function(catalog, "_viewer_ipc_stats_json_for_test", "", [] { return viewer_stats_json(ipc_stats_copy()); });
    add_function(catalog, "_viewer_inject_surface_error_for_test", "name",
                 [](const std::string& name) {
                     auto error = surface_error_from_name(name);
                     if (!error) throw pyb::value_error("unknown surface error '" + name + "'");
                     return inject_surface_error_once(*error);
                 },
                 pyb::arg("name"));
    add_function(catalog, "_viewer_send_command_for_test", "kind, path=None",
                 [](const std::string& kind, const pyb::object& path) {
                     ViewerCmd command;
                     if (kind == "Quit") {
                         command = cmd::Quit{};
                     } else if (kind == "Snapshot") {
                         command = cmd::Snapshot{text_argument(path, "path")};
                     } else {
                         throw pyb::value_error("kind must be 'Quit' or 'Snapshot'");
                     }
                     return send_to_running_loop(std::move(command));
                 },
                 pyb::arg("kind"), pyb::arg("path") = pyb::none());
    add_function(catalog, "_viewer_sky_shader_overrides_for_test", "compute=None, present=None",
                 [](const pyb::object& compute, const pyb::object& present) {
                     auto text = [](const pyb::object& o, const char* name) -> std::optional<std::string> {
                         if (o.is_none()) return std::nullopt;
                         return text_argument(o, name);
                     };
                     set_sky_shader_overrides_for_test(text(compute, "compute"), text(present, "present"));
                 },
                 pyb::arg("compute") = pyb::none(), pyb::arg("present") = pyb::none());
    add_function(catalog, "_viewer_fog_shader_overrides_for_test", "fog=None, upsample=None",
                 [](const pyb::object& fog, const pyb::object& upsample) {
                     auto text = [](const pyb::object& o, const char* name) -> std::optional<std::string> {
                         if (o.is_none()) return std::nullopt;
                         return text_argument(o, name);
                     };
                     set_fog_shader_overrides_for_test(text(fog, "fog"), text(upsample, "upsample"));
                 },
                 pyb::arg("fog") = pyb::none(), pyb::arg("upsample") = pyb::none());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py
