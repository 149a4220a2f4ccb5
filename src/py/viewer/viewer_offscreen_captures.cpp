// Test builds only: the offscreen viewer's picture captures, sky and fog, and the
// global-illumination stack's methods (viewer_offscreen.hpp).
#include "py/viewer/viewer_offscreen.hpp"

#include "py/released_gil.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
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
#include "viewer/core/viewer_test_hooks.hpp"
#include "viewer/core/cornell_scene.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/plain_loop.hpp"

namespace qv::py::viewer {

namespace {

using namespace qv::viewer;

// Label -> (width, height, format name, copy source) of every viewport target.
pyb::dict target_specs(const OffscreenViewer& self) {
    // The dict is keyed by label, so if two targets shared a label, the later one in the list
    // would replace the earlier.
    pyb::dict d;
    for (const Target& t : self.viewer->targets().targets) {
        const gpu::TextureSpec& spec = t.texture.spec();
        // Usage is a set of bits, so the copy-source bit is masked out and compared with zero,
        // giving Python a real bool instead of the mask's value.
        d[pyb::str(spec.label)] = pyb::make_tuple(t.width(), t.height(), gpu::readback::texture_format_name(spec.format),
                                                  (spec.usage & WGPUTextureUsage_CopySrc) != 0);
    }
    return d;
}

// None means no flags have been recorded, which a test can tell apart from a dict whose flags are
// all false.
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

}  // namespace

// Pictures of the targets and stages, the sky and the fog.
void add_offscreen_capture_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    // The colour is checked and the array built with the interpreter lock held; just the rendering
    // between them runs with it released.
    cls.def("capture_view_rgba",
         [](Self& s, const pyb::handle& colour, float mode, std::uint32_t w, std::uint32_t h) {
             const auto c = number_tuple_argument(colour, "colour", 4);
             std::array<std::uint8_t, 4> bytes{};
             for (int i = 0; i < 4; ++i) {
                 // The range test is written as a negation so that NaN, which fails both
                 // comparisons, is rejected too. Writing it as "below 0 or above 255" would let
                 // NaN through to the cast.
                 if (!(c[i] >= 0 && c[i] <= 255)) throw pyb::value_error("colour bytes are 0 to 255");
                 // The cast drops any fraction: 127.9 is stored as 127, not rounded to 128.
                 bytes[i] = static_cast<std::uint8_t>(c[i]);
             }
             // The inner lambda returns, and so takes the lock back, before unwrap looks at the
             // result. That order matters because unwrap may raise a Python exception.
             std::vector<std::uint8_t> out = unwrap([&] {
                 ReleasedGil release;
                 return s.viewer->gi().render_capture_view_of_colour_for_test(bytes, mode, w, h);
             }());
             // NumPy shapes put rows first, so a picture 4 wide and 2 high has the shape (2, 4,
             // 4). The copy below expects tightly packed rows, 32 bytes in that case, with no
             // padding between them.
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
             // Runs with the interpreter lock held, unlike capture_view_rgba. The pixels are
             // copied into an array that Python owns, so later frames do not change a picture
             // already returned.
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
             // The caller gives no size for this picture: its shape is that of the viewer's
             // surface, so it follows the surface when that is resized.
             const auto w = s.viewer->surface_config().width, h = s.viewer->surface_config().height;
             pyb::array_t<std::uint8_t> array(
                 {static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{4}});
             std::memcpy(array.mutable_data(), bytes.data(), bytes.size());
             return array;
         })
    .def("sky_presentation_rgba",
         [](Self& s, bool with_depth, const pyb::handle& clear) {
             // The four clear components are passed on as numbers with no range check here, in
             // contrast to the 0 to 255 bytes of capture_view_rgba.
             const auto c = number_tuple_argument(clear, "clear", 4);
             auto bytes = unwrap(ViewerTestHooks(*s.viewer).sky_presentation_for_test(with_depth, {c[0], c[1], c[2], c[3]}));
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
             // The hook reports the picture's size through w and h, so the array can be shaped
             // only after the call. This size need not be the surface's, which is what
             // sky_presentation_rgba uses.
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
                    // Static, since it reads the process's current observation and no viewer
                    // state. A missing observation is a ValueError, not an empty array, so a test
                    // cannot mistake it for a sky without records.
                    const auto snapshot = geo::astro::observation::current_observation();
                    if (!snapshot) throw pyb::value_error("no observation published");
                    auto records = geo::astro::night::instances(*snapshot);
                    if (!records) throw pyb::value_error(records.error().message());
                    // One row per record. The copy below counts bytes by the record's size while
                    // the shape counts 16 floats, so NightInstance must stay at 64 bytes: 3
                    // records are 192 bytes and give the shape (3, 16).
                    pyb::array_t<float> array(
                        {static_cast<pyb::ssize_t>(records->size()), pyb::ssize_t{16}});
                    std::memcpy(array.mutable_data(), records->data(),
                                records->size() * sizeof(geo::astro::night::NightInstance));
                    return array;
                })
    .def("fog_texture",
         [](Self& s, const std::string& label) {
             // As in snapshot_sky_rgba, the hook fills in the size. The texels are already floats,
             // four to a texel, so a 2 by 2 texture yields 16 floats, or 64 bytes to copy.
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
             // Read through a const reference to the live settings, so the dict shows the values
             // at the time of the call and changing it has no effect on the viewer.
             const SkySettings& k = s.viewer->sky().settings();
             pyb::dict d;
             d["enabled"] = k.enabled;
             d["model"] = k.model;
             d["turbidity"] = k.turbidity;
             d["ground_albedo"] = k.ground_albedo;
             d["exposure"] = k.exposure;
             d["intensity"] = k.intensity;
             // This count comes from the lighting state, not from SkySettings, which is why
             // set_sky has no parameter for it.
             d["night_instance_count"] = s.viewer->lighting().night_instance_count;
             return d;
         })
    .def("set_sky",
         [](Self& s, const pyb::object& enabled, const pyb::object& model, const pyb::object& exposure,
            const pyb::object& intensity) {
             // Writes straight into the live settings; None leaves a field alone. The fields are
             // applied one after another, so when a later value fails to convert, the earlier ones
             // stay changed: a bad model still leaves the new enabled in force.
             SkySettings& k = s.viewer->sky().settings();
             if (!enabled.is_none()) k.enabled = enabled.cast<bool>();
             if (!model.is_none()) k.model = u32_argument(model, "model");
             if (!exposure.is_none()) k.exposure = exposure.cast<float>();
             if (!intensity.is_none()) k.intensity = intensity.cast<float>();
         },
         pyb::arg("enabled") = pyb::none(), pyb::arg("model") = pyb::none(),
         pyb::arg("exposure") = pyb::none(), pyb::arg("intensity") = pyb::none());
}

