// Test builds only: the offscreen viewer's mesh, lighting and screen-space effect
// methods (viewer_offscreen.hpp).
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
#include "viewer/core/pointcloud_probe.hpp"
#include "viewer/core/surface_fault_hook.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/frame_rate_manager.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/viewer_test_hooks.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/plain_loop.hpp"

namespace qv::py::viewer {

namespace {

using namespace qv::viewer;

// Lets Python set up and inspect the scene of an offscreen viewer: mesh and transform, sun and
// image-based lighting, the stored sky and fog settings, and the screen-space effects. Setters
// parse their arguments and write to the Viewer's state or its managers, and some only store:
// set_ssr_params needs sync_ssr_params after it to pass the values on. Readers copy state into
// dicts and tuples, with None where a renderer does not exist. Test captures append their kind to
// capture_runs, which shows what ran and in which order. Mesh uploads and environment loads run
// with the interpreter lock released.
render::screen_space::ScreenSpaceEffect effect_argument(const std::string& name) {
    if (name == "ssao") return render::screen_space::ScreenSpaceEffect::SSAO;
    if (name == "ssgi") return render::screen_space::ScreenSpaceEffect::SSGI;
    if (name == "ssr") return render::screen_space::ScreenSpaceEffect::SSR;
    throw pyb::value_error("effect is 'ssao', 'ssgi' or 'ssr'");
}

// Installs a procedure for capture kind `kind` that notes its run and
// fails with `message` (caused by `cause`) unless `message` is None.
void set_test_capture(OffscreenViewer& s, int kind, const pyb::object& message, const pyb::object& cause) {
    // Checked before the cast below, so that no CaptureKind outside the known range is made. The
    // message spells the range out by hand and has to change together with kCaptureKindCount.
    if (kind < 0 || kind >= static_cast<int>(kCaptureKindCount)) throw pyb::value_error("kind must be 0 to 7");
    // The texts are taken out of Python now, so the stored procedure holds plain strings. It can
    // then run while the interpreter lock is released, as it is during render, without touching a
    // Python object.
    std::optional<std::string> m, c;
    if (!message.is_none()) m = text_argument(message, "message");
    if (!cause.is_none()) c = text_argument(cause, "cause");
    s.viewer->set_capture_procedure(static_cast<CaptureKind>(kind),
                                    [runs = s.capture_runs, kind, m, c](Viewer&) -> Result<void> {
                                        // Noted before the outcome is decided, so a capture that
                                        // is told to fail still shows up in capture_runs.
                                        runs->push_back(kind);
                                        if (!m) return {};
                                        Error error = Error::render(*m);
                                        // A cause matters only together with a message: with
                                        // message None the procedure has already returned success,
                                        // and a cause given alone has no effect.
                                        if (c) error = std::move(error).caused_by(Error::render(*c));
                                        return unexpected(std::move(error));
                                    });
}

// Leaves capture kind `kind` without a procedure.
void remove_capture(OffscreenViewer& s, int kind) {
    if (kind < 0 || kind >= static_cast<int>(kCaptureKindCount)) throw pyb::value_error("kind must be 0 to 7");
    // An empty procedure takes the place of the installed one. That differs from set_test_capture
    // without a message, which leaves a procedure that notes its run and succeeds.
    s.viewer->set_capture_procedure(static_cast<CaptureKind>(kind), {});
}

using FloatArray = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>;
using IndexArray = pyb::array_t<std::uint32_t, pyb::array::c_style | pyb::array::forcecast>;

// Rows of `columns` floats from an (n, columns) array (n may be 0), or none.
template <std::size_t N>
std::vector<std::array<float, N>> rows_of(const pyb::object& value, const char* name) {
    std::vector<std::array<float, N>> out;
    if (value.is_none()) return out;
    // The array type asks for conversion to float and for packed rows in C order, which the single
    // copy below depends on. Lists of lists and arrays of other number types are therefore
    // accepted too.
    const FloatArray a = FloatArray::ensure(value);
    // ensure gives back an empty handle instead of throwing when the value cannot be converted, so
    // the failure has to be tested for here.
    if (!a) throw pyb::value_error(std::string(name) + " must be an array of numbers");
    // This has to come before the shape test: an empty list becomes an array of one dimension with
    // size 0, which would otherwise be refused for not having two.
    if (a.size() == 0) return out;
    if (a.ndim() != 2 || a.shape(1) != static_cast<pyb::ssize_t>(N))
        throw pyb::value_error(std::string(name) + " must have shape (n, " + std::to_string(N) + ")");
    out.resize(static_cast<std::size_t>(a.shape(0)));
    // Each row is a std::array of N floats without gaps, so one copy fills them all: 4 rows with N
    // = 3 are 48 bytes.
    std::memcpy(out.data(), a.data(), out.size() * sizeof(out[0]));
    return out;
}

// Builds a mesh from up to four Python arrays and hands it to the viewer. An array of the wrong
// shape raises ValueError, whereas a mesh the viewer does not take comes back as the error's
// message, with None for success.
std::optional<std::string> upload_mesh(OffscreenViewer& s, const pyb::object& positions, const pyb::object& indices,
                                       const pyb::object& normals, const pyb::object& uvs) {
    qv::mesh::TriangleMesh m;
    m.positions = rows_of<3>(positions, "positions");
    m.normals = rows_of<3>(normals, "normals");
    m.uvs = rows_of<2>(uvs, "uvs");
    const IndexArray i = IndexArray::ensure(indices);
    // Triangles given as (n, 3) have to be flattened first, since more than one dimension is
    // refused. A single number has no dimension at all and passes as one index.
    if (!i || i.ndim() > 1) throw pyb::value_error("indices must be a flat array of unsigned integers");
    // Copied into the mesh so that the upload does not read numpy memory, which another Python
    // thread could change while the interpreter lock is released.
    m.indices.assign(i.data(), i.data() + i.size());
    // Declared outside the block because the result is looked at after the lock has been taken
    // back.
    Result<void> uploaded;
    {
        ReleasedGil release;
        uploaded = s.viewer->upload_mesh(m);
    }
    if (!uploaded) return uploaded.error().message();
    return std::nullopt;
}

// Gives the sun direction used for lighting and the one used for the sky separately, with the
// revision counters beside them, so a test can tell which of them a change of sun has reached.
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
    // The resolution is that of the renderer in use and not the ibl_base_resolution setting asked
    // for through set_lighting, so it is None until a renderer exists.
    const auto* renderer = s.viewer->lighting_manager().ibl_renderer();
    d["ibl_base_resolution"] = renderer ? pyb::cast(renderer->base_resolution()) : pyb::none();
    return d;
}

// Takes settings as keywords and leaves those that are not named as they were. Each value is
// checked by its own converter while the loop runs.
void set_lighting(OffscreenViewer& s, const pyb::kwargs& kwargs) {
    LightingState& l = s.viewer->lighting();
    for (const auto& [key, value] : kwargs) {
        const std::string name = key.cast<std::string>();
        // Iterating the keywords yields borrowed handles, so reinterpret_borrow takes a reference
        // of its own and the converters get a proper object.
        const pyb::object v = pyb::reinterpret_borrow<pyb::object>(value);
        if (name == "brdf") l.lit_brdf = u32_argument(v, "brdf");
        else if (name == "use_ibl") l.lit_use_ibl = v.cast<bool>();
        else if (name == "ibl_intensity") l.lit_ibl_intensity = float_argument(v, "ibl_intensity");
        else if (name == "roughness") l.lit_roughness = float_argument(v, "roughness");
        else if (name == "debug_mode") l.lit_debug_mode = u32_argument(v, "debug_mode");
        else if (name == "sun_from_observation") l.sun_from_observation = v.cast<bool>();
        else if (name == "ibl_base_resolution") l.ibl_base_resolution = optional_u32(v, "ibl_base_resolution");
        else {
            // This list only feeds the spelling hint, while the chain of comparisons above decides
            // what is accepted. A new setting has to be added in both places, or the hint will not
            // know it.
            static constexpr std::array<std::string_view, 7> kSettings{
                "brdf", "use_ibl", "ibl_intensity", "roughness", "debug_mode", "sun_from_observation",
                "ibl_base_resolution"};
            throw pyb::value_error("unknown lighting setting '" + name + "'" + nearest_name_hint(name, kSettings));
        }
    }
    // Comes after the loop, so that one refresh of the uniform carries all the settings of the
    // call. Until then the values exist only in the lighting state.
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
    // Several keys differ from the field they show: shadow reads use_shadows, temporal reads
    // temporal_alpha, half_resolution reads half_res and edge_aware reads bilateral.
    fog["shadow"] = scene.fog.use_shadows;
    fog["temporal"] = scene.fog.temporal_alpha;
    fog["froxels"] = scene.fog.froxels;
    fog["half_resolution"] = scene.fog.half_res;
    fog["edge_aware"] = scene.fog.bilateral;
    fog["upsample_sigma"] = scene.fog.upsample_sigma;
    d["sky"] = sky;
    d["fog"] = fog;
    d["hud"] = pyb::make_tuple(scene.hud.enabled, scene.hud.opacity);
    // The kinds are given as plain integers, in the same numbering that set_test_capture and
    // remove_capture take.
    std::vector<int> captures;
    for (CaptureKind k : scene.captures) captures.push_back(static_cast<int>(k));
    d["captures"] = captures;
    d["pending_snapshot"] = v.snapshots().pending_path() ? pyb::cast(*v.snapshots().pending_path()) : pyb::none();
    // Width and height are separate options, so one may be set without the other: (1920, None) is
    // a possible result.
    d["snapshot_size"] = pyb::make_tuple(v.config().snapshot_width ? pyb::cast(*v.config().snapshot_width) : pyb::none(),
                                         v.config().snapshot_height ? pyb::cast(*v.config().snapshot_height) : pyb::none());
    d["fov_deg"] = v.config().fov_deg;
    d["viz_mode"] = static_cast<int>(v.viz_mode());
    d["gi_viz"] = std::string(qv::viewer::commands::gi_viz_mode_token(v.gi().viz_mode()));
    // This and the next four lighting entries do not appear in lighting_state, so a complete
    // comparison of the lighting needs both dicts.
    d["ibl_intensity"] = l.lit_ibl_intensity;
    d["ibl_rotation_deg"] = l.ibl_rotation_deg;
    d["ibl_cache_dir"] = l.ibl_cache_dir ? pyb::cast(*l.ibl_cache_dir) : pyb::none();
    d["lit_roughness"] = l.lit_roughness;
    d["lit_debug_mode"] = l.lit_debug_mode;
    d["transform_revision"] = v.transform_revision();
    d["oit"] = pyb::make_tuple(v.transparency_taa().oit().enabled, v.transparency_taa().oit().mode);
    const render::taa::TaaRenderer* taa = v.transparency_taa().taa_renderer();
    // Set first so that the key is there even without a renderer. None means that no renderer
    // exists, while a tuple starting with False means that one exists and is switched off.
    d["taa"] = pyb::none();
    if (taa) d["taa"] = pyb::make_tuple(taa->enabled(), taa->settings().history_weight, taa->history_reset_pending());
    d["jitter"] = pyb::make_tuple(v.transparency_taa().jitter().enabled, v.transparency_taa().jitter().scale, v.transparency_taa().jitter().frame_index);
    const ObjectTransform& t = v.object_transform();
    // The rotation's four numbers come in the order set_object_transform takes them. Its default
    // of (0, 0, 0, 1) is the identity, so the scalar part is last.
    d["transform"] = pyb::make_tuple(vec3(t.translation),
                                     pyb::make_tuple(t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]),
                                     vec3f(t.scale));
    return d;
}

}  // namespace

