// SmokeRenderSettings, the fixed settings of a CPU smoke render, and the two
// render methods of SmokeDomain. A render runs inside a render capture that
// is certified as a CPU render when it stands alone; its failures raise
// RuntimeError with the bare message and leave no certificate.
#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/call_borrow.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/lighting/settings_class.hpp"
#include "py/smoke/smoke_render_methods.hpp"
#include "repro/certificate/capture.hpp"
#include "simulation/smoke/render_settings.hpp"
#include "simulation/smoke/render_views.hpp"

namespace qv::py::smoke {

namespace {

using simulation::smoke::SmokeRenderSettings;
using simulation::smoke::SmokeVolume;

// This is documentation text only, shared by the class doc and the constructor doc. No value is
// parsed from it: an omitted argument keeps whatever a default-constructed SmokeRenderSettings
// holds, so a default changed in that struct has to be changed here by hand as well.
constexpr const char* kSmokeRenderSettingsSignature =
    "(density_scale=1.0, extinction=2.6, scattering=0.85, absorption=0.45, phase_g=0.24, step_size=0.0, "
    "max_steps=256, self_shadow=True, shadow_steps=20, shadow_step_size=0.0, jitter_strength=0.5, exposure=1.0, "
    "thin_color=..., dense_color=..., soot_absorption=0.22, fire_glow=0.35)";

// Builds the record from Python arguments by starting from the struct's defaults and overwriting
// just the members whose argument was given. The calls below address the table by position, so its
// order and the literal indices 0 to 15 form one contract: a parameter inserted in the middle
// shifts every index after it, and the compiler would not notice a float read into the wrong
// member.
SmokeRenderSettings smoke_render_settings_from(const pyb::args& args, const pyb::kwargs& kwargs) {
    static const std::vector<lighting::Parameter> parameters = {
        {"density_scale"}, {"extinction"},       {"scattering"},      {"absorption"},
        {"phase_g"},       {"step_size"},        {"max_steps"},       {"self_shadow"},
        {"shadow_steps"},  {"shadow_step_size"}, {"jitter_strength"}, {"exposure"},
        {"thin_color"},    {"dense_color"},      {"soot_absorption"}, {"fire_glow"},
    };
    const auto given = lighting::bind_arguments("SmokeRenderSettings", parameters, args, kwargs);
    SmokeRenderSettings s;
    // The index picks both the argument and the name handed to the converter, so a failed
    // conversion is reported under the same parameter that was read. An absent argument leaves the
    // member untouched.
    const auto f = [&](std::size_t i, float& out) {
        if (given[i]) out = float_argument(given[i], parameters[i].name);
    };
    const auto count = [&](std::size_t i, std::uint32_t& out) {
        if (given[i]) out = u32_argument(given[i], parameters[i].name);
    };
    const auto colour = [&](std::size_t i, simulation::smoke::Float3& out) {
        if (given[i]) out = float3_tuple_argument(given[i], parameters[i].name);
    };
    f(0, s.density_scale);
    f(1, s.extinction);
    f(2, s.scattering);
    f(3, s.absorption);
    f(4, s.phase_g);
    f(5, s.step_size);
    count(6, s.max_steps);
    if (given[7]) s.self_shadow = bool_argument(given[7], "self_shadow");
    count(8, s.shadow_steps);
    f(9, s.shadow_step_size);
    f(10, s.jitter_strength);
    f(11, s.exposure);
    colour(12, s.thin_color);
    colour(13, s.dense_color);
    f(14, s.soot_absorption);
    f(15, s.fire_glow);
    // Validation waits until all members are set, so a rule that relates several of them sees the
    // final record. A failure here is a ValueError, and no settings object reaches Python from
    // this constructor without passing the check.
    if (auto checked = s.validate(); !checked) raise_as(PyExc_ValueError, checked.error(), ErrorText::Bare);
    return s;
}

// The class is registered on the first call and kept in a function-local static; later calls
// return the same object and ignore their module argument. This matters because pybind11 refuses
// to register one C++ type twice.
pyb::object smoke_render_settings_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<SmokeRenderSettings> cls(
            m, "SmokeRenderSettings", pyb::is_final(),
            lighting::class_doc("SmokeRenderSettings", kSmokeRenderSettingsSignature).c_str());
        cls.def(pyb::init(&smoke_render_settings_from), lighting::init_doc(kSmokeRenderSettingsSignature).c_str());
        // The text shows three of the sixteen settings, so two records that print alike may still
        // differ.
        cls.def("__repr__", [](const SmokeRenderSettings& s) {
            return "SmokeRenderSettings(extinction=" + foundation::util::plain_number(s.extinction) +
                   ", phase_g=" + foundation::util::plain_number(s.phase_g) + ", max_steps=" + std::to_string(s.max_steps) + ")";
        });
        return pyb::object(cls);
    }();
    return type;
}

