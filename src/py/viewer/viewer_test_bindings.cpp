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
#include "py/viewer/viewer_offscreen.hpp"
#include "py/viewer/viewer_pick_state.hpp"
#include "py/viewer/viewer_scene_review_state.hpp"
#include "py/viewer/viewer_terrain_state.hpp"
#include "render/screen_space/depth_pyramid_build_fault.hpp"
#include "render/screen_space/renderer_creation_fault.hpp"
#include "viewer/core/adapter_report.hpp"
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
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/plain_loop.hpp"

#endif

namespace qv::py::viewer {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using namespace qv::viewer;

// Turns a format name from Python into the WebGPU value, and raises ValueError with the offending
// name when surface_format_from_name does not know it. make_offscreen and choose_format share it,
// so both refuse the same names.
WGPUTextureFormat format_argument(const std::string& name) {
    auto format = surface_format_from_name(name);
    if (!format) throw pyb::value_error("unknown surface format '" + name + "'");
    return *format;
}

// The spelling must match exactly, case included. Two names differ from the WebGPU constants they
// select: "PreMultiplied" gives Premultiplied and "PostMultiplied" gives Unpremultiplied. Any
// other string raises ValueError instead of falling back to a default.
WGPUCompositeAlphaMode alpha_mode_argument(const std::string& name) {
    if (name == "Opaque") return WGPUCompositeAlphaMode_Opaque;
    if (name == "PreMultiplied") return WGPUCompositeAlphaMode_Premultiplied;
    if (name == "PostMultiplied") return WGPUCompositeAlphaMode_Unpremultiplied;
    if (name == "Inherit") return WGPUCompositeAlphaMode_Inherit;
    throw pyb::value_error("unknown alpha mode '" + name + "'");
}

// Builds a viewer that draws to an offscreen presentation and wraps both in the object Python
// holds. Arguments are converted first, the viewer is created with the GIL released, and a failed
// creation becomes a RuntimeError carrying the viewer's own message.
std::shared_ptr<OffscreenViewer> make_offscreen(std::uint32_t width, std::uint32_t height,
                                                const std::vector<std::string>& formats,
                                                const std::vector<std::string>& alpha_modes, const std::string& title,
                                                const pyb::object& snapshot_width, const pyb::object& snapshot_height,
                                                float fov_deg) {
    // Both name lists are converted before the presentation or the viewer exists, so a misspelt
    // name raises ValueError without any viewer having been started.
    std::vector<WGPUTextureFormat> format_list;
    for (const auto& f : formats) format_list.push_back(format_argument(f));
    std::vector<WGPUCompositeAlphaMode> alpha_list;
    for (const auto& a : alpha_modes) alpha_list.push_back(alpha_mode_argument(a));
    ViewerConfig config;
    config.title = title;
    config.width = width;
    config.height = height;
    // None leaves the snapshot size unset in the config, which is different from passing a number
    // equal to the window size.
    config.snapshot_width = optional_u32(snapshot_width, "snapshot_width");
    config.snapshot_height = optional_u32(snapshot_height, "snapshot_height");
    config.fov_deg = fov_deg;
    auto presentation = std::make_unique<OffscreenPresentation>(PixelSize{width, height}, format_list, alpha_list);
    // The pointer has to be taken before the move below, because the unique_ptr is empty
    // afterwards. It does not own the presentation, which is handed over to Viewer::create.
    auto* raw = presentation.get();
    // The lambda limits how long the GIL is released. Creation runs without it, and the release
    // object is destroyed when the lambda returns, so the error path below can touch Python again.
    // No Python object may be used inside the lambda; config and presentation hold plain C++
    // values by then.
    Result<std::unique_ptr<Viewer>> viewer = [&] {
        ReleasedGil release;
        return Viewer::create(std::move(presentation), config);
    }();
    if (!viewer) raise_exception(PyExc_RuntimeError, viewer.error().message());
    // OffscreenViewer is shared because the Python object keeps it by shared_ptr. The viewer is
    // moved in and the borrowed presentation pointer is stored beside it, so the frame methods can
    // reach both.
    auto out = std::make_shared<OffscreenViewer>();
    out->viewer = std::move(*viewer);
    out->presentation = raw;
    return out;
}

}  // namespace

// Separates "not given" from a number: None becomes nullopt, and anything else must pass
// u32_argument. The name is handed on so that the conversion knows which argument it is working
// on.
std::optional<std::uint32_t> optional_u32(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return u32_argument(value, name);
}