// The mesh and its transform, lighting, the scene's stored state and the environment.
void add_offscreen_scene_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    // normals and uvs may be left out: rows_of turns None into an empty list of rows, and the mesh
    // is handed over without them.
    cls.def("upload_mesh", &upload_mesh, pyb::arg("positions"), pyb::arg("indices"),
         pyb::arg("normals") = pyb::none(), pyb::arg("uvs") = pyb::none())
    .def_property_readonly("mesh_counts",
                           [](Self& s) {
                               // The third entry says whether a vertex buffer exists, which the
                               // two counts do not show by themselves.
                               const auto& m = s.viewer->mesh();
                               return pyb::make_tuple(m.vertex_count, m.index_count,
                                                      m.vertex_buffer.has_value());
                           })
    .def("set_object_transform",
         [](Self& s, const pyb::object& translation, const pyb::object& rotation,
            const pyb::object& scale) {
             // A reference to the viewer's own transform, so every assignment below changes it in
             // place. All three parts are written on each call: passing only a scale puts
             // translation and rotation back to their identity defaults.
             ObjectTransform& t = s.viewer->object_transform();
             t.translation = vec3d_argument(translation, "translation");
             auto q = number_tuple_argument(rotation, "rotation", 4);
             // Rotation and scale are narrowed to float. The quaternion is stored as given and is
             // not normalised here, so the caller should pass one of unit length if a pure
             // rotation is wanted.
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
            // Checked before the cast, which would otherwise turn any integer into a VizMode
            // without complaint.
            if (mode < 0 || mode > 4) throw pyb::value_error("viz_mode is 0 to 4");
            s.viewer->set_viz_mode(static_cast<qv::viewer::commands::VizMode>(mode));
        })
    .def_property(
        "gi_viz_mode", [](Self& s) { return std::string(qv::viewer::commands::gi_viz_mode_token(s.viewer->gi().viz_mode())); },
        [](Self& s, const std::string& token) {
            auto mode = qv::viewer::commands::parse_gi_viz_mode_token(token);
            // Raises before the setter below is reached, so an unknown token leaves the current
            // view as it was.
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
             // The refusal is recorded on the terrain scene itself, so a scene has to exist first;
             // start_terrain_scene is the binding that asks for one.
             if (!scene) raise_exception(PyExc_RuntimeError, "no terrain scene");
             scene->refuse_snapshot_target_for_test(label);
         },
         pyb::arg("label"))
    .def("gi_settings",
         [](Self& s) {
             // The dict draws on three sources: these stored settings, the lighting state for
             // ssr_enabled, and the live renderer for ssao_history_valid.
             const GiSettings& g = s.viewer->gi().settings();
             pyb::dict d;
             d["seed"] = g.seed ? pyb::cast(*g.seed) : pyb::none();
             d["ssao_blur"] = g.ssao_blur;
             d["ssao_composite_mul"] = g.ssao_composite_mul;
             d["dump_gbuffer_requested"] = g.dump_gbuffer_requested;
             d["ssr_enabled"] = s.viewer->lighting().ssr_params.enabled;
             d["weights"] = pyb::make_tuple(g.ao_weight, g.ssgi_weight, g.ssr_weight);
             const auto* gi = s.viewer->effects_manager();
             // Either the manager or the renderer inside it may be absent, and both cases end in
             // None. That keeps a missing renderer apart from False, which means a renderer whose
             // history is not valid.
             const auto* ssao = gi ? gi->ssao() : nullptr;
             d["ssao_history_valid"] = ssao ? pyb::cast(ssao->history_valid()) : pyb::none();
             return d;
         })
    .def("ssgi_state",
         [](Self& s) -> pyb::object {
             const auto* gi = s.viewer->effects_manager();
             const auto* ssgi = gi ? gi->ssgi() : nullptr;
             // One test covers a missing manager and a manager without this renderer; the caller
             // sees None for both.
             if (!ssgi) return pyb::none();
             const render::screen_space::SsgiSettings& settings = ssgi->settings();
             pyb::dict d;
             // The whole record, for comparing settings before and after.
             d["settings"] = pyb::bytes(reinterpret_cast<const char*>(&settings), sizeof settings);
             // Given by name as well, since the raw bytes can tell that two records differ but not
             // what a value is.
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
             // Follows the same pattern as upload_mesh: the result is kept outside the block, the
             // lock is released only for the load, and a failure is returned as text instead of
             // being raised. The path is already a C++ string, so the load needs nothing from
             // Python.
             Result<void> loaded;
             {
                 ReleasedGil release;
                 loaded = s.viewer->lighting_manager().load_ibl(path);
             }
             if (!loaded) return loaded.error().message();
             return std::nullopt;
         },
         pyb::arg("path"));
}