// The global-illumination stack: re-execution, its textures, metrics and verification.
void add_offscreen_gi_methods(OffscreenClass& cls) {
    using Self = OffscreenViewer;
    cls.def("reexecute_gi",
         [](Self& s) {
             // The result is declared outside the block because the work runs with the lock
             // released while unwrap, which may raise, needs it held. The other methods here that
             // declare a result ahead of a release block follow the same pattern.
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
             // There is no result to unwrap, so the lock can stay released for the whole body.
             // pybind11 has already converted technique to an integer, and no Python object is
             // touched.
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
             // Returns None while no pass exists, so a test can check for its absence without
             // catching an exception.
             const auto& pass = s.viewer->gi().pass();
             if (!pass) return pyb::none();
             // These values come from the pass's own last parameters, a different source from the
             // settings that set_gi_weights writes, so the two need not agree at a given moment.
             const GiCompositeParams& p = pass->last_params();
             pyb::dict d;
             d["size"] = pyb::make_tuple(pass->width(), pass->height());
             d["enables"] = pyb::make_tuple(p.ao_enable, p.ssgi_enable, p.ssr_enable);
             d["weights"] = pyb::make_tuple(p.ao_weight, p.ssgi_weight, p.ssr_weight);
             d["energy_cap"] = p.energy_cap;
             d["composite_ms"] = pass->composite_ms();
             d["debug_ms"] = pass->debug_ms();
             // The address is handed out as a plain integer for comparing two calls. It does not
             // keep the pass alive.
             d["address"] = reinterpret_cast<std::uintptr_t>(&*pass);
             return d;
         })
    .def("gi_texture",
         [](Self& s, const std::string& label) {
             // The lookup returns a null pointer for an unknown label, which becomes a ValueError
             // naming the label before any GPU work starts.
             const Target* t = s.viewer->targets().find(label);
             if (!t) throw pyb::value_error("no target " + label);
             // The array has no room for row padding, so the rows must come back tight. At 8 bytes
             // per RGBA16Float texel, a row of 100 texels is 800 bytes, where WebGPU's 256-byte
             // alignment for buffer copies would make it 1024.
             std::vector<std::uint8_t> bytes = unwrap([&] {
                 ReleasedGil release;
                 return gpu::readback::read_texture_tight(s.viewer->device(), s.viewer->queue(), t->texture,
                                                     t->width(), t->height(), WGPUTextureFormat_RGBA16Float);
             }());
             // Each 2-byte half becomes a 4-byte float, so the data doubles in size. The copy
             // below therefore counts the floats in f, not the bytes that were read.
             const std::vector<float> f = foundation::util::halves_to_floats(bytes);
             pyb::array_t<float> array({static_cast<pyb::ssize_t>(t->height()),
                                        static_cast<pyb::ssize_t>(t->width()), pyb::ssize_t{4}});
             std::memcpy(array.mutable_data(), f.data(), f.size() * sizeof(float));
             return array;
         },
         pyb::arg("label"))
    .def("capture_gi_output_rgba",
         [](Self& s) {
             // The shape is raised to at least 1 by 1, so targets of width or height zero still
             // give a picture with one pixel along that side.
             return rgba_array(unwrap([&] {
                                   ReleasedGil release;
                                   return s.viewer->gi().capture_gi_output_tonemapped_rgba8();
                               }()),
                               std::max<std::uint32_t>(s.viewer->targets().width(), 1),
                               std::max<std::uint32_t>(s.viewer->targets().height(), 1));
         })
    .def("capture_material_rgba",
         [](Self& s) {
             // Takes its shape from the targets as they stand, without the minimum of 1 that
             // capture_gi_output_rgba applies.
             return rgba_array(unwrap([&] {
                                   ReleasedGil release;
                                   return s.viewer->gi().capture_material_rgba8();
                               }()),
                               s.viewer->targets().width(), s.viewer->targets().height());
         })
    .def("ssr_miss_metrics",
         [](Self& s, const pyb::bytes& reflection_bytes, const pyb::bytes& reference_bytes,
            std::uint32_t width, std::uint32_t height) {
             // The Python bytes are copied into C++ strings while the lock is held. The spans made
             // below point into these copies, so the computation can run unlocked without reading
             // Python memory, and the strings must live until it returns.
             const std::string reflection = reflection_bytes, reference = reference_bytes;
             // Takes the length from the string's size, so zero bytes inside the pixel data do not
             // cut it short.
             auto as_bytes = [](const std::string& t) {
                 return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()),
                                                      t.size());
             };
             // The initial value is a placeholder that lets the result be declared before the
             // block; the assignment inside replaces it before it is read.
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
             // Changes the live settings in place, with no clamping and no re-execution of the
             // stack here; reexecute_gi is a separate call.
             GiSettings& g = s.viewer->gi().settings();
             g.ao_weight = ao;
             g.ssgi_weight = ssgi;
             g.ssr_weight = ssr;
         },
         pyb::arg("ao"), pyb::arg("ssgi"), pyb::arg("ssr"))
    .def("setup_cornell_scene",
         [](Self& s) {
             // Refuses a second setup, since it would overwrite the saved state that
             // restore_cornell_scene needs to put the viewer back.
             if (s.cornell) throw pyb::value_error("the box scene is already set up");
             // Wrapped in an optional so that it can start out empty and be filled inside the
             // block, with no placeholder state to construct.
             std::optional<Result<P51CornellSceneState>> saved;
             {
                 ReleasedGil release;
                 saved.emplace(s.viewer->setup_p51_cornell_scene());
             }
             // The unwrap is evaluated before the emplace, so a failed setup raises with s.cornell
             // still empty and another attempt is not refused.
             s.cornell.emplace(unwrap(std::move(*saved)));
         })
    .def("restore_cornell_scene",
         [](Self& s) {
             if (!s.cornell) throw pyb::value_error("the box scene is not set up");
             s.viewer->restore_p51_cornell_scene(std::move(*s.cornell));
             // Moving the state out leaves the optional engaged, so it must be cleared explicitly.
             // Without this, the next setup would be refused as already done.
             s.cornell.reset();
         })
    .def("ssgi_miss_metrics",
         [](Self& s) {
             // The settings are copied out before the lock is released. The manager is tested
             // before its SSGI effect, so a null manager is not followed; if either is absent, the
             // metrics are computed with default settings.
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
             // Zero is just a starting value: the call below overwrites it, and a failure raises
             // through unwrap, so a returned 0.0 is a computed difference.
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
             // The verification hands no figures back to Python: success returns None, and a
             // failure surfaces as the exception that unwrap raises.
             Result<void> done;
             {
                 ReleasedGil release;
                 done = s.viewer->gi().compute_p54_gi_verification();
             }
             unwrap(std::move(done));
         });
}

}  // namespace qv::py::viewer

#endif