pyb::tuple vec3(const foundation::math::DVec3& v) { return pyb::make_tuple(v[0], v[1], v[2]); }
// The components widen to Python floats, which are doubles, so a stored 0.1f arrives as
// 0.10000000149011612. Tests should compare these values with a tolerance or against a float32.
pyb::tuple vec3f(const foundation::math::Vec3& v) { return pyb::make_tuple(v[0], v[1], v[2]); }
// The length 3 is passed to number_tuple_argument, and the indexing below relies on getting three
// numbers back.
foundation::math::DVec3 vec3d_argument(const pyb::handle& value, const char* name) {
    auto n = number_tuple_argument(value, name, 3);
    return {n[0], n[1], n[2]};
}

// Tight RGBA8 rows as an h x w x 4 array.
pyb::array_t<std::uint8_t> rgba_array(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h) {
    // Rows come first in the shape, as numpy images expect: a picture 640 wide and 480 high
    // becomes (480, 640, 4).
    pyb::array_t<std::uint8_t> array({static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
    // The copy is bounded by the smaller of the source and the array, so a longer vector cannot
    // write past the array's end. Starting the product with size_t matters for large images: 32768
    // x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
    std::memcpy(array.mutable_data(), bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{w} * h * 4));
    return array;
}

namespace {

// Creates the Python class on the first call and returns the same object afterwards. pybind11
// refuses to register one C++ type twice, so a second pass through the registration would throw.
pyb::object offscreen_class(pyb::module_& m) {
    static pyb::object cls;
    if (cls) return cls;
    OffscreenClass offscreen(m, "_OffscreenViewer");
    // The class is assembled from several helpers, each adding one group of methods to the same
    // class object. A new group has to be added here, before the class is stored in the static.
    add_offscreen_frame_methods(offscreen);
    add_offscreen_camera_methods(offscreen);
    add_offscreen_command_methods(offscreen);
    add_offscreen_scene_methods(offscreen);
    add_offscreen_effect_methods(offscreen);
    add_offscreen_capture_methods(offscreen);
    add_offscreen_gi_methods(offscreen);
    // Destroys the viewer at once rather than when Python collects the wrapper. The wrapper itself
    // lives on with an empty viewer pointer, and calling close again does nothing because
    // resetting an empty pointer is harmless.
    offscreen.def("close", [](OffscreenViewer& s) { s.viewer.reset(); });
    cls = offscreen;
    return cls;
}


// Runs the viewer's own surface format choice on a list of names and gives the result back as a
// name. An unknown name raises ValueError before the choice is made; no choice at all comes back
// as None.
std::optional<std::string> choose_format(const std::vector<std::string>& names) {
    std::vector<WGPUTextureFormat> formats;
    for (const auto& n : names) formats.push_back(format_argument(n));
    auto chosen = choose_surface_format(formats);
    if (!chosen) return std::nullopt;
    return gpu::readback::texture_format_name(*chosen);
}

// Builds an AdapterInfo from a dict so that the report line and the gate check can be tested for
// adapters the machine does not have. The result is a pair: the report line, then the gate's
// answer. Every key read here is required, and a missing one raises KeyError.
pyb::tuple adapter_report(const pyb::dict& fields, const pyb::object& gate_value) {
    gpu::AdapterInfo info;
    info.name = text_argument(fields["name"], "name");
    info.vendor = u32_argument(fields["vendor"], "vendor");
    info.device = u32_argument(fields["device"], "device");
    info.driver = text_argument(fields["driver"], "driver");
    info.driver_info = text_argument(fields["driver_info"], "driver_info");
    const std::string backend = text_argument(fields["backend"], "backend");
    // The backend is found by comparing the text with each value's display name, so tests write
    // the same words that the report prints. A word that matches none leaves the field at
    // AdapterInfo's default and raises nothing. The device type below works the same way.
    for (auto b : {gpu::Backend::Empty, gpu::Backend::Vulkan, gpu::Backend::Metal, gpu::Backend::Dx12, gpu::Backend::Gl,
                   gpu::Backend::BrowserWebGpu})
        if (gpu::display_name(b) == backend) info.backend = b;
    const std::string type = text_argument(fields["device_type"], "device_type");
    for (auto t : {gpu::DeviceType::Other, gpu::DeviceType::IntegratedGpu, gpu::DeviceType::DiscreteGpu,
                   gpu::DeviceType::VirtualGpu, gpu::DeviceType::Cpu})
        if (gpu::display_name(t) == type) info.device_type = t;
    // An absent gate and an empty one are kept apart: None gives nullopt, while "" is passed on as
    // a present but empty string.
    std::optional<std::string> gate;
    if (!gate_value.is_none()) gate = text_argument(gate_value, "gate_value");
    return pyb::make_tuple(adapter_line(info), gate_refusal(gate, info));
}

// Shows the order in which a batch of commands would be sorted by command_priority. With names A,
// B, C and priorities 1, 0, 1 the result is B, A, C.
std::vector<std::string> command_order(const std::vector<std::string>& names) {
    // Each command travels with its position in the input, so that after sorting the caller's own
    // spelling can be looked up again in names.
    std::vector<std::pair<qv::viewer::commands::ViewerCmd, std::size_t>> batch;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto command = qv::viewer::commands::default_command_named(names[i]);
        if (!command) throw pyb::value_error("unknown command '" + names[i] + "'");
        batch.push_back({std::move(*command), i});
    }
    // The sort must be stable: commands of equal priority keep the order in which they were given,
    // and an unstable sort could swap them from one run to the next.
    std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
        return command_priority(a.first) < command_priority(b.first);
    });
    std::vector<std::string> out;
    for (const auto& [cmd, index] : batch) out.push_back(names[index]);
    return out;
}

}  // namespace