// None yields a default-constructed record, which does not go through the constructor's validate()
// call. The result is returned by value, so the render works on its own copy and not on the Python
// object.
SmokeRenderSettings smoke_render_settings_argument(const pyb::object& settings) {
    if (settings.is_none()) return SmokeRenderSettings{};
    return instance_argument<SmokeRenderSettings>(settings, "settings", "SmokeRenderSettings");
}

// Opens the capture, renders, records the one pass and certifies; a failure
// abandons the capture.
template <class Render>
pyb::object smoke_certified_render(const char* capture_label, const char* pass_label, std::uint32_t width,
                                   std::uint32_t height, const pyb::object& certificate, Render&& render) {
    // The certificate argument is read before the capture opens, so if it is refused there is no
    // capture to unwind.
    const CertificateRequest request = CertificateRequest::from_argument(certificate);
    // The depth has to be taken before the next statement opens this render's own capture. Zero
    // means no enclosing render is active, and just then may the GPU flag be set here.
    const bool stand_alone = repro::certificate::capture_depth() == 0;
    auto capture = repro::certificate::begin_render_capture_with_resources(capture_label, {});
    // Inside an enclosing render the flag stays as that render set it.
    if (stand_alone) repro::certificate::set_capture_uses_gpu(false);
    auto pixels = render();
    // Raising leaves the function while the capture is still unfinished, so neither finish() nor
    // emit() is reached and no pass is recorded.
    if (!pixels.ok()) raise_as(PyExc_RuntimeError, pixels.error(), ErrorText::Bare);
    // NumPy image order puts rows first: a width of 640 and a height of 480 give the shape (480,
    // 640, 4), which is 1,228,800 bytes.
    pyb::array_t<std::uint8_t> image({static_cast<pyb::ssize_t>(height), static_cast<pyb::ssize_t>(width),
                                      static_cast<pyb::ssize_t>(4)});
    // The pixels are copied, so the array does not depend on the render's buffer after return. The
    // copied length is the buffer's own, which relies on the renderer returning exactly height *
    // width * 4 bytes.
    std::memcpy(image.mutable_data(), pixels->data(), pixels->size());
    // The order from here on is fixed: the pass is recorded while the capture is open, finish()
    // consumes the capture, and emit() follows once it is complete. An exception from any of these
    // steps means the caller gets no image.
    repro::certificate::record_pass(pass_label, 0.0, 1);
    std::move(capture).finish();
    request.emit();
    return image;
}

// Arguments arrive as plain objects and are converted here under their Python names. All
// conversions come before smoke_certified_render, so a wrong type raises without opening a
// capture. The unnamed last parameter is the ignored cache argument.
pyb::object smoke_render_rgba(const SmokeVolume& volume, const pyb::object& width, const pyb::object& height,
                              const pyb::object& camera_pos, const pyb::object& target, const pyb::object& up,
                              const pyb::object& fovy_deg, const pyb::object& sun_direction,
                              const pyb::object& settings, const pyb::object& certificate, const pyb::object&) {
    simulation::smoke::render::PerspectiveView view;
    view.width = u32_argument(width, "width");
    view.height = u32_argument(height, "height");
    view.camera_pos = float3_tuple_argument(camera_pos, "camera_pos");
    view.target = float3_tuple_argument(target, "target");
    // None keeps the default the view was constructed with, here and for sun_direction. The camera
    // position and target have no such fallback and always go through the converter.
    if (!up.is_none()) view.up = float3_tuple_argument(up, "up");
    view.fovy_deg = float_argument(fovy_deg, "fovy_deg");
    if (!sun_direction.is_none()) view.sun_direction = float3_tuple_argument(sun_direction, "sun_direction");
    const SmokeRenderSettings record = smoke_render_settings_argument(settings);
    // The lambda holds references to locals of this function, which is sound because it is called
    // before smoke_certified_render returns and is not stored.
    return smoke_certified_render("smoke.render_rgba", "smoke.cpu_raymarch", view.width, view.height, certificate,
                                  [&] { return simulation::smoke::render::render_perspective(volume, view, record); });
}

