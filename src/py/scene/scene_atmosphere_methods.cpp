// Scene's atmosphere provenance methods: record, clear and report the
// spectral-atmosphere configuration a caller intends to use.
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/setting_entries_dict.hpp"
#include "scene/raster/gpu/atmosphere_guard.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::AtmosphereGuardFamily;
using qv::scene::Scene;

// Range checks are left to the state's set(); this function only converts the three values, in
// parameter order, and picks the exception type for a refusal.
void set_atmosphere(Scene& s, const pyb::object& turbidity, const pyb::object& ozone_du, const pyb::object& mie_g) {
    const double t = double_argument(turbidity, "turbidity");
    const double o = double_argument(ozone_du, "ozone_du");
    const double m = double_argument(mie_g, "mie_g");
    auto set = AtmosphereGuardFamily::of(s).state.set(t, o, m);
    if (!set) {
        // An invalid value is raised by its kind and any other failure becomes a RuntimeError,
        // both with the bare text. The first raise does not return, so the next line handles the
        // remaining kinds only.
        if (set.error().kind() == ErrorKind::InvalidArgument) raise(set.error(), ErrorText::Bare);
        raise_as(PyExc_RuntimeError, set.error(), ErrorText::Bare);
    }
}

// Written out whole, in the layout scene_method_doc produces. The defaults in its first line
// repeat the pyb::arg values of the def below, and the two must be changed together.
constexpr const char* kSetDoc =
    "set_atmosphere($self, turbidity=2.0, ozone_du=300.0, mie_g=0.8)\n--\n\n"
    "Resolve validated VODUZA settings against the shipped LUT bank.\n\n"
    "This configures provenance only: active VODUZA rendering is provided by the terrain renderer with the "
    "VODUZA sky model, and this Scene's legacy pixel entry points (render_png, render_rgba) fail closed while "
    "the state is configured.\n";

void add_atmosphere_methods(SceneClass& cls) {
    cls.def("set_atmosphere", &set_atmosphere, pyb::arg("turbidity") = 2.0, pyb::arg("ozone_du") = 300.0,
            pyb::arg("mie_g") = 0.8, kSetDoc);
    // With empty parameters scene_method_doc leaves out the comma and yields
    // "clear_atmosphere($self)" before the separator; the summary is then appended by hand.
    cls.def("clear_atmosphere", [](Scene& s) { AtmosphereGuardFamily::of(s).state.clear(); },
            (scene_method_doc("clear_atmosphere", "") +
             "Clear the configured VODUZA state and restore normal legacy Scene renders.")
                .c_str());
    // Takes the scene as const, since reporting reads the state's entries and changes nothing.
    cls.def("get_atmosphere_settings",
            [](const Scene& s) { return setting_entries_dict(AtmosphereGuardFamily::of(s).state.entries()); },
            (scene_method_doc("get_atmosphere_settings", "") +
             "Return validated VODUZA provenance without claiming this Scene is active.")
                .c_str());
}

}  // namespace

void contribute_scene_atmosphere(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // The adder has to be registered before scene_type first runs: the type is built once and
    // kept, so a later adder would never be called.
    add_scene_methods(&add_atmosphere_methods);
}

}  // namespace qv::py::scene