// Screen-space effects, their settings and the capture procedures.
void add_offscreen_effect_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    cls.def("enable_effect",
         [](Self& s, const std::string& name) {
             // Left without a value here because every branch below either assigns it or throws,
             // so it is not read before it is set.
             render::screen_space::ScreenSpaceEffect effect;
             if (name == "ssao") effect = render::screen_space::ScreenSpaceEffect::SSAO;
             else if (name == "ssgi") effect = render::screen_space::ScreenSpaceEffect::SSGI;
             else if (name == "ssr") effect = render::screen_space::ScreenSpaceEffect::SSR;
             else throw pyb::value_error("effect is 'ssao', 'ssgi' or 'ssr'");
             // A failure to enable the effect raises through unwrap, so unlike load_ibl there is
             // no returned text to look at.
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
                               // Without a manager the list is empty, just as it is when a manager
                               // has nothing enabled; has_effects_manager tells the two apart.
                               if (const auto* gi = s.viewer->effects_manager())
                                   for (auto e : gi->enabled_effects())
                                       names.emplace_back(render::screen_space::debug_text(e));
                               return names;
                           })
    .def_property_readonly("effect_renderers",
                           [](Self& s) {
                               const auto* gi = s.viewer->effects_manager();
                               // Says whether each renderer object exists, in the order ssao,
                               // ssgi, ssr. The manager is tested first in each entry, so without
                               // one all three are False. An effect can be listed in
                               // enabled_effects and still be False here, when its renderer could
                               // not be made.
                               return pyb::make_tuple(gi && gi->ssao(), gi && gi->ssgi(), gi && gi->ssr());
                           })
    .def("set_ssr_params",
         [](Self& s, std::uint32_t max_steps, float thickness) {
             // Changes the lighting state only and leaves its enabled flag alone. sync_ssr_params
             // is the separate step that passes the values on, so a test can look at the state
             // before and after it.
             s.viewer->lighting().ssr_params.max_steps = max_steps;
             s.viewer->lighting().ssr_params.thickness = thickness;
         },
         pyb::arg("max_steps"), pyb::arg("thickness"))
    .def("sync_ssr_params", [](Self& s) { s.viewer->lighting_manager().sync_ssr_params_to_gi(); })
    .def("ssr_settings",
         [](Self& s) -> pyb::object {
             const auto* gi = s.viewer->effects_manager();
             // The settings belong to the reflection renderer, so there is nothing to report
             // without a manager or without that renderer.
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
             // These are the values held by the manager, as opposed to those in the lighting state
             // and those ssr_settings reads from the renderer. Comparing them shows how far a
             // change has travelled.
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
    .def("drop_composite", [](Self& s, bool layout_only) { ViewerTestHooks(*s.viewer).drop_composite_for_test(layout_only); },
         pyb::arg("layout_only") = false);
}

}  // namespace qv::py::viewer

#endif
