// Scene's host post-effect methods: the screen-space reflection and global
// illumination switches and settings, and bloom.
#include <optional>

#include "render/lighting_settings/screen_space.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/setting_entries_dict.hpp"
#include "scene/raster/gpu/host_postfx.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::HostPostfxFamily;
using qv::scene::Scene;

// The reference points at the settings inside the Python argument, which the caller keeps alive
// during the call. The values are judged by set_settings, and unwrap turns a refusal into a Python
// exception. This path neither asks for SSR to be enabled nor enables it.
void set_ssr_settings(Scene& s, const pyb::object& settings) {
    const auto& given = instance_argument<render::lighting_settings::PySSRSettings>(settings, "settings", "SSRSettings");
    unwrap(HostPostfxFamily::of(s).ssr.set_settings(given), ErrorText::Bare);
}

// Works as the SSR setter does, but accepts the SSGI settings type and stores into the ssgi part,
// so the two effects are configured independently.
void set_ssgi_settings(Scene& s, const pyb::object& settings) {
    const auto& given = instance_argument<render::lighting_settings::PySSGISettings>(settings, "settings", "SSGISettings");
    unwrap(HostPostfxFamily::of(s).ssgi.set_settings(given), ErrorText::Bare);
}

// Keeps "not given" apart from a number: None becomes an empty optional, while 0.0 stays a real
// value that is passed on.
std::optional<double> optional_double(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return double_argument(value, name);
}

// Collects the four arguments into one update. A call with strength=0.5 alone yields an update
// whose strength is 0.5 and whose other three members are empty.
void set_bloom_settings(Scene& s, const pyb::object& threshold, const pyb::object& softness,
                        const pyb::object& strength, const pyb::object& radius) {
    // Every argument is converted before anything is checked or stored.
    qv::scene::settings::BloomUpdate update;
    update.threshold = optional_double(threshold, "threshold");
    update.softness = optional_double(softness, "softness");
    update.strength = optional_double(strength, "strength");
    update.radius = optional_double(radius, "radius");
    // The update is handed over in a single call, so set_settings sees the values together and a
    // refusal is raised once for the whole call.
    unwrap(HostPostfxFamily::of(s).bloom.set_settings(update), ErrorText::Bare);
}

// This text and the two after it carry their own signature line and the "--" separator, so they
// are given to cls.def directly and do not pass through doc(). A renamed parameter must be changed
// here and in the matching pyb::arg.
constexpr const char* kSetSsrDoc =
    "set_ssr_settings($self, settings)\n--\n\nApply SSR settings. Validates before storing.\n\n"
    "Parameters\n----------\nsettings : SSRSettings\n    The SSR configuration to apply.\n";
constexpr const char* kSetSsgiDoc =
    "set_ssgi_settings($self, settings)\n--\n\nApply SSGI settings. Validates before storing.\n\n"
    "Parameters\n----------\nsettings : SSGISettings\n    The SSGI configuration to apply.\n";
// The numbers in this signature are for the reader. The bound defaults are None, so changing a
// number here does not change what a call does.
constexpr const char* kSetBloomDoc =
    "set_bloom_settings($self, threshold=1.5, softness=0.5, strength=0.3, radius=1.0)\n--\n\n"
    "Apply bloom settings.\n\nParameters\n----------\n"
    "threshold : float\n    Brightness threshold for bloom extraction (>= 0).\n"
    "softness : float\n    Threshold transition softness in [0, 1].\n"
    "strength : float\n    Bloom intensity when compositing (>= 0).\n"
    "radius : float\n    Blur radius multiplier (> 0).\n";

// Puts a signature with no parameters in front of the text, so it suits the methods that take
// nothing but the scene. It returns a string by value, and the c_str() at each use is valid until
// that cls.def statement ends, by which time pybind11 has copied it.
std::string doc(const char* name, const char* text) { return scene_method_doc(name, "") + text; }

// SSR, SSGI and bloom get the same five methods each: enable, disable, query, set and get. The
// lambdas look the family up from the scene at each call and hold no state of their own.
void add_postfx_methods(SceneClass& cls) {
    cls.def("enable_ssr", [](Scene& s) { HostPostfxFamily::of(s).ssr.enable(); },
            doc("enable_ssr", "Enable screen-space reflections.").c_str());
    cls.def("disable_ssr", [](Scene& s) { HostPostfxFamily::of(s).ssr.disable(); },
            doc("disable_ssr", "Disable screen-space reflections.").c_str());
    cls.def("is_ssr_enabled", [](const Scene& s) { return HostPostfxFamily::of(s).ssr.enabled(); },
            doc("is_ssr_enabled", "Query whether SSR is enabled.").c_str());
    cls.def("set_ssr_settings", &set_ssr_settings, pyb::arg("settings"), kSetSsrDoc);
    // Reading gives a dict built from the entries, while set_ssr_settings takes an SSRSettings
    // object, so the result cannot be passed straight back to the setter.
    cls.def("get_ssr_settings",
            [](const Scene& s) { return setting_entries_dict(HostPostfxFamily::of(s).ssr.entries()); },
            doc("get_ssr_settings", "Return current SSR settings as a dict.").c_str());

    cls.def("enable_ssgi", [](Scene& s) { HostPostfxFamily::of(s).ssgi.enable(); },
            doc("enable_ssgi", "Enable screen-space global illumination.").c_str());
    cls.def("disable_ssgi", [](Scene& s) { HostPostfxFamily::of(s).ssgi.disable(); },
            doc("disable_ssgi", "Disable screen-space global illumination.").c_str());
    cls.def("is_ssgi_enabled", [](const Scene& s) { return HostPostfxFamily::of(s).ssgi.enabled(); },
            doc("is_ssgi_enabled", "Query whether SSGI is enabled.").c_str());
    cls.def("set_ssgi_settings", &set_ssgi_settings, pyb::arg("settings"), kSetSsgiDoc);
    cls.def("get_ssgi_settings",
            [](const Scene& s) { return setting_entries_dict(HostPostfxFamily::of(s).ssgi.entries()); },
            doc("get_ssgi_settings", "Return current SSGI settings as a dict.").c_str());

    cls.def("enable_bloom", [](Scene& s) { HostPostfxFamily::of(s).bloom.enable(); },
            doc("enable_bloom", "Enable bloom post-processing.").c_str());
    cls.def("disable_bloom", [](Scene& s) { HostPostfxFamily::of(s).bloom.disable(); },
            doc("disable_bloom", "Disable bloom post-processing.").c_str());
    cls.def("is_bloom_enabled", [](const Scene& s) { return HostPostfxFamily::of(s).bloom.enabled(); },
            doc("is_bloom_enabled", "Query whether bloom is enabled.").c_str());
    // The four None defaults let a caller name just the values to change.
    cls.def("set_bloom_settings", &set_bloom_settings, pyb::arg("threshold") = pyb::none(),
            pyb::arg("softness") = pyb::none(), pyb::arg("strength") = pyb::none(),
            pyb::arg("radius") = pyb::none(), kSetBloomDoc);
    cls.def("get_bloom_settings",
            [](const Scene& s) { return setting_entries_dict(HostPostfxFamily::of(s).bloom.entries()); },
            doc("get_bloom_settings", "Return current bloom settings as a dict.").c_str());
}

}  // namespace

void contribute_scene_postfx(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_postfx_methods);
}

}  // namespace qv::py::scene