// Follows the same path as smoke_render_rgba, with a view direction in place of the eye, target,
// up and field of view. Both directions may be None, which keeps the defaults of ProjectionView.
pyb::object smoke_render_projection_rgba(const SmokeVolume& volume, const pyb::object& width,
                                         const pyb::object& height, const pyb::object& view_direction,
                                         const pyb::object& sun_direction, const pyb::object& settings,
                                         const pyb::object& certificate, const pyb::object&) {
    simulation::smoke::render::ProjectionView view;
    view.width = u32_argument(width, "width");
    view.height = u32_argument(height, "height");
    if (!view_direction.is_none()) view.view_direction = float3_tuple_argument(view_direction, "view_direction");
    if (!sun_direction.is_none()) view.sun_direction = float3_tuple_argument(sun_direction, "sun_direction");
    const SmokeRenderSettings record = smoke_render_settings_argument(settings);
    return smoke_certified_render("smoke.render_projection_rgba", "smoke.cpu_projection", view.width, view.height,
                                  certificate, [&] { return simulation::smoke::render::render_projection(volume, view, record); });
}

}  // namespace

// The arg list must follow the parameter order of the bound function after the volume, since names
// are matched to parameters by position. The first line of each docstring, up to the "--" marker,
// repeats that list in the form CPython uses for text signatures and has to be kept in step by
// hand. The 45.0 given for fovy_deg is what an omitting caller gets, because smoke_render_rgba
// always overwrites the view's own value.
void define_smoke_render_methods(pyb::class_<SmokeVolume>& cls) {
    using pyb::arg;
    cls.def("render_rgba", borrowed(&smoke_render_rgba), arg("width"), arg("height"), arg("camera_pos"),
            arg("target"), arg("up") = pyb::none(), arg("fovy_deg") = 45.0, arg("sun_direction") = pyb::none(),
            arg("settings") = pyb::none(), arg("certificate") = pyb::none(), arg("cache") = pyb::none(),
            "render_rgba($self, width, height, camera_pos, target, up=..., fovy_deg=45.0, sun_direction=..., "
            "settings=None, certificate=None, cache=None)\n--\n\n"
            "Ray-march the smoke from a perspective camera on the CPU, lit by the sun with self-shadowing.\n\n"
            "Args:\n    width, height: the image size in pixels.\n"
            "    camera_pos, target: the eye and the point it looks at, world units.\n"
            "    up: the camera's up direction; (0, 1, 0) by default.\n"
            "    fovy_deg: the vertical field of view in degrees.\n"
            "    sun_direction: the direction towards the sun; (0.4, 0.8, -0.2) by default.\n"
            "    settings: a SmokeRenderSettings; None for the defaults.\n"
            "    certificate: True to build the render certificate, a path to write it to; None or False for "
            "none.\n"
            "    cache: accepted and ignored.\n\n"
            "Returns:\n    A uint8 array of shape (height, width, 4), straight RGBA.\n\n"
            "Raises:\n    TypeError: arguments of the wrong type.\n"
            "    RuntimeError: a view that is refused: a zero or too large size, a field of view outside (0, 179), "
            "the eye on the target, a zero or parallel up, a zero sun direction.");
    cls.def("render_projection_rgba", borrowed(&smoke_render_projection_rgba), arg("width"), arg("height"),
            arg("view_direction") = pyb::none(), arg("sun_direction") = pyb::none(), arg("settings") = pyb::none(),
            arg("certificate") = pyb::none(), arg("cache") = pyb::none(),
            "render_projection_rgba($self, width, height, view_direction=..., sun_direction=..., settings=None, "
            "certificate=None, cache=None)\n--\n\n"
            "Ray-march the whole box in parallel projection along a view direction, on the CPU.\n\n"
            "Args:\n    width, height: the image size in pixels.\n"
            "    view_direction: the direction the view looks in; (0, -1, 0), straight down, by default.\n"
            "    sun_direction, settings, certificate, cache: as for render_rgba.\n\n"
            "Returns:\n    A uint8 array of shape (height, width, 4), straight RGBA.\n\n"
            "Raises:\n    TypeError: arguments of the wrong type.\n"
            "    RuntimeError: a view that is refused: a zero or too large size, a zero direction.");
}

// Hands the catalog a function and not a finished class, so the type is created when that function
// is called with a module. The render methods are not added here; they go onto the volume class
// through define_smoke_render_methods.
void contribute_smoke_render(BindingCatalog& catalog) {
    catalog.add_class("SmokeRenderSettings", &smoke_render_settings_type);
}

}  // namespace qv::py::smoke