#endif

// Adds the test functions to the catalog. Without QUARVEX_TEST_HOOKS the body shrinks to a void
// cast that keeps the unused parameter from raising a warning, so callers need no condition of
// their own.
void contribute_viewer_test_bindings(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    catalog.add_function("_viewer_offscreen_for_test", [](pyb::module_& m) {
        // The class is registered before the function is built, because pybind11 needs a Python
        // type for OffscreenViewer to convert the returned shared_ptr.
        pyb::object cls = offscreen_class(m);
        // The defaults appear twice, as pybind11 arguments and as text in the signature, and must
        // be changed together. The temporary doc string lives until this full expression ends, and
        // pybind11 copies the text while constructing the function.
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
    // Returns a pair of save request and load request, None standing for an absent one. A save is
    // itself a pair of path and name, so a save without a name gives (("a", None), None) when no
    // load is waiting.
    add_function(catalog, "_viewer_take_bundle_requests_for_test", "", [] {
        auto save = qv::viewer::ipc_state::take_pending_bundle_save();
        auto load = qv::viewer::ipc_state::take_pending_bundle_load();
        pyb::object saved = pyb::none();
        if (save) saved = pyb::make_tuple(save->path, save->name ? pyb::cast(*save->name) : pyb::none());
        return pyb::make_tuple(saved, load ? pyb::cast(*load) : pyb::none());
    });
    add_function(catalog, "_viewer_ipc_stats_json_for_test", "", [] { return qv::viewer::ipc_state::viewer_stats_json(qv::viewer::ipc_state::ipc_stats_copy()); });
    // The name is checked before anything is injected, so a misspelt error raises ValueError and
    // leaves the hook as it was.
    add_function(catalog, "_viewer_inject_surface_error_for_test", "name",
                 [](const std::string& name) {
                     auto error = surface_error_from_name(name);
                     if (!error) throw pyb::value_error("unknown surface error '" + name + "'");
                     return inject_surface_error_once(*error);
                 },
                 pyb::arg("name"));
    // The path is read for "Snapshot" alone, where it must be text; "Quit" ignores it. An unknown
    // kind raises ValueError before anything is sent, and the result of send_to_running_loop goes
    // back to the test unchanged.
    add_function(catalog, "_viewer_send_command_for_test", "kind, path=None",
                 [](const std::string& kind, const pyb::object& path) {
                     qv::viewer::commands::ViewerCmd command;
                     if (kind == "Quit") {
                         command = qv::viewer::commands::cmd::Quit{};
                     } else if (kind == "Snapshot") {
                         command = qv::viewer::commands::cmd::Snapshot{text_argument(path, "path")};
                     } else {
                         throw pyb::value_error("kind must be 'Quit' or 'Snapshot'");
                     }
                     return qv::viewer::window::send_to_running_loop(std::move(command));
                 },
                 pyb::arg("kind"), pyb::arg("path") = pyb::none());
    // Both overrides are handed over on every call. Passing just compute therefore sends nullopt
    // for present, and a call without arguments sends nullopt for both.
    add_function(catalog, "_viewer_sky_shader_overrides_for_test", "compute=None, present=None",
                 [](const pyb::object& compute, const pyb::object& present) {
                     auto text = [](const pyb::object& o, const char* name) -> std::optional<std::string> {
                         if (o.is_none()) return std::nullopt;
                         return text_argument(o, name);
                     };
                     set_sky_shader_overrides_for_test(text(compute, "compute"), text(present, "present"));
                 },
                 pyb::arg("compute") = pyb::none(), pyb::arg("present") = pyb::none());
    // Follows the same rule as the sky overrides: an argument left out is sent as nullopt, so a
    // test that wants both shaders replaced must name both in one call.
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

}  // namespace qv::py::viewer
